#!/usr/bin/env bash
# The main job: builds what is missing, creates a fresh demo plant database, starts the simulated packing
# line (scale and barcode reader on pseudo-terminals, replaying a scenario) and the label printer simulator
# (one file per label in var/labels/), and opens the production window on line 1; press Iniciar (or F10)
# and the boxes come. With no display the same line runs headless: the process starts by itself, the
# scenario runs to its end, and the day's events, a summary and the labels printed are reported.
# With --plc the line is line 2 instead, the conveyor whose PLC publishes each box over OPC UA: the PLC
# simulator (a real OPC UA server) plays simulators/scenarios/plc-demo.txt and the module reaches it through
# our OPC UA client library, by the server name the workstation's settings give (var/OPCUA.INI).
#
#   ./run.sh [--plc] [--scenario FILE] [--headless] [--idle SECONDS] [kavro-host options, e.g. --screenshot FILE.png]
#   ./run.sh --server [--idle SECONDS] [--stop-server]   two workstations on a PostgreSQL server (scripts/run-server.sh)
set -euo pipefail
cd "$(dirname "$0")"

scenario=
plc=0
headless=0
idle=6
host_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario) scenario=${2:?--scenario needs a file}; shift 2 ;;
    --scenario=*) scenario=${1#*=}; shift ;;
    --headless) headless=1; shift ;;
    --plc) plc=1; shift ;;
    --server) shift; exec scripts/run-server.sh "$@" ;;  # two workstations on a PostgreSQL server
    --idle) idle=${2:?--idle needs a number of seconds}; shift 2 ;;
    --idle=*) idle=${1#*=}; shift ;;
    -h|--help)
      sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
      exit 0 ;;
    *) host_args+=("$1"); shift ;;
  esac
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi
if [ -z "$scenario" ]; then
  if [ "$plc" = 1 ]; then scenario=simulators/scenarios/plc-demo.txt; else scenario=simulators/scenarios/demo.txt; fi
fi
line=1
if [ "$plc" = 1 ]; then line=2; fi
if [ ! -r "$scenario" ]; then
  echo "run.sh: scenario file not found: $scenario" >&2
  exit 2
fi

scripts/build.sh
bin=${BUILD_DIR:-build}/bin
var=$PWD/var
mkdir -p "$var"

# A fresh demo plant, with this machine's workstation (the name the module keys its devices by).
rm -f "$var/plant.db" "$var/plant.db-wal" "$var/plant.db-shm"
station=$("$bin/kavro-host" --workstation-name)
"$bin/plantdb" create "$var/plant.db" --demo --workstation "$station" >/dev/null
# The workstation's scale and reader are the simulator's pseudo-terminals, reached through links in var/.
"$bin/plantdb" sql "$var/plant.db" \
  "update kavro_pcp.parametro_balanca set porta = :scale, porta_leitor = :reader where estacao = :station" \
  scale="'$var/scale'" reader="'$var/reader'" station="'$station'" >/dev/null
"$bin/plantdb" sql "$var/plant.db" \
  "update kavro_pcp.parametro_balanca_item set porta = :scale where id_parametro_balanca in
     (select id_parametro_balanca from kavro_pcp.parametro_balanca where estacao = :station)" \
  scale="'$var/scale'" station="'$station'" >/dev/null
echo "Demo plant database: var/plant.db (workstation $station: scale var/scale, reader var/reader)"

# The label printer: the printer simulator on a free port, one file per label in var/labels/ (emptied
# here), and the workstation's first printer port pointed at it.
labels=$var/labels
rm -rf "$labels"
mkdir -p "$labels"
printer_log=$var/printer-sim.log
printer_pid=
cups_dir=
stop_printer() {
  if [ -n "$cups_dir" ]; then scripts/cups-local.sh stop "$cups_dir" || true; cups_dir=; fi
  if [ -n "$printer_pid" ]; then
    if kill -0 "$printer_pid" 2>/dev/null; then kill "$printer_pid" 2>/dev/null || true; fi
    wait "$printer_pid" 2>/dev/null || true
    printer_pid=
  fi
}
trap stop_printer EXIT
if [ -x "$bin/kv-printer-sim" ]; then
  "$bin/kv-printer-sim" --port 0 --dir "$labels" >"$printer_log" 2>&1 &
  printer_pid=$!
  # With --port 0 its first line says the port it took.
  port=
  for _ in $(seq 100); do
    if [ -s "$printer_log" ] && [ "$(wc -l <"$printer_log")" -ge 1 ]; then
      port=$(head -n 1 "$printer_log" | grep -oE '[0-9]{2,5}' | tail -n 1 || true)
      break
    fi
    if ! kill -0 "$printer_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "run.sh: the printer simulator did not start (log: var/printer-sim.log):" >&2
    cat "$printer_log" >&2
    exit 1
  fi
  "$bin/plantdb" sql "$var/plant.db" \
    "update kavro_pcp.parametro_balanca set porta_impressora_1 = :printer where estacao = :station" \
    printer="'tcp://127.0.0.1:$port'" station="'$station'" >/dev/null
  echo "Label printer: printer simulator on tcp://127.0.0.1:$port, a file per label in var/labels/ (log: var/printer-sim.log)"
  # Line 1's error labels use a record layout, which goes through the print spooler to the default
  # printer: a print service of the demo's own, whose default queue is the same printer simulator.
  if sock=$(scripts/cups-local.sh start "$var/cups" "socket://127.0.0.1:$port" 2>"$var/cups-local.log"); then
    export CUPS_SERVER=$sock
    cups_dir=$var/cups
    echo "Print spooler: a CUPS scheduler of the demo's own (var/cups/), default queue \"etiquetas\" at the printer simulator"
  else
    echo "Warning: the demo's print spooler did not start (var/cups-local.log); error labels of refused boxes will not print." >&2
  fi
else
  echo "Warning: kv-printer-sim is not built; the labels go to the workstation's printer file." >&2
fi

boxes=$(grep -cvE '^[[:space:]]*(#|$)' "$scenario" || true)
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    if kill -0 "$sim_pid" 2>/dev/null; then kill "$sim_pid" 2>/dev/null || true; fi
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap 'stop_sim; stop_printer' EXIT
if [ "$plc" = 1 ]; then
  # The conveyor's PLC: an OPC UA server on a free port of this machine, a box every 1.5 s while the
  # workstation signals that it is ready. The workstation's settings name the server "Tarvo.Esteira.1";
  # var/OPCUA.INI says where it is and in which namespace its items are.
  sim_log=$var/plc-sim.log
  npm_opcua=${BUILD_DIR:-build}/npm-opcua
  node simulators/plc-opcua/kv-plc-opcua.js --modules "$npm_opcua" --port 0 --intervalo 1500 \
    --pki "$var/plc-pki" "$scenario" >"$sim_log" 2>"$var/plc-sim.err" &
  sim_pid=$!
  endpoint=
  for _ in $(seq 300); do
    endpoint=$(sed -n 's/^PRONTO \([^ ]*\) \(.*\)$/\1 \2/p' "$sim_log" | head -n 1)
    if [ -n "$endpoint" ]; then break; fi
    if ! kill -0 "$sim_pid" 2>/dev/null; then cat "$var/plc-sim.err" >&2; exit 1; fi
    sleep 0.1
  done
  if [ -z "$endpoint" ]; then
    echo "run.sh: the PLC simulator did not start (var/plc-sim.err)" >&2
    exit 1
  fi
  url=${endpoint%% *}
  namespace=${endpoint#* }
  server=$("$bin/plantdb" sql "$var/plant.db" \
    "select plc_tag_server from kavro_pcp.parametro_balanca where estacao = :station" station="'$station'" \
    2>/dev/null | sed -n 3p | sed 's/[[:space:]]*$//')
  printf '; The demo PLC: the OPC UA server that run.sh started.\n[%s]\nEndereco=%s\nNamespace=%s\nTempoLimiteMs=3000\n' \
    "${server:-Tarvo.Esteira.1}" "$url" "$namespace" >"$var/OPCUA.INI"
  export KV_OPCUA_INI=$var/OPCUA.INI
  echo "Conveyor PLC: OPC UA server $url (items in namespace $namespace), known as \"${server:-Tarvo.Esteira.1}\" (var/OPCUA.INI); log in var/plc-sim.log"
  echo "PLC scenario: $scenario ($boxes boxes)"
else
  # The line: a box every few seconds. Each box stays on the scale longer than line 1's weighing window
  # (3 s), so the weight the workstation takes is the box's own.
  for link in "$var/scale" "$var/reader"; do [ -L "$link" ] && rm -f "$link"; done
  sim_log=$var/line-sim.log
  "$bin/kv-line-sim" "$scenario" --scale-link "$var/scale" --reader-link "$var/reader" \
    --settle 400 --pause 3500 >"$sim_log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    if [ -e "$var/scale" ] && [ -e "$var/reader" ]; then break; fi
    if ! kill -0 "$sim_pid" 2>/dev/null; then cat "$sim_log" >&2; exit 1; fi
    sleep 0.1
  done
  echo "Simulated line: $scenario ($boxes boxes), log in var/line-sim.log"
fi

status=0
if [ "$headless" = 1 ]; then
  echo "No display: the line runs headless (Qt offscreen) and stops $idle s after the last box."
  QT_QPA_PLATFORM=offscreen "$bin/kavro-host" --database "$var/plant.db" --auto-start --line "$line" \
    --stop-after-idle "$idle" "${host_args[@]}" || status=$?
  if [ "$plc" = 1 ]; then
    if ! grep -q '^FIM' "$sim_log"; then
      echo "Warning: the PLC had not published its whole scenario when the run stopped." >&2
    fi
  elif kill -0 "$sim_pid" 2>/dev/null; then
    echo "Warning: the simulated line had not finished its scenario when the run stopped." >&2
  fi
elif [ "$plc" = 1 ]; then
  echo "Production window: choose line 2 (LINHA 2 - EMBALAGEM AUTOMÁTICA TARVO) and press Iniciar or F10."
  "$bin/kavro-host" --database "$var/plant.db" --modal "${host_args[@]}" || status=$?
else
  echo "Production window: choose line 1 (already selected) and press Iniciar or F10."
  "$bin/kavro-host" --database "$var/plant.db" --modal "${host_args[@]}" || status=$?
fi

# The labels the printer received (none while the line prints no label), and their pictures when the
# offline ZPL renderer is installed (scripts/setup-zpl.sh), at the workstation's printer resolution.
if [ -n "$printer_pid" ]; then
  stop_printer
  mapfile -t label_files < <(find "$labels" -maxdepth 1 -type f ! -name '*.png' | sort)
  echo "Etiquetas impressas: ${#label_files[@]} (arquivos em var/labels/)"
  npm_dir=${BUILD_DIR:-build}/npm
  if ((${#label_files[@]})) && command -v node >/dev/null && [ -d "$npm_dir/node_modules/zpl-renderer-js" ]; then
    code=$("$bin/plantdb" sql "$var/plant.db" \
      "select resolucao_impressora_zebra from kavro_pcp.parametro_balanca where estacao = :station" \
      station="'$station'" 2>/dev/null | sed -n 3p | tr -d '[:space:]' || true)
    case "$code" in 2) dpi=300 ;; 3) dpi=600 ;; *) dpi=203 ;; esac
    if node scripts/zpl-to-png.js --modules "$npm_dir" --dpi "$dpi" "${label_files[@]}" >/dev/null; then
      echo "Imagens das etiquetas ($dpi dpi): var/labels/*.png"
    else
      echo "Warning: the labels could not all be rendered to pictures." >&2
    fi
  fi
fi
exit "$status"
