/*
 * Checks that shell::detail::ignore_invalid_user_folders unsets a user-folder variable whose value
 * is relative or empty. For the colon-separated list variables it drops relative and empty entries
 * and keeps the absolute ones in their order. Each case sets one variable through VariableScope,
 * runs the cleanup, then reads the environment back.
 */
#include "shell/window/user_folders.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

// Maps an unset variable to nullopt, so an unset variable and one set to the empty string stay
// distinguishable in the comparisons below.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Sets a variable for one test and puts back what was there.
class VariableScope {
 public:
  // The prior value is captured before setenv overwrites it, so the destructor has something to
  // restore. The third argument 1 replaces any existing value.
  VariableScope(const char* name, const char* value) : name_(name), before_(variable(name)) {
    ::setenv(name, value, 1);
  }
  ~VariableScope() {
    if (before_) {
      ::setenv(name_, before_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Copies are deleted because each copy's destructor would restore or unset the same variable
  // again.
  VariableScope(const VariableScope&) = delete;
  VariableScope& operator=(const VariableScope&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

TEST(UserFolders, RelativeFoldersAreIgnoredAbsoluteOnesKept) {
  struct Case {
    const char* name;
    const char* value;
    std::optional<std::string> after;
  };
  // An after of nullopt means the variable must end up unset. For example, "::/usr/share:" keeps
  // only "/usr/share" because the empty entries are dropped.
  const Case cases[] = {
      {"XDG_DATA_HOME", "rel-data", std::nullopt},
      {"XDG_DATA_HOME", "~/data", std::nullopt},
      {"XDG_CACHE_HOME", "", std::nullopt},
      {"XDG_CONFIG_HOME", "config", std::nullopt},
      {"XDG_STATE_HOME", "./state", std::nullopt},
      {"XDG_RUNTIME_DIR", "run", std::nullopt},
      {"XDG_CONFIG_HOME", "/home/u/.config", "/home/u/.config"},
      {"XDG_DATA_DIRS", "/usr/local/share:share:/usr/share", "/usr/local/share:/usr/share"},
      {"XDG_DATA_DIRS", "::/usr/share:", "/usr/share"},
      {"XDG_CONFIG_DIRS", "etc/xdg:~/xdg", std::nullopt},
      {"XDG_CONFIG_DIRS", "/etc/xdg", "/etc/xdg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    VariableScope scope(c.name, c.value);
    shell::detail::ignore_invalid_user_folders();
    EXPECT_EQ(variable(c.name), c.after);
  }
}

}  // namespace
