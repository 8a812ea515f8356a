#!/usr/bin/env bash
# Installs the offline ZPL renderer (an npm package, pinned) into DIR/node_modules, DIR being a folder of
# the build (default build/npm); quiet when that version is already there. scripts/zpl-to-png.js renders
# label files with it: the label tests and run.sh use it to turn printed jobs into pictures.
#   scripts/setup-zpl.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/npm-pinned.sh setup-zpl kv-zpl-renderer zpl-renderer-js 3.4.0 "${1:-build/npm}" "o renderizador de ZPL"
