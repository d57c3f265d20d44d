#!/usr/bin/env bash
# Builds the simulator and runs the transmitter firmware on the simulated
# board: the demo stick motion for 200 passes, then the panel in the terminal.
# Any talvik-sim options may follow, e.g. scripts/run-talvik.sh --interactive
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
sim=build/host/tools/talvik_sim/talvik-sim
if [[ ! -x $sim ]]; then
  # The first build compiles the firmware, the board and the simulator: a
  # couple of minutes on two cores, so say so rather than sit silent.
  echo "run-talvik: first run, building talvik-sim in build/host (about two minutes on two cores)..." >&2
fi
start=$SECONDS
cmake --preset host >/dev/null
log=build/host/run-talvik-build.log
if ! cmake --build --preset host --target talvik-sim >"$log" 2>&1; then
  cat "$log" >&2
  echo "run-talvik: the build failed (log above, also in $log)" >&2
  exit 1
fi
if ((SECONDS - start >= 5)); then echo "run-talvik: built in $((SECONDS - start)) s" >&2; fi
if (($# == 0)); then set -- --passes 200 --png out/talvik-panel.png; mkdir -p out; fi
exec "$sim" "$@"
