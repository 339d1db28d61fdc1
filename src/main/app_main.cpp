/*
 * Starts the program. It resolves the start URL from VELARIND_URL, then registers plug-ins,
 * managed state, the command dispatcher and the setup step on a shell::Builder. It then creates
 * the application context on a thread of its own, builds the application and runs it. Each
 * start-up failure prints a message to stderr and exits with code 101.
 */
#include "src/main/app_main.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "base/posix/unique_fd.h"
#include "shell/app/app.h"
#include "shell/app/builtin_plugins.h"
#include "shell/plugins/opener/opener.h"
#include "shell/plugins/window_state/window_state.h"
#include "src/context/context.h"
#include "src/context/embedded_assets.h"
#include "src/main/commands.h"
#include "src/main/setup.h"
#include "src/main/start.h"
#include "src/main/state.h"

namespace app {

namespace {

// 8 * 1024 * 1024 = 8388608 bytes, the 8 MiB named in the fatal message.
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(101);
}

std::optional<std::string> read_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// What the context-creation thread hands back: the context, or the fact that it failed.
struct ContextJob {
  // Points at the caller's asset table. The table outlives the thread because
  // build_context_on_thread joins the thread before returning.
  const shell::AssetTable* assets = nullptr;
  std::optional<shell::GeneratedContext> context;
  // Read only when `context` stayed empty: it holds the exception's message, or "unknown failure".
  std::string panic;
};

void* create_context(void* data) {
  // First thing: a name given by the starting thread could come after the work has begun.
  pthread_setname_np(pthread_self(), "velarind-ctx");
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context.emplace(context::build_generated_context(*job->assets));
  } catch (const std::bad_alloc&) {
    std::terminate();  // out of memory ends the process at once; it is no panic of the context
  } catch (const std::exception& e) {
    job->panic = e.what();
  } catch (...) {
    job->panic = "unknown failure";
  }
  return nullptr;
}

// Builds the context on a named thread with an 8 MiB stack and waits for it.
shell::GeneratedContext build_context_on_thread(const shell::AssetTable& assets) {
  ContextJob job;
  job.assets = &assets;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int result = pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread{};
  // The thread is created only if the stack size was accepted. A failure of either call reaches
  // the same fatal message, with the error code turned into text.
  if (result == 0) result = pthread_create(&thread, &attributes, create_context, &job);
  pthread_attr_destroy(&attributes);
  if (result != 0) fatal("unable to create thread with 8MiB stack: " + posix::os_error_text(result));
  // `job` is read only after the join, once the thread has finished writing it.
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated application context panicked during its creation: %s\n", job.panic.c_str());
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace

void app_main() {
  auto start = resolve_start_url(read_variable("VELARIND_URL"));
  if (!start) fatal(to_string(start.error()));

  shell::Builder builder;
  builder.add_plugin(shell::make_window_state_plugin());
  builder.add_plugin(shell::make_opener_plugin());
  builder.add_plugin(shell::make_dialog_plugin());
  builder.add_plugin(shell::make_updater_plugin());
  (void)builder.manage<Velarind>(Velarind{*start});
  (void)builder.manage<Flight>();
  builder.set_command_handler(dispatch_command);
  // Velarind was given a copy of the start URL above, and here the URL itself moves into the
  // lambda. Moving it earlier would leave Velarind an emptied value, so these two steps must stay
  // in this order. `mutable` lets the lambda move it on to setup_main_window.
  builder.set_setup([start = std::move(*start)](shell::AppHandle app) mutable {
    return setup_main_window(std::move(app), std::move(start));
  });

  // The table stays in this frame while the context thread copies it into the context.
  const shell::AssetTable assets = context::embedded_asset_table();
  shell::GeneratedContext context = build_context_on_thread(assets);

  auto application = std::move(builder).build(std::move(context));
  if (!application) fatal("error while building Velarind: " + shell::to_string(application.error()));
  std::move(*application).run([](shell::RunEvent) {});
}

}  // namespace app
