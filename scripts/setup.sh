#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine,
# only where something is missing. Safe to run again.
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
