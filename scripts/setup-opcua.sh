#!/usr/bin/env bash
# Installs the OPC UA server toolkit for node (an npm package, pinned) into DIR/node_modules, DIR being a
# folder of the build (default build/npm-opcua); quiet when that version is already there. The conveyor
# PLC simulator (simulators/plc-opcua/kv-plc-opcua.js) and its self-check run on it.
#   scripts/setup-opcua.sh [DIR]
# The version is the last one that declares no need of a node newer than 20 (2.183 asks for node 22).
set -euo pipefail
cd "$(dirname "$0")/.."
package=node-opcua
version=2.182.2
dir=${1:-build/npm-opcua}
installed="$dir/node_modules/$package/package.json"
if [ -f "$installed" ] && grep -q "\"version\": *\"$version\"" "$installed"; then
  exit 0
fi
for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "setup-opcua: '$tool' is not installed (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done
mkdir -p "$dir"
# The folder is a package of its own, so that npm installs here and never into a project above it.
[ -f "$dir/package.json" ] || echo '{ "name": "kv-plc-opcua", "private": true }' >"$dir/package.json"
echo "Installing the OPC UA server toolkit ($package@$version) into $dir"
if ! out=$(npm install --prefix "$dir" --save-exact --no-audit --no-fund --loglevel=error "$package@$version" 2>&1); then
  echo "$out" >&2
  echo "setup-opcua: npm could not install $package@$version into $dir" >&2
  exit 1
fi
