#!/usr/bin/env bash
# Installs the OPC UA server toolkit for node (an npm package, pinned) into DIR/node_modules, DIR being a
# folder of the build (default build/npm-opcua); quiet when that version is already there. The conveyor
# PLC simulator (simulators/plc-opcua/kv-plc-opcua.js) and its self-check run on it.
#   scripts/setup-opcua.sh [DIR]
# The version is the last one that declares no need of a node newer than 20 (2.183 asks for node 22).
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/npm-pinned.sh setup-opcua kv-plc-opcua node-opcua 2.182.2 "${1:-build/npm-opcua}" \
  "o kit de servidor OPC UA"
