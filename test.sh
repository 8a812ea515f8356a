#!/usr/bin/env bash
# Every test: installs what is missing, builds, runs the whole suite headless.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
cd build && ctest --output-on-failure -j"$(nproc)" --timeout 300
