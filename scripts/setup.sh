#!/usr/bin/env bash
# Installs what the project needs from Debian's packages, only when something is missing.
set -euo pipefail
packages=(cmake g++ make pkg-config qt6-base-dev qt6-serialport-dev libgl-dev libsqlite3-dev sqlite3
          qt6-multimedia-dev libgtest-dev libcups2-dev zbar-tools
          poppler-utils  # pdftotext: the report tests read their PDF back
          cups-daemon cups  # the spooler test's own scheduler, lpadmin and the socket backend
          postgresql-15 postgresql-15-orafce libpq-dev  # the database server engine and its test clusters
          dpkg-dev lintian)  # the workstation's Debian packages (scripts/package.sh) and their check
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node runs the offline ZPL renderer (scripts/setup-zpl.sh); a node installed otherwise is used as it is.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
