#include "shell/ipc/page_scripts.h"

namespace shell {

namespace {

// fetch and the JSON functions are taken when the frame starts, before any page script could
// replace them. The name goes in the path, URI-component encoded, so that "|" and ":" survive;
// the body is always a JSON text. A rejection always carries a plain string: the shell's text,
// or one made here for a call that cannot be sent (a name with a lone surrogate cannot be
// encoded, and a page's own toString or toJSON may throw anything).
constexpr std::string_view kBridge = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__shell__")) return;
  var send = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var encode = encodeURIComponent;
  var toText = String;
  var endpoint = "velarind-ipc://localhost/";
  function describe(error) {
    try {
      return toText(error && error.message ? error.message : error);
    } catch (ignored) {
      return "an error that has no text";
    }
  }
  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var name;
      try {
        name = encode(toText(command));
      } catch (error) {
        reject("the command name cannot be sent: " + describe(error));
        return;
      }
      var body;
      try {
        body = stringify(args === undefined || args === null ? {} : args);
      } catch (error) {
        reject("the arguments are not JSON: " + describe(error));
        return;
      }
      if (typeof body !== "string") {
        reject("the arguments are not JSON");
        return;
      }
      send(endpoint + name, {
        method: "POST",
        body: body,
        cache: "no-store",
        credentials: "omit"
      }).then(function (response) {
        return response.text().then(function (text) {
          if (!response.ok) {
            reject(text);
            return;
          }
          var value;
          try {
            value = parse(text);
          } catch (error) {
            reject("the answer is not JSON: " + describe(error));
            return;
          }
          resolve(value);
        });
      }).catch(function (error) {
        reject("the command bridge failed: " + describe(error));
      });
    });
  }
  Object.defineProperty(window, "__shell__", {
    value: Object.freeze({invoke: invoke}),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)JS";

constexpr std::string_view kDialog = R"JS((function () {
  "use strict";
  var shell = window.__shell__;
  if (!shell) return;
  function text(message) {
    return message === undefined ? "" : String(message);
  }
  window.alert = function (message) {
    shell.invoke("plugin:dialog|message", {message: text(message), kind: "info"})
      .catch(function () {});
  };
  window.confirm = function (message) {
    return shell.invoke("plugin:dialog|message",
                        {message: text(message), kind: "info", buttons: "OkCancel"});
  };
})();
)JS";

}  // namespace

std::string_view bridge_script() noexcept { return kBridge; }

std::string_view dialog_script() noexcept { return kDialog; }

}  // namespace shell
