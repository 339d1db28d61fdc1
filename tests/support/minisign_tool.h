// Test support: key pairs and signatures made by the minisign command-line tool at test time,
// so that no secret key is ever kept in the repository. The tool runs through posix_spawnp with
// a fixed argument list (no shell), stdin from /dev/null so that it can never wait for a
// password.
#pragma once

#include "base/encoding/base64.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "velarind-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string base64_of(std::string_view text) {
  return encoding::base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Runs minisign with exactly these arguments; true when it exits with status 0.
inline bool run_minisign(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string name = "minisign";
  argv.push_back(name.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool minisign_available() { return run_minisign({"-v"}); }

struct KeyPair {
  std::filesystem::path public_key_file;
  std::filesystem::path secret_key_file;

  std::string public_key_text() const { return read_file(public_key_file); }
  // The form configuration holds: base64 of the public key file's text.
  std::string public_key_base64() const { return base64_of(public_key_text()); }
};

// A key pair without a password, in `dir`, with file names starting with `name`. minisign
// writes the key id in the file's comment without leading zeros, so about one key in 256 makes a
// shorter file than the 152 base64 characters a configured key has; such a pair is made again.
inline KeyPair generate_key(const std::filesystem::path& dir, const std::string& name) {
  KeyPair pair{dir / (name + ".pub"), dir / (name + ".key")};
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!run_minisign({"-G", "-f", "-W", "-p", pair.public_key_file.string(), "-s", pair.secret_key_file.string()})) {
      throw std::runtime_error("minisign -G failed");
    }
    if (pair.public_key_base64().size() == 152) return pair;
  }
  throw std::runtime_error("minisign -G made no key of the configured length in 8 tries");
}

struct SignOptions {
  std::string trusted_comment{};  // minisign's default when empty
  bool legacy = false;
};

// Signs `data_file`; returns the signature file's text.
inline std::string sign_file(const KeyPair& key, const std::filesystem::path& data_file, const SignOptions& options = {}) {
  const std::filesystem::path sig = data_file.string() + ".minisig";
  std::vector<std::string> args = {"-S", "-s", key.secret_key_file.string(), "-m", data_file.string(), "-x", sig.string()};
  if (options.legacy) args.push_back("-l");
  if (!options.trusted_comment.empty()) {
    args.push_back("-t");
    args.push_back(options.trusted_comment);
  }
  if (!run_minisign(args)) throw std::runtime_error("minisign -S failed");
  return read_file(sig);
}

}  // namespace test_support
