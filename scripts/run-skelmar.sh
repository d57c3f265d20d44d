#!/usr/bin/env bash
# Builds the flight-board simulator and runs the Skelmar firmware on the
# simulated STM32F411 board; any skelmar-sim options may follow.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset host >/dev/null
cmake --build --preset host --target skelmar-sim >/dev/null
exec build/host/tools/skelmar_sim/skelmar-sim "$@"
