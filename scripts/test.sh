#!/usr/bin/env bash
# Builds everything and runs every test. First the flashable images of both
# boards with the cross toolchain and the checks that read them (vector
# table, layout, symbols, no heap, memory use, the reset path, worst-case
# stack), then the host build and its tests, plain and under AddressSanitizer
# and UndefinedBehaviorSanitizer, a short run of each fuzzer (clang,
# libFuzzer) and the static analysers (clang-tidy, cppcheck).
# Installs what a fresh machine lacks first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# The images first, so that anything on the host that runs them finds them
# built; an image's tests are the checks that read it.
for preset in talvik-image skelmar-image host host-asan; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== ${preset}: test"
  ctest --preset "$preset"
done

# Each fuzzer replays its corpus, then tries a fixed number of new inputs
# (long campaigns: scripts/fuzz.sh).
echo "=== fuzz: configure, build and a short run of each harness"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz

echo "=== lint: clang-tidy over the host build, cppcheck over the tests"
scripts/lint.sh build/host
