#!/usr/bin/env bash
# Installs one npm package at an exact version into DIR/node_modules, DIR being a folder of the build that
# is a package of its own (named NAME), so that npm installs there and never into a project above it.
# Quiet when that version is already there; a clear message and a non-zero exit when node or npm is
# missing or the install fails. The setup-*.sh scripts name what they install and where.
#   scripts/npm-pinned.sh WHO NAME PACKAGE VERSION DIR "WHAT"
#     WHO: the calling script's name for messages; WHAT: what the package is, for the install line.
set -euo pipefail
who=$1 name=$2 package=$3 version=$4 dir=$5 what=$6
installed="$dir/node_modules/$package/package.json"
if [ -f "$installed" ] && grep -q "\"version\": *\"$version\"" "$installed"; then
  exit 0
fi
for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "$who: '$tool' não está instalado (scripts/setup.sh o instala)" >&2
    exit 1
  fi
done
mkdir -p "$dir"
[ -f "$dir/package.json" ] || echo "{ \"name\": \"$name\", \"private\": true }" >"$dir/package.json"
echo "Instalando $what ($package@$version) em $dir (pode levar um ou dois minutos)"
if ! out=$(npm install --prefix "$dir" --save-exact --no-audit --no-fund --loglevel=error "$package@$version" 2>&1); then
  echo "$out" >&2
  echo "$who: o npm não conseguiu instalar $package@$version em $dir" >&2
  exit 1
fi
