#!/usr/bin/env bash
# Installs what the project needs from Debian's packages, only when something is missing.
set -euo pipefail
packages=(cmake g++ make pkg-config qt6-base-dev qt6-serialport-dev libgl-dev libsqlite3-dev sqlite3
          qt6-multimedia-dev libgtest-dev libcups2-dev zbar-tools
          qt6-charts-dev libqt6opengl6-dev  # the line statistics' pictures (Qt Charts needs the OpenGL module's files)
          poppler-utils  # pdftotext: the report tests read their PDF back
          cups-daemon cups  # the spooler test's own scheduler, lpadmin and the socket backend
          postgresql-15 postgresql-15-orafce libpq-dev  # the database server engine and its test clusters
          locales  # localedef: the workstations' pt_BR.UTF-8, and the locales the conversion tests compare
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

# The plant's workstations run under pt_BR.UTF-8, and the tests run there too (test.sh); the conversion
# tests compare it with en_US.UTF-8 and de_DE.UTF-8. Listed in /etc/locale.gen, so that a later run of
# locale-gen (the locales package's own, at an upgrade) keeps them.
missing_locales=()
for l in pt_BR en_US de_DE; do
  locale -a 2>/dev/null | grep -qix "$l.utf-\{0,1\}8" || missing_locales+=("$l")
done
if ((${#missing_locales[@]})); then
  echo "Gerando os locales: ${missing_locales[*]/%/.UTF-8}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  for l in "${missing_locales[@]}"; do
    if grep -q "^# *$l.UTF-8 UTF-8" /etc/locale.gen 2>/dev/null; then
      $SUDO sed -i "s/^# *\($l.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    elif ! grep -q "^$l.UTF-8 UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "$l.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
  done
  $SUDO locale-gen >/dev/null || echo "warning: the locales could not be generated (locale-gen)" >&2
fi
