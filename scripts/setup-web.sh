#!/usr/bin/env bash
# Installs what the WebAssembly build of the engine and the browser tests need
# on a fresh Debian 12 machine, only where something is missing (the list:
# scripts/setup.sh --web). Safe to run again.
exec "$(dirname "$0")/setup.sh" --web
