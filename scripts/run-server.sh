#!/usr/bin/env bash
# The plant on a PostgreSQL server (./run.sh --server): a local cluster of the project's own (var/pg/,
# loopback, port 54329 or $KV_PG_PORT, created when missing), the demo plant on it (database "planta", made
# anew by the cluster's administrator login kavro), and two workstations at once, each under its own
# operator's login (operador1, operador2: granted the application role, and given their line and the demo
# company), each with its own label printer simulator (var/server/estacao1|2/labels/):
#  - by default, the two kinds of lines of a plant: ESTACAO-1 on line 1 (its simulated scale and reader,
#    replaying demo.txt) and ESTACAO-2 on line 2, the conveyor whose PLC publishes each box over OPC UA
#    (the PLC simulator, a real OPC UA server, playing plc-demo.txt);
#  - with --corrida, two workstations of line 1 racing for the same pre-labels (demo.txt and estacao2.txt),
#    both printing on one printer simulator (var/server/labels/).
# With a display, each workstation opens its production window (choose its line and press Iniciar in both;
# close both windows to end); without one, or with --headless, both run headless and stop after --idle
# seconds without a box (a picture of each window in var/server/estacao1|2/janela.png). At the end each
# headless report is shown, then what the server holds of the run: the events of each line, the box lots of
# each workstation, the labels each printed, the separation lots.
#
# Every option is checked before anything starts. The links to the simulated devices (stored in the
# workstations' port settings, 60 characters) and the spooler's socket live in a short private folder under
# /tmp whatever the checkout's path. Every process the run started is stopped on every way out, and so is
# the cluster when this run started it (unless --keep-server-running): a failed run leaves nothing behind.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
Uso: ./run.sh --server [--corrida] [--headless] [--idle SEGUNDOS] [--keep-server-running|--stop-server]

Uma planta num servidor PostgreSQL local (var/pg/, porta 54329 ou a de $KV_PG_PORT) com duas estações ao
mesmo tempo, cada uma com o login do seu operador e o seu simulador de impressora (etiquetas em
var/server/estacao1|2/labels/): a ESTACAO-1 na linha 1 (leitor e balança simulados) e a ESTACAO-2 na
linha 2 (o CLP da esteira por OPC UA, simulado). No fim, o relatório de cada estação e o que o servidor
guardou de cada linha.

Opções:
  --corrida               em vez disso, duas estações da linha 1 disputando as mesmas pré-etiquetas
                          (etiquetas das duas em var/server/labels/)
  --headless              roda sem janelas visíveis mesmo com tela
  --idle SEGUNDOS         sem tela: cada estação para após tantos segundos sem caixa (padrão 8, mínimo 5)
  --keep-server-running   deixa o servidor rodando no fim, para consultar a planta
                          (build/bin/plantdb sql "host=127.0.0.1 port=54329 dbname=planta user=kavro" ...;
                          pare-o com scripts/pg-local.sh stop var/pg)
  --stop-server           para o servidor no fim mesmo se ele já estava rodando antes
                          (padrão: para o servidor quando esta execução o iniciou)
  -h, --help              mostra esta ajuda
USAGE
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
corrida=0
while [ $# -gt 0 ]; do
  case "$1" in
    --idle)
      [ $# -ge 2 ] || refuse "--idle pede um número de segundos."
      idle=$2; shift 2 ;;
    --idle=*) idle=${1#*=}; shift ;;
    --headless) headless=1; shift ;;
    --corrida) corrida=1; shift ;;
    --stop-server) server_end=stop; shift ;;
    --keep-server-running) server_end=keep; shift ;;
    -h|--help) usage; exit 0 ;;
    *) refuse "opção desconhecida: $1" ;;
  esac
done
if ! [[ "$idle" =~ ^[0-9]+([.,][0-9]+)?$ ]]; then
  refuse "valor inválido para --idle: \"$idle\" (esperado um número de segundos, por exemplo 8 ou 7,5)."
fi
# A box comes about every 4 s on line 1: a shorter wait would end a workstation after its first box.
if [ "${idle%%[.,]*}" -lt 5 ]; then
  refuse "--idle $idle é menor que o intervalo entre as caixas: cada estação pararia depois da primeira caixa. Use 5 ou mais."
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi

# Each workstation: its line, and what feeds it (a line simulator's scenario, or the PLC's).
if [ "$corrida" = 1 ]; then
  lines=(1 1)
  scenarios=(simulators/scenarios/demo.txt simulators/scenarios/estacao2.txt)
else
  lines=(1 2)
  scenarios=(simulators/scenarios/demo.txt simulators/scenarios/plc-demo.txt)
fi

scripts/build.sh
bin=${BUILD_DIR:-build}/bin
npm_opcua=${BUILD_DIR:-build}/npm-opcua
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
stop_all() {
  local p
  for p in "${pids[@]}"; do stop_pid "$p"; done
  pids=()
  if [ -n "${CUPS_SERVER:-}" ]; then scripts/cups-local.sh stop "$work/cups" || true; unset CUPS_SERVER; fi
}
cleanup() {
  stop_all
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
mkdir -p "$work"
run_dir=$(mktemp -d /tmp/kv-run.XXXXXX)
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then export XDG_RUNTIME_DIR=$run_dir; fi

# A label printer simulator writing one file per label into a folder; its port in $printer.
start_printer() {
  local dir=$1 log=$2 pid p=
  printer=
  mkdir -p "$dir"
  "$bin/kv-printer-sim" --port 0 --dir "$dir" >"$log" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    if [ -s "$log" ]; then p=$(head -n 1 "$log" | grep -oE '[0-9]{2,5}' | tail -n 1 || true); break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$p" ] || { echo "run.sh --server: o simulador de impressora não iniciou:" >&2; cat "$log" >&2; exit 1; }
  printer=$p
}
# The label printers: one per workstation, or, in the race, one both share.
printers=()
label_dirs=()
if [ "$corrida" = 1 ]; then
  start_printer "$work/labels" "$work/printer-sim.log"
  printers=("$printer" "$printer")
  label_dirs=("$work/labels" "$work/labels")
else
  for i in 1 2; do
    mkdir -p "$work/estacao$i"
    start_printer "$work/estacao$i/labels" "$work/estacao$i/printer-sim.log"
    printers+=("$printer")
    label_dirs+=("$work/estacao$i/labels")
  done
fi
# Line 1's error labels of refused boxes go through the print spooler: a scheduler of the run's own whose
# default queue is the first workstation's printer simulator (line 2 prints its error labels at the
# workstation's own printer port).
if sock=$(scripts/cups-local.sh start "$work/cups" "socket://127.0.0.1:${printers[0]}" 2>"$work/cups-local.log"); then
  export CUPS_SERVER=$sock
else
  echo "Aviso: o spooler de impressão não iniciou (var/server/cups-local.log); as etiquetas de erro não serão impressas." >&2
fi

# Each workstation in the plant: its row of settings, its operator's login (with the plant's rights, its
# line and the demo company), its printer, and what feeds its line.
for i in 1 2; do
  station="ESTACAO-$i"
  line=${lines[$((i - 1))]}
  dir=$work/estacao$i
  links=$run_dir/estacao$i  # the workstation's scale and reader links: short, whatever the checkout's path
  mkdir -p "$dir" "$links"
  "$bin/plantdb" create "$plant" --demo --workstation "$station" >/dev/null
  "$bin/plantdb" grant "$plant" "operador$i" >/dev/null
  "$bin/plantdb" sql "$plant" \
    "insert into kavro_pcp.usuario_linha_producao (id_linha_producao, usuario) values (:l, :u)" \
    l="$line" u="'OPERADOR$i'" >/dev/null
  "$bin/plantdb" sql "$plant" \
    "insert into kavro.empresa_usuario (usuario, codigo_empresa) values (:u, 1)" u="'OPERADOR$i'" >/dev/null
  "$bin/plantdb" sql "$plant" \
    "update kavro_pcp.parametro_balanca set porta = :scale, porta_leitor = :reader, porta_impressora_1 = :printer
      where estacao = :station" \
    scale="'$links/balanca'" reader="'$links/leitor'" printer="'tcp://127.0.0.1:${printers[$((i - 1))]}'" \
    station="'$station'" >/dev/null
  "$bin/plantdb" sql "$plant" \
    "update kavro_pcp.parametro_balanca_item set porta = :scale where id_parametro_balanca in
       (select id_parametro_balanca from kavro_pcp.parametro_balanca where estacao = :station)" \
    scale="'$links/balanca'" station="'$station'" >/dev/null
  if [ "$line" = 1 ]; then
    "$bin/kv-line-sim" "${scenarios[$((i - 1))]}" --scale-link "$links/balanca" --reader-link "$links/leitor" \
      --settle 400 --pause 3500 >"$dir/line-sim.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
      [ -e "$links/balanca" ] && [ -e "$links/leitor" ] && break
      sleep 0.1
    done
    if ! [ -e "$links/balanca" ] || ! [ -e "$links/leitor" ]; then
      echo "run.sh --server: o simulador da linha da $station não iniciou (var/server/estacao$i/line-sim.log):" >&2
      cat "$dir/line-sim.log" >&2
      exit 1
    fi
  else
    # The conveyor's PLC: an OPC UA server on a free port, a box every 1.5 s while the workstation signals
    # that it is ready. The workstation's settings name the server; its own OPCUA.INI says where it is.
    node simulators/plc-opcua/kv-plc-opcua.js --modules "$npm_opcua" --port 0 --intervalo 1500 \
      --pki "$dir/plc-pki" "${scenarios[$((i - 1))]}" >"$dir/plc-sim.log" 2>"$dir/plc-sim.err" &
    plc_pid=$!
    pids+=("$plc_pid")
    endpoint=
    for _ in $(seq 300); do
      endpoint=$(sed -n 's/^PRONTO \([^ ]*\) \(.*\)$/\1 \2/p' "$dir/plc-sim.log" | head -n 1)
      [ -n "$endpoint" ] && break
      kill -0 "$plc_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -z "$endpoint" ]; then
      echo "run.sh --server: o simulador do CLP da $station não iniciou (var/server/estacao$i/plc-sim.err):" >&2
      cat "$dir/plc-sim.err" >&2
      exit 1
    fi
    server=$("$bin/plantdb" sql "$plant" \
      "select plc_tag_server from kavro_pcp.parametro_balanca where estacao = :station" station="'$station'" \
      2>/dev/null | sed -n 3p | sed 's/[[:space:]]*$//')
    printf '; The PLC of this workstation: the OPC UA server that run-server.sh started.\n[%s]\nEndereco=%s\nNamespace=%s\nTempoLimiteMs=3000\n' \
      "${server:-Tarvo.Esteira.1}" "${endpoint%% *}" "${endpoint#* }" >"$dir/OPCUA.INI"
  fi
done
if [ "$corrida" = 1 ]; then
  echo "Duas estações da linha 1: ESTACAO-1 (${scenarios[0]}) e ESTACAO-2 (${scenarios[1]}), etiquetas em var/server/labels/"
else
  echo "ESTACAO-1 na linha 1, leitor e balança (${scenarios[0]}); ESTACAO-2 na linha 2, CLP da esteira por OPC UA" \
    "(${scenarios[1]}, var/server/estacao2/OPCUA.INI); etiquetas em var/server/estacao1|2/labels/"
fi
if [ "$headless" = 1 ]; then
  echo "As duas rodam sem janela visível (Qt offscreen) e param $idle s após a sua última caixa."
elif [ "$corrida" = 1 ]; then
  echo "Duas janelas de produção se abrem, uma por estação: escolha LINHA 1 e pressione Iniciar em cada uma; feche as duas para terminar."
else
  echo "Duas janelas de produção se abrem: escolha LINHA 1 na da ESTACAO-1 e LINHA 2 na da ESTACAO-2, pressione Iniciar em cada uma; feche as duas para terminar."
fi

# The two workstations at once, each with its own connection to the server under its operator's login.
host_pids=()
for i in 1 2; do
  login="host=127.0.0.1 port=$port dbname=planta user=operador$i"
  host_env=(ClientName="ESTACAO-$i")
  if [ -f "$work/estacao$i/OPCUA.INI" ]; then host_env+=(KV_OPCUA_INI="$work/estacao$i/OPCUA.INI"); fi
  if [ "$headless" = 1 ]; then
    env "${host_env[@]}" QT_QPA_PLATFORM=offscreen "$bin/kavro-host" --database "$login" --auto-start \
      --line "${lines[$((i - 1))]}" --stop-after-idle "$idle" --screenshot "$work/estacao$i/janela.png" \
      >"$work/estacao$i/host.log" 2>&1 &
  else
    env "${host_env[@]}" "$bin/kavro-host" --database "$login" --modal >"$work/estacao$i/host.log" 2>&1 &
  fi
  host_pids+=($!)
  pids+=($!)
done
status=0
for i in 1 2; do
  wait "${host_pids[$((i - 1))]}" || status=$?
done
if [ "$corrida" = 0 ] && [ "$headless" = 1 ] && ! grep -q '^FIM' "$work/estacao2/plc-sim.log"; then
  echo "Aviso: o CLP da ESTACAO-2 não tinha publicado todo o cenário quando a execução parou." >&2
fi
# The simulators and printers stop here, so that every label received is in its folder.
stop_all

for i in 1 2; do
  echo
  echo "=== ESTACAO-$i (linha ${lines[$((i - 1))]}) ==="
  cat "$work/estacao$i/host.log"
done
echo
echo "=== O servidor após as duas execuções ==="
echo "Eventos de cada linha:"
"$bin/plantdb" sql "$plant" \
  "select pa.id_linha_producao linha,
          case when pa.id_lote_entrada is not null then 'lote de caixa'
               else nvl(substr(pa.mensagem_erro, 1, 10), '-') end resultado, count(*) eventos
     from kavro_pcp.producao_automatica pa
    group by pa.id_linha_producao,
          case when pa.id_lote_entrada is not null then 'lote de caixa'
               else nvl(substr(pa.mensagem_erro, 1, 10), '-') end
    order by 1, 2"
echo "Lotes de caixa de cada estação:"
"$bin/plantdb" sql "$plant" \
  "select nome_terminal estacao, id_linha_producao linha, usuario_criacao usuario, count(*) lotes
     from kavro_pcp.lote_entrada group by nome_terminal, id_linha_producao, usuario_criacao order by 1"
if [ "$corrida" = 1 ]; then
  echo "Etiquetas impressas pelas duas estações: $(find "$work/labels" -maxdepth 1 -type f | wc -l) (var/server/labels/)"
else
  for i in 1 2; do
    echo "Etiquetas impressas na linha ${lines[$((i - 1))]} (ESTACAO-$i): $(find "${label_dirs[$((i - 1))]}" -maxdepth 1 -type f | wc -l) (var/server/estacao$i/labels/)"
  done
fi
echo "Lotes de separação (peso produzido e a soma das suas caixas, por linha):"
"$bin/plantdb" sql "$plant" \
  "select ls.id_lote_separacao lote, p.codigo_produto produto, ls.peso_produzido, nvl(sum(pe.peso_liquido), 0) soma_caixas,
          sum(case when pe.id_linha_producao = 1 then 1 else 0 end) caixas_linha_1,
          sum(case when pe.id_linha_producao = 2 then 1 else 0 end) caixas_linha_2
     from kavro_pcp.lote_separacao ls
     join kavro_ven.produto p on p.sequencial_produto = ls.sequencial_produto
     left join kavro_pcp.pre_etiqueta pe on pe.id_lote_separacao = ls.id_lote_separacao
    group by ls.id_lote_separacao, p.codigo_produto, ls.peso_produzido order by 1"
if [ "$corrida" = 1 ]; then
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
fi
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
