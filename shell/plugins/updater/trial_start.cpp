#include "shell/plugins/updater/trial_start.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/posix/unique_fd.h"
#include "shell/plugins/updater/elf_program.h"
#include "shell/plugins/updater/trial_answer.h"

extern char** environ;

namespace updater {
namespace {

using Clock = std::chrono::steady_clock;

// What is kept of each stream: the answer is one short line, and a loader's complaint fits in
// a few lines; whatever comes after is read and dropped, so the release never blocks on a full
// pipe.
constexpr std::size_t kKeptAnswer = 256;
constexpr std::size_t kKeptErrors = 1024;

// Folders that do not exist, for every variable that names where a program keeps its files.
constexpr const char* kNowhere = "/nonexistent";
constexpr const char* kFolderVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                            "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

std::expected<std::string, std::string> new_nonce() {
  unsigned char random[16];
  std::size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("cannot make a nonce: " + posix::os_error_text(errno));
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nonce;
  for (const unsigned char byte : random) {
    nonce += kHex[byte >> 4];
    nonce += kHex[byte & 0xf];
  }
  return nonce;
}

// The environment of the trial: the nonce, symbols bound at load, no display, folders nowhere.
// The loader's own variables stay, since the restarted program will see them too.
std::vector<std::string> trial_environment(const std::string& nonce) {
  std::vector<std::string> variables = {std::string(VELARIND_TRIAL_VARIABLE) + "=" + nonce, "LD_BIND_NOW=1"};
  for (const char* name : kFolderVariables) variables.push_back(std::string(name) + "=" + kNowhere);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (variable.starts_with("LD_") && !variable.starts_with("LD_BIND_NOW=")) variables.emplace_back(variable);
  }
  return variables;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

struct Pipe {
  posix::UniqueFd read;
  posix::UniqueFd write;
};

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  Pipe pipe{posix::UniqueFd(fds[0]), posix::UniqueFd(fds[1])};
  // Only this end: the release's end stays blocking, as a program's stdout is.
  if (::fcntl(pipe.read.get(), F_SETFL, O_NONBLOCK) != 0) return std::unexpected(errno);
  return pipe;
}

// One of the release's output streams, read as it comes.
struct Stream {
  posix::UniqueFd fd;
  std::size_t keep;
  std::string text = {};
  bool more = false;  // bytes past `keep` were dropped

  // Reads what is there now; false at the end of the stream.
  bool drain() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        const std::size_t room = keep - std::min(keep, text.size());
        text.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        more = more || static_cast<std::size_t>(n) > room;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0;  // EAGAIN: open, nothing more now; 0: the end
    }
  }
};

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Lowers the soft limit of core file sizes to 0 for its lifetime.
class NoCoreFiles {
 public:
  NoCoreFiles() : lowered_(::getrlimit(RLIMIT_CORE, &before_) == 0) {
    if (!lowered_) return;
    rlimit none = before_;
    none.rlim_cur = 0;
    lowered_ = ::setrlimit(RLIMIT_CORE, &none) == 0;
  }
  ~NoCoreFiles() {
    if (lowered_) ::setrlimit(RLIMIT_CORE, &before_);
  }
  NoCoreFiles(const NoCoreFiles&) = delete;
  NoCoreFiles& operator=(const NoCoreFiles&) = delete;

 private:
  rlimit before_{};
  bool lowered_;
};

std::string signal_text(int number) {
  const char* abbreviation = ::sigabbrev_np(number);
  return "signal " + std::to_string(number) +
         (abbreviation != nullptr ? " (SIG" + std::string(abbreviation) + ")" : std::string());
}

std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 != 0) return std::to_string(limit.count()) + " ms";
  const auto seconds = limit.count() / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// ": \"...\"" with what the release said on stderr, or nothing when it said nothing.
std::string said(const Stream& errors) {
  std::string_view text = errors.text;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty()) return {};
  return ": " + quoted_path(text) + (errors.more ? " (and more)" : "");
}

}  // namespace

std::expected<void, std::string> trial_start(const std::filesystem::path& release, const Launch& launch,
                                             std::chrono::milliseconds limit) {
  const auto nonce = new_nonce();
  if (!nonce) return std::unexpected(nonce.error());

  std::vector<std::string> arguments = launch.arguments;
  if (arguments.empty()) arguments.push_back(release.string());
  std::filesystem::path file = release;
  if (launch.program_argument) {
    if (*launch.program_argument >= arguments.size()) {
      return std::unexpected("cannot start it: the loader's arguments do not name the program");
    }
    arguments[*launch.program_argument] = release.string();
    file = launch.file;
  }
  std::vector<std::string> environment = trial_environment(*nonce);
  const std::vector<char*> argv = pointers(arguments);
  const std::vector<char*> envp = pointers(environment);

  auto answer_pipe = make_pipe();
  auto error_pipe = answer_pipe ? make_pipe() : std::unexpected(0);
  if (!answer_pipe || !error_pipe) {
    return std::unexpected("cannot start it: " +
                           posix::os_error_text(!answer_pipe ? answer_pipe.error() : error_pipe.error()));
  }

  SpawnSetup setup;
  sigset_t signals;
  ::sigemptyset(&signals);
  ::posix_spawnattr_setsigmask(&setup.attributes_, &signals);
  ::sigfillset(&signals);
  ::posix_spawnattr_setsigdefault(&setup.attributes_, &signals);
  ::posix_spawnattr_setpgroup(&setup.attributes_, 0);
  ::posix_spawnattr_setflags(&setup.attributes_,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&setup.actions_, answer_pipe->write.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&setup.actions_, error_pipe->write.get(), STDERR_FILENO);
  // Nothing of this process (display connection, web engine sockets, a lock) goes with it.
  ::posix_spawn_file_actions_addclosefrom_np(&setup.actions_, STDERR_FILENO + 1);

  pid_t pid = -1;
  int error = 0;
  {
    // A release that crashes must not leave a core file in the user's working folder. The
    // limit is taken over at the spawn and cannot be set for the new process alone, so this
    // process goes without core files for the moment of the spawn.
    const NoCoreFiles no_core_files;
    error = ::posix_spawn(&pid, file.c_str(), &setup.actions_, &setup.attributes_, argv.data(), envp.data());
  }
  if (error != 0) return std::unexpected("cannot start it: " + posix::os_error_text(error));
  answer_pipe->write.reset();
  error_pipe->write.reset();
  // Ends the whole group while the release is not yet reaped, so that its number (the group's)
  // cannot have passed to another process; and reaps it.
  struct Reaper {
    pid_t pid;
    int status = 0;
    ~Reaper() { finish(); }
    void finish() {
      if (pid <= 0) return;
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      pid = -1;
    }
  } reaper{pid};

  const posix::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!process.valid()) return std::unexpected("cannot watch it: " + posix::os_error_text(errno));

  Stream answer{std::move(answer_pipe->read), kKeptAnswer};
  Stream errors{std::move(error_pipe->read), kKeptErrors};
  bool answer_open = true, errors_open = true, ended = false;
  const auto deadline = Clock::now() + limit;
  while (!ended) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd watched[] = {{process.get(), POLLIN, 0},
                        {answer_open ? answer.fd.get() : -1, POLLIN, 0},
                        {errors_open ? errors.fd.get() : -1, POLLIN, 0}};
    const int ready = ::poll(watched, std::size(watched), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return std::unexpected("cannot watch it: " + posix::os_error_text(errno));
    if (ready <= 0) continue;
    if (watched[1].revents != 0) answer_open = answer.drain();
    if (watched[2].revents != 0) errors_open = errors.drain();
    ended = watched[0].revents != 0;
  }
  // What it wrote before it ended is in the pipes by now.
  if (answer_open) answer.drain();
  if (errors_open) errors.drain();
  reaper.finish();
  const int status = reaper.status;

  if (!ended) {
    // A release that answered and then went on is refused for not ending, not for silence.
    const std::string what = answer.text.empty() ? "it did not answer within " : "it answered, but did not exit within ";
    return std::unexpected(what + duration_text(limit) + said(errors));
  }
  if (WIFSIGNALED(status)) return std::unexpected("it was ended by " + signal_text(WTERMSIG(status)) + said(errors));
  if (WEXITSTATUS(status) != 0) {
    return std::unexpected("it exited with status " + std::to_string(WEXITSTATUS(status)) + said(errors));
  }
  const std::string expected = VELARIND_TRIAL_ANSWER + *nonce + "\n";
  if (answer.text.empty()) return std::unexpected("it exited without answering the trial start" + said(errors));
  if (answer.text != expected || answer.more) {
    return std::unexpected("it answered " + quoted_path(answer.text) + (answer.more ? " (and more)" : "") +
                           ", not the trial start's answer");
  }
  return {};
}

}  // namespace updater
