#!/usr/bin/env bash
# The plant of two workstations on a PostgreSQL server (./run.sh --server): a local cluster of the
# project's own (var/pg/, loopback, port 54329 or $KV_PG_PORT, created when missing), the demo plant on it
# (database "planta", made anew by the cluster's administrator login kavro), and two workstations of line 1
# running at once, each under its own operator's login (operador1, operador2: granted the application role,
# and given line 1 and the demo company), each with its simulated scale and reader and the same label
# printer simulator. With a display, each workstation opens its production window (choose LINHA 1 and
# press Iniciar in both; close both windows to end); without one, or with --headless, both run headless
# and stop after --idle seconds without a box (a picture of each window in var/server/estacao1|2/janela.png).
# At the end each headless report is shown, then what the server holds of the run.
#
# Every option is checked before anything starts. The links to the simulated devices (stored in the
# workstations' port settings, 60 characters) and the spooler's socket live in a short private folder under
# /tmp whatever the checkout's path. Every process the run started is stopped on every way out, and so is
# the cluster when this run started it (unless --keep-server-running): a failed run leaves nothing behind.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
Uso: ./run.sh --server [--headless] [--idle SEGUNDOS] [--keep-server-running|--stop-server]

Duas estações da linha 1 ao mesmo tempo numa planta num servidor PostgreSQL local (var/pg/, porta 54329
ou a de $KV_PG_PORT), cada uma com o login do seu operador, a sua balança e o seu leitor simulados; as
etiquetas em var/server/labels/. No fim, o relatório de cada estação e o que o servidor guardou.

Opções:
  --headless              roda sem janelas visíveis mesmo com tela
  --idle SEGUNDOS         sem tela: cada estação para após tantos segundos sem caixa (padrão 8, mínimo 5)
  --keep-server-running   deixa o servidor rodando no fim, para consultar a planta
                          (build/bin/plantdb sql "host=127.0.0.1 port=54329 dbname=planta user=kavro" ...;
                          pare-o com scripts/pg-local.sh stop var/pg)
  --stop-server           para o servidor no fim mesmo se ele já estava rodando antes
                          (padrão: para o servidor quando esta execução o iniciou)
  -h, --help              mostra esta ajuda
EOF
}

refuse() {
  echo "run.sh --server: $1" >&2
  echo >&2
  usage >&2
  exit 2
}

idle=8
server_end=started  # started: stop it when this run started it; keep; stop
headless=0
while [ $# -gt 0 ]; do
  case "$1" in
    --idle)
      [ $# -ge 2 ] || refuse "--idle pede um número de segundos."
      idle=$2; shift 2 ;;
    --idle=*) idle=${1#*=}; shift ;;
    --headless) headless=1; shift ;;
    --stop-server) server_end=stop; shift ;;
    --keep-server-running) server_end=keep; shift ;;
    -h|--help) usage; exit 0 ;;
    *) refuse "opção desconhecida: $1" ;;
  esac
done
if ! [[ "$idle" =~ ^[0-9]+([.,][0-9]+)?$ ]]; then
  refuse "valor inválido para --idle: \"$idle\" (esperado um número de segundos, por exemplo 8 ou 7,5)."
fi
# A box comes about every 4 s: a shorter wait would end a workstation after its first box.
if [ "${idle%%[.,]*}" -lt 5 ]; then
  refuse "--idle $idle é menor que o intervalo entre as caixas: cada estação pararia depois da primeira caixa. Use 5 ou mais."
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi

scripts/build.sh
bin=${BUILD_DIR:-build}/bin
var=$PWD/var
port=${KV_PG_PORT:-54329}
mkdir -p "$var"
work=$var/server

pids=()
run_dir=
started_server=0
# Stops a process the run started: politely, then for good after 10 s.
stop_pid() {
  local pid=$1
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  local p
  for p in "${pids[@]}"; do stop_pid "$p"; done
  pids=()
  if [ -n "${CUPS_SERVER:-}" ]; then scripts/cups-local.sh stop "$work/cups" || true; fi
  if [ -n "$run_dir" ]; then rm -rf "$run_dir"; run_dir=; fi
  if [ "$server_end" = stop ] || { [ "$server_end" = started ] && [ "$started_server" = 1 ]; }; then
    if scripts/pg-local.sh status "$var/pg" >/dev/null 2>&1; then
      scripts/pg-local.sh stop "$var/pg"
      echo "Servidor de banco de dados parado (scripts/pg-local.sh start var/pg $port o inicia de novo)."
    fi
  elif [ "$server_end" = keep ]; then
    echo "O servidor de banco de dados continua rodando (pare-o com: scripts/pg-local.sh stop var/pg)."
  fi
}
trap cleanup EXIT
trap 'echo "run.sh --server: interrompido." >&2; exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The server and the plant's database on it.
if ! scripts/pg-local.sh status "$var/pg" >/dev/null 2>&1; then started_server=1; fi
if ! scripts/pg-local.sh start "$var/pg" "$port"; then
  echo "run.sh --server: o servidor PostgreSQL não iniciou (log: var/pg/server.log)." >&2
  exit 1
fi
admin="host=127.0.0.1 port=$port dbname=postgres user=kavro"
PGOPTIONS="-c client_min_messages=warning" psql -q -X "$admin" -c "DROP DATABASE IF EXISTS planta WITH (FORCE)" -c "CREATE DATABASE planta" >/dev/null
plant="host=127.0.0.1 port=$port dbname=planta user=kavro"
echo "Servidor de banco de dados: PostgreSQL em 127.0.0.1:$port (cluster em var/pg/), banco da planta \"$plant\""

rm -rf "$work"
mkdir -p "$work/labels"
run_dir=$(mktemp -d /tmp/kv-run.XXXXXX)
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then export XDG_RUNTIME_DIR=$run_dir; fi

# The label printer simulator, shared by both workstations.
"$bin/kv-printer-sim" --port 0 --dir "$work/labels" >"$work/printer-sim.log" 2>&1 &
pids+=($!)
printer=
for _ in $(seq 100); do
  if [ -s "$work/printer-sim.log" ]; then printer=$(head -n 1 "$work/printer-sim.log" | grep -oE '[0-9]{2,5}' | tail -n 1 || true); break; fi
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
[ -n "$printer" ] || { echo "run.sh --server: o simulador de impressora não iniciou:" >&2; cat "$work/printer-sim.log" >&2; exit 1; }
# The error labels of refused boxes go through the print spooler: a scheduler of the run's own whose
# default queue is the same printer simulator.
if sock=$(scripts/cups-local.sh start "$work/cups" "socket://127.0.0.1:$printer" 2>"$work/cups-local.log"); then
  export CUPS_SERVER=$sock
else
  echo "Aviso: o spooler de impressão não iniciou (var/server/cups-local.log); as etiquetas de erro não serão impressas." >&2
fi

scenarios=(simulators/scenarios/demo.txt simulators/scenarios/estacao2.txt)
for i in 1 2; do
  station="ESTACAO-$i"
  dir=$work/estacao$i
  links=$run_dir/estacao$i  # the workstation's scale and reader links: short, whatever the checkout's path
  mkdir -p "$dir" "$links"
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
    scale="'$links/balanca'" reader="'$links/leitor'" printer="'tcp://127.0.0.1:$printer'" station="'$station'" >/dev/null
  "$bin/plantdb" sql "$plant" \
    "update kavro_pcp.parametro_balanca_item set porta = :scale where id_parametro_balanca in
       (select id_parametro_balanca from kavro_pcp.parametro_balanca where estacao = :station)" \
    scale="'$links/balanca'" station="'$station'" >/dev/null
  "$bin/kv-line-sim" "${scenarios[$((i - 1))]}" --scale-link "$links/balanca" --reader-link "$links/leitor" \
    --settle 400 --pause 3500 >"$dir/line-sim.log" 2>&1 &
  pids+=($!)
done
for i in 1 2; do
  for _ in $(seq 100); do
    [ -e "$run_dir/estacao$i/balanca" ] && [ -e "$run_dir/estacao$i/leitor" ] && break
    sleep 0.1
  done
  if ! [ -e "$run_dir/estacao$i/balanca" ] || ! [ -e "$run_dir/estacao$i/leitor" ]; then
    echo "run.sh --server: o simulador da linha da ESTACAO-$i não iniciou (var/server/estacao$i/line-sim.log):" >&2
    cat "$work/estacao$i/line-sim.log" >&2
    exit 1
  fi
done
echo "Duas estações da linha 1: ESTACAO-1 (${scenarios[0]}) e ESTACAO-2 (${scenarios[1]}), etiquetas em var/server/labels/"
if [ "$headless" = 1 ]; then
  echo "As duas rodam sem janela visível (Qt offscreen) e param $idle s após a sua última caixa."
else
  echo "Duas janelas de produção se abrem, uma por estação: escolha LINHA 1 e pressione Iniciar em cada uma; feche as duas para terminar."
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
  pids+=($!)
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
echo "=== O servidor após as duas execuções ==="
"$bin/plantdb" sql "$plant" \
  "select nome_terminal estacao, usuario_criacao usuario, count(*) lotes from kavro_pcp.lote_entrada
    group by nome_terminal, usuario_criacao order by 1"
"$bin/plantdb" sql "$plant" \
  "select nvl(substr(mensagem_erro, 1, 10), '-') resultado, count(*) eventos from kavro_pcp.producao_automatica
    group by nvl(substr(mensagem_erro, 1, 10), '-') order by 1"
echo "Pré-etiquetas lidas mais de uma vez (no mesmo instante nas duas estações, ou de novo numa delas):"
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
  echo "Nenhuma pré-etiqueta tem dois lotes de caixa."
else
  echo "ERRO: $dup pré-etiqueta(s) com mais de um lote de caixa." >&2
  status=1
fi
exit "$status"
