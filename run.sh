#!/usr/bin/env bash
# The main job: builds what is missing, creates a fresh demo plant database, starts the simulated packing
# line (scale and barcode reader on pseudo-terminals, replaying a scenario) and the label printer simulator
# (one file per label in var/labels/), and opens the production window on line 1; press Iniciar (or F10)
# and the boxes come. With no display the same line runs headless: the process starts by itself, the
# scenario runs to its end, and the day's events, a summary and the labels printed are reported.
# With --plc the line is line 2 instead, the conveyor whose PLC publishes each box over OPC UA: the PLC
# simulator (a real OPC UA server) plays simulators/scenarios/plc-demo.txt and the module reaches it through
# our OPC UA client library, by the server name the workstation's settings give (var/OPCUA.INI).
# With --server the plant is on a PostgreSQL server instead, with a workstation of line 1 and one of line 2
# at once, or, with --corrida, two of line 1 (scripts/run-server.sh).
#
# Every option is checked before anything starts. What has a length limit lives in a short private folder
# under /tmp whatever the checkout's path: the links to the simulated devices (stored in the workstation's
# port settings, 60 characters) and the spooler's socket (a unix socket address holds 107 bytes). Every
# process the run started is stopped, and that folder removed, on every way out: the end, an error, Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  cat <<'EOF'
Uso: ./run.sh [--plc] [--scenario ARQUIVO] [--headless] [--idle SEGUNDOS] [opções do kavro-host]
     ./run.sh --server [--corrida] [--headless] [--idle SEGUNDOS] [--keep-server-running|--stop-server]

Compila o que falta, cria a planta de demonstração (var/plant.db), inicia a linha simulada (balança e
leitor de código de barras, ou, com --plc, o CLP da esteira por OPC UA) e o simulador de impressora de
etiquetas (um arquivo por etiqueta em var/labels/), e abre a janela de produção. Sem tela (ou com
--headless) a linha roda sozinha até o fim do cenário e mostra os eventos do dia e um resumo.

Opções:
  --plc                 a linha 2, do CLP da esteira por OPC UA, em vez da linha 1 (leitor e balança)
  --scenario ARQUIVO    outro cenário (padrão: simulators/scenarios/demo.txt; com --plc, plc-demo.txt)
  --headless            roda sem janela visível mesmo com tela
  --idle SEGUNDOS       sem tela: para após tantos segundos sem caixa (padrão 6; no mínimo 5, ou 3 com
                        --plc, pois as caixas chegam a cada 4 s, ou 1,5 s no CLP)
  --server              a linha 1 (leitor e balança) e a linha 2 (CLP) ao mesmo tempo num servidor
                        PostgreSQL, cada uma na sua estação; com --corrida, duas estações da linha 1
                        disputando as mesmas pré-etiquetas (scripts/run-server.sh --help)
  -h, --help            mostra esta ajuda
  outras opções         passadas ao kavro-host (build/bin/kavro-host --help), por exemplo
                        --screenshot ARQUIVO.png
EOF
}

# The message of a refused option, then the usage, on the error output.
refuse() {
  echo "run.sh: $1" >&2
  echo >&2
  usage >&2
  exit 2
}

# --server hands every other option to the server's script, which checks them itself.
for a in "$@"; do
  if [ "$a" = --server ]; then
    args=()
    for b in "$@"; do [ "$b" = --server ] || args+=("$b"); done
    exec scripts/run-server.sh "${args[@]}"
  fi
done

scenario=
plc=0
headless=0
idle=6
idle_given=0
host_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario)
      [ $# -ge 2 ] && [ -n "$2" ] && [ "${2#--}" = "$2" ] || refuse "--scenario pede um arquivo de cenário."
      scenario=$2; shift 2 ;;
    --scenario=*) scenario=${1#*=}; [ -n "$scenario" ] || refuse "--scenario pede um arquivo de cenário."; shift ;;
    --headless) headless=1; shift ;;
    --plc) plc=1; shift ;;
    --idle)
      [ $# -ge 2 ] || refuse "--idle pede um número de segundos."
      idle=$2; idle_given=1; shift 2 ;;
    --idle=*) idle=${1#*=}; idle_given=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) host_args+=("$1"); shift ;;
  esac
done
if [ -z "$scenario" ]; then
  if [ "$plc" = 1 ]; then scenario=simulators/scenarios/plc-demo.txt; else scenario=simulators/scenarios/demo.txt; fi
fi
[ -f "$scenario" ] && [ -r "$scenario" ] || refuse "arquivo de cenário não encontrado: $scenario"
if ! [[ "$idle" =~ ^[0-9]+([.,][0-9]+)?$ ]]; then
  refuse "valor inválido para --idle: \"$idle\" (esperado um número de segundos, por exemplo 6 ou 7,5)."
fi
# A box comes about every 4 s on line 1 (1.5 s on the PLC line): a shorter wait would end the run after
# its first box, as if the scenario were over.
min_idle=5
if [ "$plc" = 1 ]; then min_idle=3; fi
idle_int=${idle%%[.,]*}
if [ "$idle_int" -lt "$min_idle" ]; then
  refuse "--idle $idle é menor que o intervalo entre as caixas desta linha: a execução pararia depois da primeira caixa. Use $min_idle ou mais."
fi
if [ "$idle_given" = 1 ] && [ "$headless" = 0 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  echo "run.sh: aviso: --idle vale só sem tela (ou com --headless); com a janela, o operador para a linha." >&2
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi
line=1
if [ "$plc" = 1 ]; then line=2; fi

scripts/build.sh
bin=${BUILD_DIR:-build}/bin
# The options meant for the host, checked by the host itself before anything starts.
if ! check=$("$bin/kavro-host" "${host_args[@]}" --workstation-name 2>&1 >/dev/null); then
  refuse "opção do kavro-host recusada: ${check#kavro-host: }"
fi

var=$PWD/var
mkdir -p "$var"
run_dir=
printer_pid=
cups_dir=
sim_pid=
host_pid=
# Stops a process the run started: politely, then for good after 10 s.
stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}
stop_printer() {
  if [ -n "$cups_dir" ]; then scripts/cups-local.sh stop "$cups_dir" || true; cups_dir=; fi
  stop_pid "$printer_pid"
  printer_pid=
}
cleanup() {
  stop_pid "$host_pid"
  host_pid=
  stop_pid "$sim_pid"
  sim_pid=
  stop_printer
  if [ -n "$run_dir" ]; then rm -rf "$run_dir"; run_dir=; fi
}
trap cleanup EXIT
trap 'echo "run.sh: interrompido." >&2; exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
run_dir=$(mktemp -d /tmp/kv-run.XXXXXX)
# Qt wants a private runtime folder; without one it says so on every start.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then export XDG_RUNTIME_DIR=$run_dir; fi

# A fresh demo plant, with this machine's workstation (the name the module keys its devices by).
rm -f "$var/plant.db" "$var/plant.db-wal" "$var/plant.db-shm"
station=$("$bin/kavro-host" --workstation-name)
"$bin/plantdb" create "$var/plant.db" --demo --workstation "$station" >/dev/null
scale=$run_dir/balanca
reader=$run_dir/leitor
# The workstation's scale and reader are the simulator's pseudo-terminals, reached through links in the
# run's private folder.
if ! err=$("$bin/plantdb" sql "$var/plant.db" \
  "update kavro_pcp.parametro_balanca set porta = :scale, porta_leitor = :reader where estacao = :station" \
  scale="'$scale'" reader="'$reader'" station="'$station'" 2>&1 >/dev/null) ||
  ! err=$("$bin/plantdb" sql "$var/plant.db" \
    "update kavro_pcp.parametro_balanca_item set porta = :scale where id_parametro_balanca in
       (select id_parametro_balanca from kavro_pcp.parametro_balanca where estacao = :station)" \
    scale="'$scale'" station="'$station'" 2>&1 >/dev/null); then
  echo "run.sh: as portas da balança e do leitor não puderam ser gravadas nos parâmetros da estação $station:" >&2
  echo "$err" >&2
  exit 1
fi
echo "Banco da planta de demonstração: var/plant.db (estação $station: balança $scale, leitor $reader)"

# The label printer: the printer simulator on a free port, one file per label in var/labels/ (emptied
# here), and the workstation's first printer port pointed at it.
labels=$var/labels
rm -rf "$labels"
mkdir -p "$labels"
printer_log=$var/printer-sim.log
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
    echo "run.sh: o simulador de impressora não iniciou (log: var/printer-sim.log):" >&2
    cat "$printer_log" >&2
    exit 1
  fi
  "$bin/plantdb" sql "$var/plant.db" \
    "update kavro_pcp.parametro_balanca set porta_impressora_1 = :printer where estacao = :station" \
    printer="'tcp://127.0.0.1:$port'" station="'$station'" >/dev/null
  echo "Impressora de etiquetas: simulador de impressora em tcp://127.0.0.1:$port, um arquivo por etiqueta em var/labels/ (log: var/printer-sim.log)"
  # Line 1's error labels use a record layout, which goes through the print spooler to the default
  # printer: a print service of the demo's own, whose default queue is the same printer simulator.
  cups_dir=$var/cups
  if sock=$(scripts/cups-local.sh start "$cups_dir" "socket://127.0.0.1:$port" 2>"$var/cups-local.log"); then
    export CUPS_SERVER=$sock
    echo "Spooler de impressão: um escalonador CUPS da própria demonstração (var/cups/), fila padrão \"etiquetas\" no simulador de impressora"
  else
    echo "Aviso: o spooler de impressão da demonstração não iniciou (var/cups-local.log); as etiquetas de erro das caixas recusadas não serão impressas." >&2
  fi
else
  echo "Aviso: o kv-printer-sim não foi compilado; as etiquetas vão para o arquivo de impressora da estação." >&2
fi

boxes=$(grep -cvE '^[[:space:]]*(#|$)' "$scenario" || true)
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
    if ! kill -0 "$sim_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$endpoint" ]; then
    echo "run.sh: o simulador do CLP não iniciou (var/plc-sim.err):" >&2
    cat "$var/plc-sim.err" >&2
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
  echo "CLP da esteira: servidor OPC UA $url (itens no namespace $namespace), conhecido como \"${server:-Tarvo.Esteira.1}\" (var/OPCUA.INI); log em var/plc-sim.log"
  echo "Cenário do CLP: $scenario ($boxes caixas)"
else
  # The line: a box every few seconds. Each box stays on the scale longer than line 1's weighing window
  # (3 s), so the weight the workstation takes is the box's own.
  sim_log=$var/line-sim.log
  "$bin/kv-line-sim" "$scenario" --scale-link "$scale" --reader-link "$reader" \
    --settle 400 --pause 3500 >"$sim_log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    if [ -e "$scale" ] && [ -e "$reader" ]; then break; fi
    if ! kill -0 "$sim_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if ! [ -e "$scale" ] || ! [ -e "$reader" ]; then
    echo "run.sh: o simulador da linha não iniciou (var/line-sim.log):" >&2
    cat "$sim_log" >&2
    exit 1
  fi
  echo "Linha simulada: $scenario ($boxes caixas), log em var/line-sim.log"
fi

# The host runs in the background so that a signal reaches this script at once; the clean-up stops it.
status=0
if [ "$headless" = 1 ]; then
  echo "Sem tela: a linha roda sem janela visível (Qt offscreen) e para $idle s após a última caixa."
  QT_QPA_PLATFORM=offscreen "$bin/kavro-host" --database "$var/plant.db" --auto-start --line "$line" \
    --stop-after-idle "$idle" "${host_args[@]}" &
elif [ "$plc" = 1 ]; then
  echo "Janela de produção: escolha a linha 2 (LINHA 2 - EMBALAGEM AUTOMÁTICA TARVO) e pressione Iniciar ou F10."
  "$bin/kavro-host" --database "$var/plant.db" --modal "${host_args[@]}" &
else
  echo "Janela de produção: a linha 1 já vem escolhida; pressione Iniciar ou F10."
  "$bin/kavro-host" --database "$var/plant.db" --modal "${host_args[@]}" &
fi
host_pid=$!
wait "$host_pid" || status=$?
host_pid=
if [ "$headless" = 1 ]; then
  if [ "$plc" = 1 ]; then
    if ! grep -q '^FIM' "$sim_log"; then
      echo "Aviso: o CLP não tinha publicado todo o cenário quando a execução parou." >&2
    fi
  elif kill -0 "$sim_pid" 2>/dev/null; then
    echo "Aviso: a linha simulada não tinha terminado o cenário quando a execução parou." >&2
  fi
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
      echo "Aviso: nem todas as etiquetas puderam ser convertidas em imagens." >&2
    fi
  fi
fi
exit "$status"
