#include "shell/plugins/updater/running_program.h"

#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <optional>

#include "base/posix/own_arguments.h"
#include "base/posix/unique_fd.h"
#include "shell/plugins/updater/elf_program.h"

namespace updater {
namespace {

// An address in the main program's first loadable segment: the dynamic loader reports the main
// program first, however the program was started.
std::uintptr_t main_program_address() {
  std::uintptr_t address = 0;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            *static_cast<std::uintptr_t*>(data) = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
            break;
          }
        }
        return 1;
      },
      &address);
  return address;
}

struct Mapping {
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;  // as the kernel shows it, " (deleted)" included
};

// The file mapping of /proc/self/maps that holds `address`.
std::optional<Mapping> mapping_at(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::uintmax_t start = 0, end = 0, offset = 0, inode = 0;
    unsigned major = 0, minor = 0;
    int path_at = 0;
    char permissions[8] = {};
    if (std::sscanf(line.c_str(), "%" SCNxMAX "-%" SCNxMAX " %7s %" SCNxMAX " %x:%x %" SCNuMAX " %n", &start, &end,
                    permissions, &offset, &major, &minor, &inode, &path_at) < 7 ||
        address < start || address >= end) {
      continue;
    }
    if (inode == 0 || path_at <= 0 || static_cast<std::size_t>(path_at) >= line.size()) return std::nullopt;
    return Mapping{::makedev(major, minor), static_cast<ino_t>(inode), line.substr(static_cast<std::size_t>(path_at))};
  }
  return std::nullopt;
}

bool is_file(const std::filesystem::path& path, dev_t device, ino_t inode) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

}  // namespace

std::expected<RunningProgram, std::string> running_program() {
  const auto mapping = mapping_at(main_program_address());
  if (!mapping) return std::unexpected("cannot find the file the program runs from");

  RunningProgram program;
  program.file = mapping->path;
  if (!is_file(program.file, mapping->device, mapping->inode)) {
    // A file removed, or renamed over, since it was mapped is shown with this suffix.
    constexpr std::string_view kDeleted = " (deleted)";
    if (mapping->path.ends_with(kDeleted)) program.file = mapping->path.substr(0, mapping->path.size() - kDeleted.size());
    program.replaced = !is_file(program.file, mapping->device, mapping->inode);
  }

  program.launch.arguments = posix::own_arguments();
  if (is_file("/proc/self/exe", mapping->device, mapping->inode)) return program;  // started directly

  // The kernel executed a loader, which was told the program's path as one of its arguments.
  std::error_code error;
  program.launch.file = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("cannot find the loader the program was started through: " + error.message());
  const auto& arguments = program.launch.arguments;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (std::filesystem::weakly_canonical(arguments[i], error) == program.file && !error) {
      program.launch.program_argument = i;
      return program;
    }
  }
  return std::unexpected("the program was started through " + quoted_path(program.launch.file.string()) +
                         ", whose arguments do not name the program's file " + quoted_path(program.file.string()));
}

}  // namespace updater
