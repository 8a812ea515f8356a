#!/usr/bin/env bash
# The demo's own servers from a folder whose path is longer than a unix socket address holds (107 bytes),
# as in a checkout at a long path: the print spooler and the database cluster start, answer and stop, and
# nothing of them is left running or lying about.
#   tests/scripts/long_paths.sh SOURCE_DIR
set -uo pipefail
src=$1
top=$(mktemp -d)
long=$top/uma-pasta-de-checkout-com-nome-bem-comprido/outra-pasta-com-nome-comprido-tambem/ainda-mais-uma
mkdir -p "$long"
failures=0
fail() {
  echo "FALHA: $*" >&2
  failures=$((failures + 1))
}
# A process still running (a zombie left to a parent that does not reap it has ended).
running() { [ -n "$(ps -o stat= -p "$1" 2>/dev/null | grep -v '^Z')" ]; }
cleanup() {
  "$src/scripts/cups-local.sh" stop "$long/cups" >/dev/null 2>&1
  "$src/scripts/pg-local.sh" stop "$long/pg" >/dev/null 2>&1
  rm -rf "$top"
}
trap cleanup EXIT
[ "${#long}" -gt 110 ] || fail "a pasta de teste tem só ${#long} caracteres"

# The spooler: its socket goes to a short folder of its own, and goes with it.
if [ -x /usr/sbin/cupsd ]; then
  if sock=$("$src/scripts/cups-local.sh" start "$long/cups" "socket://127.0.0.1:9" 2>"$top/cups.err"); then
    [ "${#sock}" -le 100 ] || fail "socket do spooler longo demais: $sock"
    lpstat -h "$sock" -d 2>&1 | grep -q etiquetas || fail "o spooler não responde em $sock"
    pid=$(cat "$long/cups/cupsd.pid")
    "$src/scripts/cups-local.sh" stop "$long/cups"
    running "$pid" && fail "cupsd ($pid) continua rodando depois do stop"
    [ -e "$sock" ] && fail "o socket $sock ficou para trás"
    [ -e "$(dirname "$sock")" ] && [ "$(dirname "$sock")" != "$long/cups" ] && fail "a pasta $(dirname "$sock") ficou para trás"
  else
    fail "o spooler não iniciou numa pasta longa: $(cat "$top/cups.err")"
  fi
else
  echo "cupsd ausente: o spooler não foi testado"
fi

# The cluster: TCP only when its folder is too long for its socket.
if [ -x /usr/lib/postgresql/15/bin/pg_ctl ]; then
  port=$((20000 + RANDOM % 20000))
  if "$src/scripts/pg-local.sh" start "$long/pg" "$port" 2>"$top/pg.err"; then
    psql -X -q -t "host=127.0.0.1 port=$port dbname=postgres user=kavro" -c "select 1" >/dev/null 2>&1 ||
      fail "o servidor não responde na porta $port"
    pid=$(head -n 1 "$long/pg/data/postmaster.pid")
    "$src/scripts/pg-local.sh" stop "$long/pg"
    running "$pid" && fail "o servidor ($pid) continua rodando depois do stop"
  else
    fail "o servidor não iniciou numa pasta longa: $(cat "$top/pg.err")"
  fi
else
  echo "PostgreSQL 15 ausente: o servidor não foi testado"
fi

if [ "$failures" != 0 ]; then exit 1; fi
echo "servidores da demonstração numa pasta de ${#long} caracteres: ok"
