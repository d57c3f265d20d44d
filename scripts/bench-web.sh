#!/usr/bin/env bash
# Measures the page against the native simulator in one run: the page's
# main-loop passes per second in headless Chromium (the WebAssembly engine,
# demo stick motion) against talvik-sim's passes per CPU second (best of three
# runs of 20,000 passes, --no-panel), and the ratio; also the page's time to
# its first frame and the site's size. A measurement, not a test: the figures
# depend on the machine and on what else it is doing.
#
#   scripts/bench-web.sh [PASSES]      (native passes, default 20000; BENCH_SECONDS sets the page's run, default 5;
#                                       TALVIK_WEB_SITE and TALVIK_HOST_BUILD another site folder and host build)
set -euo pipefail
cd "$(dirname "$0")/.."
passes=${1:-20000}
if ! [[ $passes =~ ^[1-9][0-9]*$ ]]; then
  echo "bench-web: PASSES must be a positive whole number, not '$passes'" >&2
  exit 2
fi
sim=${TALVIK_HOST_BUILD:-build/host}/tools/talvik_sim/talvik-sim
site=${TALVIK_WEB_SITE:-build/web/site}
export TALVIK_WEB_SITE=$site
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
if [[ ! -f $site/talvik-engine.wasm ]]; then
  echo "bench-web: building the site in build/web (a few minutes)" >&2
  scripts/setup-web.sh
  cmake --preset web >/dev/null
  nice cmake --build --preset web >/dev/null
fi
if [[ ! -x $sim ]]; then
  echo "bench-web: building talvik-sim in build/host (a few minutes)" >&2
  [[ -f build/host/CMakeCache.txt ]] || cmake --preset host >/dev/null
  nice cmake --build --preset host --target talvik-sim >/dev/null
fi
if [[ ! -d web/tests/node_modules ]]; then (cd web/tests && npm ci --no-audit --no-fund --loglevel=error); fi

echo "bench-web, $(date -u +%Y-%m-%d), $(nproc) CPUs: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "site            $(du -sb "$site" | cut -f1) bytes in $site; .wasm: talvik $(stat -c %s "$site/talvik-engine.wasm"), skelmar $(stat -c %s "$site/skelmar-engine.wasm" 2>/dev/null || echo 0) bytes"

# Native: the best of three runs; other work on the machine only ever adds CPU time.
TIMEFORMAT='%U %S'
best=
for _ in 1 2 3; do
  times=$({ time "$sim" --passes "$passes" --no-panel >/dev/null; } 2>&1)
  read -r user sys <<<"$times"
  best=$(awk -v u="$user" -v s="$sys" -v b="$best" 'BEGIN { c = u + s; if (b == "" || c < b) print c; else print b }')
done
native=$(awk -v p="$passes" -v c="$best" 'BEGIN { if (c <= 0) c = 0.001; printf "%.0f", p / c }')
echo "native          $native passes per CPU second (talvik-sim --passes $passes --no-panel, best of 3, ${best} s CPU)"

out=$(node web/tests/bench.mjs)
first=$(awk '$1 == "first-frame-ms" { print $2 }' <<<"$out")
engine=$(awk '$1 == "engine-passes-per-s" { print $2 }' <<<"$out")
page=$(awk '$1 == "page-passes-per-s" { print $2 }' <<<"$out")
echo "first frame     $first ms after navigation (median of 3 loads)"
echo "engine in page  $engine passes per second (calls back to back, no drawing)"
echo "page            $page passes per second (as fast as it goes: slices of 8 ms, drawing between)"
awk -v p="$page" -v e="$engine" -v n="$native" 'BEGIN {
  printf "ratio           page / native %.2f, engine in page / native %.2f\n", p / n, e / n }'
