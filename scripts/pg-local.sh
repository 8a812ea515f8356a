#!/usr/bin/env bash
# A private PostgreSQL cluster for a plant on this machine: its own data folder, loopback only, its own
# port, run by an unprivileged user (the server refuses root). Created when missing.
#   scripts/pg-local.sh start DIR [PORT]   initdb when DIR has no cluster, then start it (port 54329 by default)
#   scripts/pg-local.sh stop DIR           fast shutdown
#   scripts/pg-local.sh status DIR
# Connection once started: host=127.0.0.1 port=PORT dbname=postgres user=kavro (superuser of the cluster).
# Its unix socket is in DIR, unless that path is too long for a socket address (107 bytes): then the
# server listens on TCP only.
set -euo pipefail
unset LD_PRELOAD  # the server runs as it is, whatever the calling test preloads
cmd=${1:-}; dir=${2:-}; port=${3:-54329}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "uso: $0 start|stop|status PASTA [PORTA]" >&2; exit 2; }
bindir=$(ls -d /usr/lib/postgresql/15/bin 2>/dev/null || true)
[ -x "$bindir/pg_ctl" ] || { echo "O PostgreSQL 15 não está instalado: execute scripts/setup.sh" >&2; exit 1; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
runas=()
if [ "$(id -u)" -eq 0 ]; then
  # root may not run the server: the cluster belongs to the postgres system user.
  getent passwd postgres >/dev/null || useradd --system --home-dir /var/lib/postgresql --shell /bin/sh postgres
  chown postgres: "$dir"
  # every folder above the cluster must be passable for that user
  d=$(dirname "$dir"); while [ "$d" != "/" ]; do chmod o+x "$d" 2>/dev/null || true; d=$(dirname "$d"); done
  runas=(runuser -u postgres --)
fi
data="$dir/data"
case "$cmd" in
  start)
    if [ ! -f "$data/PG_VERSION" ]; then
      "${runas[@]}" "$bindir/initdb" -D "$data" -U kavro --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; exit 1; }
    fi
    # A server whose main process was killed and never reaped (a container whose first process reaps no
    # children) leaves a zombie under the pid in postmaster.pid, which pg_ctl and the server take for a
    # running server: once the killed server's own processes have ended, its lock file goes.
    if [ -f "$data/postmaster.pid" ]; then
      old=$(head -n 1 "$data/postmaster.pid")
      if [ -n "$old" ] && [ "$(ps -o stat= -p "$old" 2>/dev/null | cut -c1)" = Z ]; then
        for _ in $(seq 100); do
          [ -z "$(ps -o pid= --ppid "$old" 2>/dev/null)" ] && break
          sleep 0.1
        done
        rm -f "$data/postmaster.pid"
        for lock in "$dir"/.s.PGSQL.*.lock; do
          [ -f "$lock" ] && [ "$(head -n 1 "$lock")" = "$old" ] && rm -f "$lock"
        done
      fi
    fi
    if "${runas[@]}" "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1; then exit 0; fi
    sockets="-k '$dir'"
    sock="$dir/.s.PGSQL.$port"
    if [ "${#sock}" -gt 100 ]; then sockets="-k ''"; fi
    "${runas[@]}" "$bindir/pg_ctl" -D "$data" -w -t 60 -l "$dir/server.log" \
      -o "-c listen_addresses=127.0.0.1 -p $port $sockets -c fsync=on -c max_connections=60" start >/dev/null \
      || { tail -20 "$dir/server.log" >&2; exit 1; }
    ;;
  stop)
    [ -f "$data/PG_VERSION" ] || exit 0
    "${runas[@]}" "$bindir/pg_ctl" -D "$data" -m fast -w stop >/dev/null 2>&1 || true
    ;;
  status)
    "${runas[@]}" "$bindir/pg_ctl" -D "$data" status
    ;;
  *) echo "uso: $0 start|stop|status PASTA [PORTA]" >&2; exit 2 ;;
esac
