#!/usr/bin/env bash
# Builds the workstation's Debian packages from the build tree (built first, as ./run.sh does):
#   kavro-producao_VERSION_ARCH.deb              host, module, OPC UA client library, plantdb, manual pages
#   kavro-producao-simuladores_VERSION_ARCH.deb  the device simulators and their scenarios
# into build/pacotes/ (or the folder given), then checks them with lintian.
#   scripts/package.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
build=${BUILD_DIR:-build}
out=${1:-$build/pacotes}
scripts/build.sh
mkdir -p "$out"
out=$(realpath "$out")
rm -f "$out"/kavro-producao*.deb
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  echo "package.sh: cpack failed (log: $out/cpack.log)" >&2
  exit 1
fi
rm -rf "$out/_CPack_Packages"
mapfile -t debs < <(find "$out" -maxdepth 1 -name 'kavro-producao*.deb' | sort)
for deb in "${debs[@]}"; do
  echo "$deb"
  dpkg-deb -f "$deb" Depends | sed 's/^/  Depends: /'
done
# lintian reads the current folder as a source tree when it is one: run it from the packages' folder.
(cd "$out" && lintian --fail-on error "${debs[@]}")
echo "Instale com: sudo apt install ${debs[*]}"
