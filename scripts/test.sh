#!/usr/bin/env bash
# Builds everything and runs every test: plain, then under AddressSanitizer
# and UndefinedBehaviorSanitizer. Installs what a fresh machine lacks first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

for preset in host host-asan; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== ${preset}: test"
  ctest --preset "$preset"
done
