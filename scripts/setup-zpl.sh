#!/usr/bin/env bash
# Installs the offline ZPL renderer (an npm package, pinned) into DIR/node_modules, DIR being a folder of
# the build (default build/npm); quiet when that version is already there. scripts/zpl-to-png.js renders
# label files with it: the label tests and run.sh use it to turn printed jobs into pictures.
#   scripts/setup-zpl.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
package=zpl-renderer-js
version=3.4.0
dir=${1:-build/npm}
installed="$dir/node_modules/$package/package.json"
if [ -f "$installed" ] && grep -q "\"version\": *\"$version\"" "$installed"; then
  exit 0
fi
for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "setup-zpl: '$tool' is not installed (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done
mkdir -p "$dir"
# The folder is a package of its own, so that npm installs here and never into a project above it.
[ -f "$dir/package.json" ] || echo '{ "name": "kv-zpl-renderer", "private": true }' >"$dir/package.json"
echo "Installing the ZPL renderer ($package@$version) into $dir"
if ! out=$(npm install --prefix "$dir" --save-exact --no-audit --no-fund --loglevel=error "$package@$version" 2>&1); then
  echo "$out" >&2
  echo "setup-zpl: npm could not install $package@$version into $dir" >&2
  exit 1
fi
