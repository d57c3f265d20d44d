#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine,
# only where something is missing. Safe to run again.
#
#   scripts/setup.sh          the native builds, the images and their tests
#   scripts/setup.sh --web    what the web build and the browser tests need
#                             besides (scripts/setup-web.sh)
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libgif-dev zlib1g-dev libfreetype-dev
  xfonts-terminus xfonts-base xfonts-intl-chinese fonts-noto-cjk
  libcli11-dev nlohmann-json3-dev sigrok-cli libunicorn-dev gdb-multiarch
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib python3
  clang libclang-rt-14-dev clang-tidy clang-format cppcheck
)
if [[ ${1:-} == --web ]]; then
  # emscripten: emcc/em++ and their system libraries, with node-acorn, which
  # emcc's JavaScript optimiser loads (builds set NODE_PATH=/usr/share/nodejs
  # so that a Node.js from outside Debian finds it); chromium: the headless
  # browser the tests drive; Node.js and npm only when none is on the PATH.
  packages=(emscripten node-acorn chromium)
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
