#!/usr/bin/env bash
# How fast the emulator runs the two images: simulated seconds and core
# cycles per second of the emulator's CPU time (the real chips run 1 s per
# s: the transmitter at 72 M cycles, the flight board at 16 M). Builds both
# images and the emulator first. A benchmark, not a test: the figures depend
# on the machine and on what else it is doing.
#
#   scripts/bench-emulator.sh            transmitter 1000 passes, flight board 2 s
#
# RC_EMULATOR names another emulator binary.
set -euo pipefail
cd "$(dirname "$0")/.."

emulator="${RC_EMULATOR:-}"
scripts/setup.sh
for preset in talvik-image skelmar-image; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done
if [[ -z "$emulator" ]]; then
  cmake --preset host >/dev/null
  cmake --build --preset host --target emulator >/dev/null
  emulator=build/host/tools/emulator/emulator
fi

speed() {  # the emulator's own measure of its speed
  grep '^emulator speed' | sed 's/^emulator speed  //'
}
echo "| image | run | speed |"
echo "|---|---|---|"
echo "| transmitter (talvik.elf, 72 MHz) | 1000 passes, demo stick | $("$emulator" build/talvik-image/talvik.elf -n 1000 --no-panel -q --bench | speed) |"
echo "| flight board (skelmar.elf, 16 MHz) | 2000 ms | $("$emulator" --board skelmar build/skelmar-image/skelmar.elf -t 2000 -q --bench | speed) |"
