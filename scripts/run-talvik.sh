#!/usr/bin/env bash
# Builds the simulator and runs the transmitter firmware on the simulated
# board: the demo stick motion for 200 passes, then the panel in the terminal.
# Any talvik-sim options may follow, e.g. scripts/run-talvik.sh --interactive
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset host >/dev/null
cmake --build --preset host --target talvik-sim >/dev/null
if (($# == 0)); then set -- --passes 200 --png out/talvik-panel.png; mkdir -p out; fi
exec build/host/tools/talvik_sim/talvik-sim "$@"
