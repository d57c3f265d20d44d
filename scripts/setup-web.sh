#!/usr/bin/env bash
# Installs what the WebAssembly build of the engine and the browser tests need
# on a fresh Debian 12 machine, only where something is missing. Safe to run
# again. The native build's own packages come from scripts/setup.sh.
#
# - emscripten: emcc/em++ and their system libraries (with node-acorn, which
#   emcc's JavaScript optimiser loads; builds set NODE_PATH=/usr/share/nodejs
#   so that a Node.js from outside Debian finds it);
# - chromium: the headless browser the tests drive (/usr/bin/chromium);
# - nodejs and npm, only when no node is on the PATH.
set -euo pipefail

packages=(emscripten node-acorn chromium)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup-web: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
