#!/usr/bin/env bash
# The plant of two workstations on a PostgreSQL server (./run.sh --server): a local cluster of the
# project's own (var/pg/, loopback, port 54329 or $KV_PG_PORT, created when missing), the demo plant on it
# (database "planta", made anew by the cluster's administrator login kavro), and two workstations of line 1
# running at once, each under its own operator's login (operador1, operador2: granted the application role,
# and given line 1 and the demo company), each with its simulated scale and reader (var/server/estacao1|2/)
# and the same label printer simulator. With a display, each workstation opens its production window
# (choose LINHA 1 and press Iniciar in both; close both windows to end); without one, or with --headless,
# both run headless and stop after --idle seconds without a box (a picture of each window in
# var/server/estacao1|2/janela.png). At the end each headless report is shown, then what the server holds
# of the run. The cluster keeps running (scripts/pg-local.sh stop var/pg).
#
#   ./run.sh --server [--headless] [--idle SECONDS] [--keep-server-running|--stop-server]
set -euo pipefail
cd "$(dirname "$0")/.."

idle=8
stop_server=0
headless=0
while [ $# -gt 0 ]; do
  case "$1" in
    --idle) idle=${2:?--idle needs a number of seconds}; shift 2 ;;
    --idle=*) idle=${1#*=}; shift ;;
    --headless) headless=1; shift ;;
    --stop-server) stop_server=1; shift ;;
    --keep-server-running) stop_server=0; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh --server: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi

scripts/build.sh
bin=${BUILD_DIR:-build}/bin
var=$PWD/var
port=${KV_PG_PORT:-54329}
mkdir -p "$var"

# The server and the plant's database on it.
scripts/pg-local.sh start "$var/pg" "$port"
admin="host=127.0.0.1 port=$port dbname=postgres user=kavro"
psql -q -X "$admin" -c "DROP DATABASE IF EXISTS planta WITH (FORCE)" -c "CREATE DATABASE planta" >/dev/null
plant="host=127.0.0.1 port=$port dbname=planta user=kavro"
echo "Database server: PostgreSQL on 127.0.0.1:$port (cluster in var/pg/), plant database \"$plant\""

work=$var/server
rm -rf "$work"
mkdir -p "$work/labels"
pids=()
cleanup() {
  for p in "${pids[@]}"; do
    if kill -0 "$p" 2>/dev/null; then kill "$p" 2>/dev/null || true; fi
    wait "$p" 2>/dev/null || true
  done
  if [ -n "${CUPS_SERVER:-}" ]; then scripts/cups-local.sh stop "$work/cups" || true; fi
  if [ "$stop_server" = 1 ]; then scripts/pg-local.sh stop "$var/pg"; fi
}
trap cleanup EXIT

# The label printer simulator, shared by both workstations.
"$bin/kv-printer-sim" --port 0 --dir "$work/labels" >"$work/printer-sim.log" 2>&1 &
pids+=($!)
printer=
for _ in $(seq 100); do
  if [ -s "$work/printer-sim.log" ]; then printer=$(head -n 1 "$work/printer-sim.log" | grep -oE '[0-9]{2,5}' | tail -n 1 || true); break; fi
  sleep 0.1
done
[ -n "$printer" ] || { echo "run.sh --server: the printer simulator did not start" >&2; cat "$work/printer-sim.log" >&2; exit 1; }
# The error labels of refused boxes go through the print spooler: a scheduler of the run's own whose
# default queue is the same printer simulator.
if sock=$(scripts/cups-local.sh start "$work/cups" "socket://127.0.0.1:$printer" 2>"$work/cups-local.log"); then
  export CUPS_SERVER=$sock
else
  echo "Warning: the print spooler did not start (var/server/cups-local.log); error labels will not print." >&2
fi

scenarios=(simulators/scenarios/demo.txt simulators/scenarios/estacao2.txt)
for i in 1 2; do
  station="ESTACAO-$i"
  dir=$work/estacao$i
  mkdir -p "$dir"
  "$bin/plantdb" create "$plant" --demo --workstation "$station" >/dev/null
  # The workstation's operator: a login of its own with the plant's rights, line 1 and the demo company.
  "$bin/plantdb" grant "$plant" "operador$i" >/dev/null
  "$bin/plantdb" sql "$plant" \
    "insert into kavro_pcp.usuario_linha_producao (id_linha_producao, usuario) values (1, :u)" u="'OPERADOR$i'" >/dev/null
  "$bin/plantdb" sql "$plant" \
    "insert into kavro.empresa_usuario (usuario, codigo_empresa) values (:u, 1)" u="'OPERADOR$i'" >/dev/null
  "$bin/plantdb" sql "$plant" \
    "update kavro_pcp.parametro_balanca set porta = :scale, porta_leitor = :reader, porta_impressora_1 = :printer
      where estacao = :station" \
    scale="'$dir/scale'" reader="'$dir/reader'" printer="'tcp://127.0.0.1:$printer'" station="'$station'" >/dev/null
  "$bin/plantdb" sql "$plant" \
    "update kavro_pcp.parametro_balanca_item set porta = :scale where id_parametro_balanca in
       (select id_parametro_balanca from kavro_pcp.parametro_balanca where estacao = :station)" \
    scale="'$dir/scale'" station="'$station'" >/dev/null
  "$bin/kv-line-sim" "${scenarios[$((i - 1))]}" --scale-link "$dir/scale" --reader-link "$dir/reader" \
    --settle 400 --pause 3500 >"$dir/line-sim.log" 2>&1 &
  pids+=($!)
done
for i in 1 2; do
  for _ in $(seq 100); do
    [ -e "$work/estacao$i/scale" ] && [ -e "$work/estacao$i/reader" ] && break
    sleep 0.1
  done
done
echo "Two workstations of line 1: ESTACAO-1 (${scenarios[0]}) and ESTACAO-2 (${scenarios[1]}), labels in var/server/labels/"
if [ "$headless" = 1 ]; then
  echo "Both run headless (Qt offscreen) and stop $idle s after their last box."
else
  echo "Two production windows open, one per workstation: choose LINHA 1 and press Iniciar in each; close both to end."
fi

# The two workstations at once, each with its own connection to the server under its operator's login.
host_pids=()
for i in 1 2; do
  login="host=127.0.0.1 port=$port dbname=planta user=operador$i"
  if [ "$headless" = 1 ]; then
    ClientName="ESTACAO-$i" QT_QPA_PLATFORM=offscreen "$bin/kavro-host" --database "$login" --auto-start --line 1 \
      --stop-after-idle "$idle" --screenshot "$work/estacao$i/janela.png" >"$work/estacao$i/host.log" 2>&1 &
  else
    ClientName="ESTACAO-$i" "$bin/kavro-host" --database "$login" --modal >"$work/estacao$i/host.log" 2>&1 &
  fi
  host_pids+=($!)
done
status=0
for i in 1 2; do
  wait "${host_pids[$((i - 1))]}" || status=$?
done

for i in 1 2; do
  echo
  echo "=== ESTACAO-$i ==="
  cat "$work/estacao$i/host.log"
done
echo
echo "=== The server after both runs ==="
"$bin/plantdb" sql "$plant" \
  "select nome_terminal estacao, usuario_criacao usuario, count(*) lotes from kavro_pcp.lote_entrada
    group by nome_terminal, usuario_criacao order by 1"
"$bin/plantdb" sql "$plant" \
  "select nvl(substr(mensagem_erro, 1, 10), '-') resultado, count(*) eventos from kavro_pcp.producao_automatica
    group by nvl(substr(mensagem_erro, 1, 10), '-') order by 1"
echo "Pre-labels read more than once (at the same moment on both workstations, or again on one):"
"$bin/plantdb" sql "$plant" \
  "select pa.id_pre_etiqueta pre_etiqueta, nvl(max(le.nome_terminal), '-') lote_na_estacao,
          sum(case when substr(pa.mensagem_erro, 1, 10) = 'ERROR_0005' then 1 else 0 end) recusas_error_0005,
          count(*) leituras
     from kavro_pcp.producao_automatica pa
     left join kavro_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada
    where pa.id_pre_etiqueta in (select id_pre_etiqueta from kavro_pcp.producao_automatica
                                  group by id_pre_etiqueta having count(*) > 1)
    group by pa.id_pre_etiqueta order by 1"
# A box lot belongs to a pre-label through the event that registered it.
dup=$("$bin/plantdb" sql "$plant" \
  "select count(*) from (select id_pre_etiqueta from kavro_pcp.producao_automatica
    where id_lote_entrada is not null group by id_pre_etiqueta having count(*) > 1) x" | sed -n 3p | tr -d '[:space:]')
if [ "$dup" = 0 ]; then
  echo "No pre-label has two box lots."
else
  echo "ERROR: $dup pre-labels have more than one box lot." >&2
  status=1
fi
exit "$status"
