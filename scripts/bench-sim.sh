#!/usr/bin/env bash
# Measures how fast talvik-sim runs the transmitter firmware at the desk:
# main-loop passes per CPU second (user + system time of both the host and
# the firmware thread), with the board's wire record kept in its ring and no
# PNG written, best of three runs. A measurement, not a test: the figure
# depends on the machine and on what else it is doing.
#
#   scripts/bench-sim.sh [PASSES] [BUILD_DIR]     (defaults: 20000, build/host)
set -euo pipefail
cd "$(dirname "$0")/.."
passes=${1:-20000}
build=${2:-build/host}
if ! [[ $passes =~ ^[1-9][0-9]*$ ]]; then
  echo "bench-sim: PASSES must be a positive whole number, not '$passes'" >&2
  exit 2
fi
sim="$build/tools/talvik_sim/talvik-sim"
if [[ ! -x $sim ]]; then
  echo "bench-sim: building talvik-sim in $build (a first build takes a few minutes)" >&2
  [[ -f $build/CMakeCache.txt ]] || cmake --preset host -B "$build" >/dev/null
  cmake --build "$build" -j2 --target talvik-sim >/dev/null
fi

# The best of three runs: other work on the machine only ever adds CPU time.
run() {
  local label=$1
  shift
  local TIMEFORMAT='%U %S' best=
  for _ in 1 2 3; do
    local times user sys
    # The program's own output goes away; bash's `time` report comes out on stderr.
    times=$({ time "$sim" --passes "$passes" --no-panel "$@" >/dev/null; } 2>&1)
    read -r user sys <<<"$times"
    best=$(awk -v u="$user" -v s="$sys" -v b="$best" 'BEGIN { c = u + s; if (b == "" || c < b) print c; else print b }')
  done
  awk -v p="$passes" -v c="$best" -v l="$label" \
    'BEGIN { if (c <= 0) c = 0.001; printf "%-28s %8d passes  %6.2f s CPU  %8.0f passes per CPU second\n", l, p, c, p / c }'
}

echo "talvik-sim, $(date -u +%Y-%m-%d), $(nproc) CPUs: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
run "demo stick motion"
run "stick held at 25%,-60%" --stick 25%,-60%
