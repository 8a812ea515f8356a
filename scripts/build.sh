#!/usr/bin/env bash
# Configures (once) and builds everything into build/ (or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
mkdir -p "$build"
# The offline ZPL renderer of the label tests and of run.sh's pictures; without it those tests say so.
scripts/setup-zpl.sh "$build/npm" || echo "warning: the ZPL renderer is not installed; the label tests will fail" >&2
scripts/setup-opcua.sh "$build/npm-opcua" || echo "warning: the OPC UA server toolkit is not installed; the PLC simulator cannot start" >&2
if ! cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1; then
  grep -E -B2 -A8 'error|Error' "$build/build.log" | head -150
  echo "build failed (full log: $build/build.log)" >&2
  exit 1
fi
