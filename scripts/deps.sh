#!/usr/bin/env bash
# Installs, through apt-get, whatever of the project's Debian packages is missing.
# Usage: scripts/deps.sh [build|test|fuzz]   (test, fuzz = build + what the tests, the fuzzers need)
set -euo pipefail

want=${1:-build}

build_pkgs=(
  cmake ninja-build g++ pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev libsodium-dev libbrotli-dev brotli
  nlohmann-json3-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  imagemagick glib-networking libgl1-mesa-dri fonts-dejavu-core libx11-dev
)
test_pkgs=(
  xvfb xauth minisign xdotool openssl python3 iproute2 util-linux
  dbus-x11 dbus-daemon at-spi2-core libglib2.0-bin x11-utils python3-gi gir1.2-atspi-2.0
)

# libFuzzer and the sanitizer runtimes come with clang only; the fuzz build is the one place
# clang is used.
fuzz_pkgs=(clang-16 libfuzzer-16-dev libclang-rt-16-dev)

pkgs=("${build_pkgs[@]}")
if [ "$want" = test ]; then pkgs+=("${test_pkgs[@]}"); fi
if [ "$want" = fuzz ]; then pkgs+=("${fuzz_pkgs[@]}"); fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
