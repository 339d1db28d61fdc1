#include "src/sign_in/secret.h"

#include <sodium.h>

namespace sign_in {

Secret::Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
  }
  return *this;
}

Secret::~Secret() { wipe(); }

void Secret::wipe() noexcept {
  // Growing to the capacity never reallocates, and it brings every byte of the buffer (also
  // those a short, in-place text left behind when it was moved out) into the wiped range.
  text_.resize(text_.capacity());
  sodium_memzero(text_.data(), text_.size());
  text_.clear();
}

}  // namespace sign_in
