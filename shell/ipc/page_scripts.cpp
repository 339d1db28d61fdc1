#include "shell/ipc/page_scripts.h"

namespace shell {

namespace {

// fetch and the JSON functions are taken when the frame starts, before any page script could
// replace them. The name goes in the path, URI-component encoded, so that "|" and ":" survive;
// the body is always a JSON text. A rejection carries the shell's text as a plain string.
constexpr std::string_view kBridge = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__shell__")) return;
  var send = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var encode = encodeURIComponent;
  var endpoint = "velarind-ipc://localhost/";
  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var body;
      try {
        body = stringify(args === undefined || args === null ? {} : args);
      } catch (error) {
        reject("the arguments are not JSON: " + error);
        return;
      }
      if (typeof body !== "string") {
        reject("the arguments are not JSON");
        return;
      }
      send(endpoint + encode(String(command)), {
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
            reject("the answer is not JSON: " + error);
            return;
          }
          resolve(value);
        });
      }).catch(function (error) {
        reject("the command bridge failed: " + (error && error.message ? error.message : error));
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
