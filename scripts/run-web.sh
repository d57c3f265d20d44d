#!/usr/bin/env bash
# Builds the WebAssembly engines and the page (build/web/site) and serves the
# site on the loopback interface, printing its address. Ctrl-C stops.
#
#   scripts/run-web.sh [--port N]      (default 8080; 0 picks a free port)
set -euo pipefail
cd "$(dirname "$0")/.."
port=8080
while (($#)); do
  case $1 in
    --port) port=${2:-}; shift 2 || { echo "run-web: --port needs a number" >&2; exit 2; } ;;
    --port=*) port=${1#--port=}; shift ;;
    -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-web: unknown option '$1' (--port N)" >&2; exit 2 ;;
  esac
done
if ! [[ $port =~ ^[0-9]+$ ]] || ((port > 65535)); then
  echo "run-web: the port must be 0..65535, not '$port'" >&2
  exit 2
fi
scripts/setup.sh
scripts/setup-web.sh
# emcc's JavaScript optimiser needs Debian's acorn when node is not Debian's.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
if [[ ! -f build/web/site/talvik-engine.wasm ]]; then
  echo "run-web: first build of the engines in build/web (a few minutes on two cores)..." >&2
fi
cmake --preset web >/dev/null
log=build/web/run-web-build.log
if ! nice cmake --build --preset web >"$log" 2>&1; then
  cat "$log" >&2
  echo "run-web: the build failed (log above, also in $log)" >&2
  exit 1
fi
echo "run-web: the site is build/web/site ($(du -sh build/web/site | cut -f1)); any static host can serve it" >&2
exec node web/tests/server.mjs --root build/web/site --port "$port"
