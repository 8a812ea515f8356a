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
  # apt's output goes to a log; what is shown is how many of the packages (dependencies included) are set up.
  log=${TMPDIR:-/tmp}/kv-setup-apt.log
  echo "Instalando pacotes do Debian: ${missing[*]} (log: $log)"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  if ! $SUDO apt-get update -q >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "setup.sh: apt-get update falhou (log: $log)" >&2
    exit 1
  fi
  set +e
  $SUDO env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" 2>&1 |
    tee -a "$log" | {
      total=0 done=0
      while IFS= read -r line; do
        if [[ "$line" =~ ^([0-9]+)\ upgraded,\ ([0-9]+)\ newly ]]; then
          total=$((BASH_REMATCH[1] + BASH_REMATCH[2]))
          echo "  $total pacote(s) a instalar, dependências incluídas"
        elif [[ "$line" =~ ^Setting\ up\ ([^ ]+) ]]; then
          done=$((done + 1))
          if [ -t 1 ]; then printf '\r  %d de %d: %-50.50s' "$done" "$total" "${BASH_REMATCH[1]}"
          elif [ $((done % 20)) = 0 ]; then echo "  $done de $total"; fi
        fi
      done
      if [ -t 1 ] && [ "$done" -gt 0 ]; then printf '\r%-80s\r' ''; fi
      echo "  $done pacote(s) configurado(s)"
    }
  rc=${PIPESTATUS[0]}
  set -e
  if [ "$rc" != 0 ]; then
    tail -n 20 "$log" >&2
    echo "setup.sh: a instalação dos pacotes falhou (log: $log)" >&2
    exit 1
  fi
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
