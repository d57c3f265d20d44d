#!/usr/bin/env bash
# Runs the browser tests of the page (web/tests) in headless Chromium against
# build/web/site, holding it against the native programs of build/host and
# the transmitter image. Builds what is missing or stale first, unless
# --no-build says the caller has built it. Installs the tests' npm packages
# with `npm ci` when web/tests/node_modules is missing or older than the lock
# file. Exits non-zero when a test fails.
#
#   scripts/test-web.sh [--no-build] [node --test options, e.g. --test-name-pattern=scenario]
#
# TALVIK_WEB_SITE, TALVIK_HOST_BUILD and TALVIK_ELF point the tests at another
# site folder, host build or transmitter image (with --no-build); CHROMIUM at
# another browser binary.
set -euo pipefail
cd "$(dirname "$0")/.."
build=1
if [[ ${1:-} == --no-build ]]; then build=0; shift; fi

scripts/setup-web.sh
# emcc's JavaScript optimiser needs Debian's acorn when node is not Debian's.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs

if ((build)); then
  scripts/setup.sh
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  step() {
    if ! nice "$@" >"$log" 2>&1; then
      cat "$log" >&2
      echo "test-web: failed: $*" >&2
      exit 1
    fi
  }
  echo "test-web: building the site, talvik-sim, skelmar-sim, the emulator and the transmitter image" >&2
  step cmake --preset web
  step cmake --build --preset web
  [[ -f build/host/CMakeCache.txt ]] || step cmake --preset host
  step cmake --build --preset host --target talvik-sim skelmar-sim emulator
  [[ -f build/talvik-image/CMakeCache.txt ]] || step cmake --preset talvik-image
  step cmake --build --preset talvik-image
  rm -f "$log"
  trap - EXIT
fi

# The tests' packages, pinned by the lock file.
stamp=web/tests/node_modules/.talvik-lock-sha256
lock_sum=$(sha256sum web/tests/package-lock.json | cut -d' ' -f1)
if [[ ! -f $stamp || $(cat "$stamp") != "$lock_sum" ]]; then
  echo "test-web: npm ci in web/tests" >&2
  (cd web/tests && npm ci --no-audit --no-fund --loglevel=error)
  echo "$lock_sum" >"$stamp"
fi

exec node --test --test-concurrency=1 --test-reporter=spec "$@" web/tests/page.test.mjs web/tests/native.test.mjs
