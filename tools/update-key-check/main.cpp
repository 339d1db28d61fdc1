// Build-time check of the update public key compiled into the program.
//
// Usage: velarind_update_key_check WHAT KEY_FILE HEADER
//
// KEY_FILE holds the configured key text, exactly. When it can be the update key, HEADER is
// written, defining VELARIND_UPDATE_PUBKEY_TEXT as that text for src/context/config.cpp;
// otherwise HEADER is removed and the build stops with a message that names the key by WHAT
// and says what is wrong with it, so that no build carries a key that every update check
// would refuse at run time.

#include "tools/update-key-check/key_check.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: velarind_update_key_check WHAT KEY_FILE HEADER\n";
    return 2;
  }
  const std::string what = argv[1];
  const std::filesystem::path key_file = argv[2];
  const std::filesystem::path header = argv[3];

  std::error_code ignored;
  std::filesystem::remove(header, ignored);

  std::ifstream in(key_file, std::ios::binary);
  if (!in) {
    std::cerr << "error: cannot read " << what << " from " << key_file.string() << "\n";
    return 1;
  }
  const std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (const auto problem = update_key::problem(key)) {
    std::cerr << "error: " << what << " cannot be the update key: " << *problem << "\n";
    return 1;
  }

  // The reader accepted the text, so it is base64 and safe inside a string literal as it is.
  std::ofstream out(header, std::ios::binary | std::ios::trunc);
  out << "// Written by velarind_update_key_check from " << what << ", which it accepted.\n"
      << "#pragma once\n"
      << "#define VELARIND_UPDATE_PUBKEY_TEXT \"" << key << "\"\n";
  out.close();
  if (!out) {
    std::cerr << "error: cannot write " << header.string() << "\n";
    std::filesystem::remove(header, ignored);
    return 1;
  }
  return 0;
}
