#!/usr/bin/env bash
# Configures (once) and builds everything into build/ (or $BUILD_DIR). The full output goes to
# build/build.log; what is shown is the progress: on a terminal one line that counts up, otherwise a line
# at every tenth of the way. Quiet when there is nothing to build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${BUILD_DIR:-build}
# A compiler cache, when one is set up, may reuse objects made with the precompiled headers.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
mkdir -p "$build"
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "Configurando a compilação em $build/ (log: $build/configure.log)"
  if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1; then
    tail -n 40 "$build/configure.log" >&2
    echo "A configuração da compilação falhou (log completo: $build/configure.log)" >&2
    exit 1
  fi
fi
# The offline ZPL renderer of the label tests and of run.sh's pictures; without it those tests say so.
scripts/setup-zpl.sh "$build/npm" || echo "aviso: o renderizador de ZPL não foi instalado; os testes de etiquetas vão falhar" >&2
scripts/setup-opcua.sh "$build/npm-opcua" || echo "aviso: o kit de servidor OPC UA não foi instalado; o simulador do CLP não pode iniciar" >&2

# Reads the build's output, keeps all of it in the log and shows how far it got ("[ 45%] Building ..."
# from make, "[123/456] ..." from ninja).
progress() {
  local log=$1 tty=0 shown=-1 started=0 pct line
  [ -t 1 ] && tty=1
  : >"$log"
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    pct=
    if [[ "$line" =~ ^\[\ *([0-9]+)%\]\ (Building|Linking) ]]; then
      pct=${BASH_REMATCH[1]}
    elif [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
      pct=$((100 * BASH_REMATCH[1] / BASH_REMATCH[2]))
    fi
    [ -n "$pct" ] || continue
    if [ "$started" = 0 ]; then
      started=1
      echo "Compilando em $build/ (log completo: $build/build.log; a primeira vez leva alguns minutos)"
    fi
    if [ "$tty" = 1 ]; then
      printf '\r  %3d%% %-70.70s' "$pct" "${line#*] }"
    elif [ $((pct / 10)) -gt "$shown" ]; then
      shown=$((pct / 10))
      echo "  $pct%"
    fi
  done
  if [ "$started" = 1 ] && [ "$tty" = 1 ]; then printf '\r%-80s\r' ''; fi
  if [ "$started" = 1 ]; then echo "  compilação concluída"; fi
}

set +e
cmake --build "$build" -j"$(nproc)" 2>&1 | progress "$build/build.log"
rc=${PIPESTATUS[0]}
set -e
if [ "$rc" != 0 ]; then
  grep -E -B2 -A8 'error|Error' "$build/build.log" | head -150 >&2
  echo "A compilação falhou (log completo: $build/build.log)" >&2
  exit 1
fi
