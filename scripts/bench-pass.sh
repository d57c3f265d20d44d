#!/usr/bin/env bash
# The transmitter's main-loop pass on the emulated chip, against what the
# wire allows: builds the transmitter image and the emulator, runs the image
# with the stick held at 25 %, -60 % and prints a table of the averages per
# pass: cycles (when the emulator counts them) and instructions for sampling,
# drawing and refresh, instructions per refresh byte, the core time of a pass
# (from the emulator's loop rate) and the pass against the wire's limit (1048
# bytes at 18 MHz plus two 21 us conversions, 507.8 us) as a ratio. The
# counts are exact and the same on every run.
#
#   scripts/bench-pass.sh                  the image of this tree
#   scripts/bench-pass.sh A.elf B.elf ...  these images side by side (no build)
#
# RC_EMULATOR names another emulator binary; RC_BENCH_PASSES the number of
# passes (default 50; the first pass is left out of the averages).
set -euo pipefail
cd "$(dirname "$0")/.."

passes="${RC_BENCH_PASSES:-50}"
emulator="${RC_EMULATOR:-}"
images=("$@")

if ((${#images[@]} == 0)) || [[ -z "$emulator" ]]; then scripts/setup.sh; fi
if ((${#images[@]} == 0)); then
  cmake --preset talvik-image >/dev/null
  cmake --build --preset talvik-image >/dev/null
  images=(build/talvik-image/talvik.elf)
fi
if [[ -z "$emulator" ]]; then
  cmake --preset host >/dev/null
  cmake --build --preset host --target emulator >/dev/null
  emulator=build/host/tools/emulator/emulator
fi
for image in "${images[@]}"; do
  [[ -f "$image" ]] || { echo "bench-pass: no image $image" >&2; exit 2; }
done

reports=()
for image in "${images[@]}"; do
  report="$(mktemp)"
  reports+=("$report")
  "$emulator" "$image" --passes "$passes" --stick 25%,-60% --no-panel --quiet >"$report"
done
trap 'rm -f "${reports[@]}"' EXIT

python3 - "${#images[@]}" "${images[@]}" "${reports[@]}" <<'EOF'
import re
import sys

count = int(sys.argv[1])
images, reports = sys.argv[2:2 + count], sys.argv[2 + count:]
WIRE_US = 1048 * 8 / 18.0 + 2 * 21.0  # refresh bytes at 18 MHz, two conversions
CORE_MHZ = 72.0

def figures(path):
    text = open(path).read()
    phases = r"(\d+) (cycles|instructions): sampling (\d+), drawing (\d+), refresh (\d+)"
    found = {kind: [int(n), int(s), int(d), int(r)] for n, kind, s, d, r in re.findall(phases, text)}
    if "instructions" not in found:
        sys.exit(f"bench-pass: no per-pass figures in the emulator's report:\n{text}")
    spi = re.search(r"refresh\s+(\d+) SPI bytes", text)
    found["bytes"] = int(spi.group(1)) if spi else 1048
    rate = re.search(r"loop rate\s+([\d.]+) passes per simulated second", text)
    found["pass_us"] = 1e6 / float(rate.group(1)) if rate and float(rate.group(1)) > 0 else None
    return found

rows = [figures(r) for r in reports]
has_cycles = all("cycles" in f for f in rows)

def line(label, cells):
    print(f"| {label} | " + " | ".join(cells) + " |")

line("", images)
line("---", ["---:"] * len(images))
names = ["pass", "sampling", "drawing", "refresh"]
if has_cycles:
    for i, name in enumerate(names):
        line(f"cycles: {name}", [f"{f['cycles'][i]:,}" for f in rows])
for i, name in enumerate(names):
    line(f"instructions: {name}", [f"{f['instructions'][i]:,}" for f in rows])
line("instructions per refresh byte", [f"{f['instructions'][3] / f['bytes']:.1f}" for f in rows])
if has_cycles:
    line("cycles per refresh byte", [f"{f['cycles'][3] / f['bytes']:.1f}" for f in rows])
if all(f["pass_us"] for f in rows):
    line("core time per pass (us)", [f"{f['pass_us']:,.1f}" for f in rows])
    line(f"pass / wire limit ({WIRE_US:.1f} us)", [f"{f['pass_us'] / WIRE_US:.2f}x" for f in rows])
elif has_cycles:
    line(f"pass / wire limit ({WIRE_US:.1f} us)", [f"{f['cycles'][0] / CORE_MHZ / WIRE_US:.2f}x" for f in rows])
EOF
