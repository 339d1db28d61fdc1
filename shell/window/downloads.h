#pragma once
// Shell-internal: the downloads of the one web engine, from the choice of their file to their
// end. Main thread only.
//
// A download's file name is taken when it is chosen: the file is created then, exclusively, so
// that downloads running at once, earlier runs and other programs never share a name. A download
// that does not finish gives its name back: nothing is left under it, nor the engine's temporary.

#include <webkit2/webkit2.h>

#include <vector>

#include "shell/window/gobject_ptr.h"

namespace shell::detail {

class Downloads {
 public:
  Downloads() = default;
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;
  ~Downloads();

  // A download that the engine has started: from now on it is one of ours until it ends.
  void watch(WebKitDownload* download);

  // The run is over (the event loop has ended, for good or for a restart): every download that
  // has not finished is given up, its files are removed, and it is named on stderr.
  void abandon();

 private:
  static void on_finished(WebKitDownload* download, gpointer self);

  std::vector<GObjectPtr<WebKitDownload>> unfinished_;
};

}  // namespace shell::detail
