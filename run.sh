#!/usr/bin/env bash
# The main job: builds what is missing, creates a fresh demo plant database and shows what it holds;
# then the host opens the module's production window on it (headless: offscreen, opened and closed).
set -euo pipefail
cd "$(dirname "$0")"
scripts/build.sh
bin=build/bin
mkdir -p var
rm -f var/plant.db var/plant.db-wal var/plant.db-shm
"$bin/plantdb" create var/plant.db --demo
"$bin/plantdb" show var/plant.db
if [ -x "$bin/kavro-host" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
    "$bin/kavro-host" --database var/plant.db --modal "$@"
  else
    "$bin/kavro-host" --database var/plant.db --modal "$@"
  fi
fi
