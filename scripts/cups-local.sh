#!/usr/bin/env bash
# A print service of the demo's own: a CUPS scheduler living in a folder of ours (its configuration,
# spool and logs there, a unix socket, no network, no web interface), with one raw queue, the default
# destination, whose device is a label printer reached over TCP. Programs that are to print through it
# take its socket from the environment: export CUPS_SERVER=<the socket it printed>. The socket is
# FOLDER/cups.sock, or, when that path is too long for a unix socket address (107 bytes), cups.sock in a
# short private folder under /tmp that stop removes.
#
#   scripts/cups-local.sh start FOLDER DEVICE-URI [QUEUE]   starts it (queue "etiquetas" by default),
#                                                           prints the socket path; the pid in FOLDER/cupsd.pid
#   scripts/cups-local.sh stop FOLDER                       stops it once its queue is empty (at most 15 s)
set -euo pipefail
cupsd=/usr/sbin/cupsd
cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
# Where the socket of the scheduler in FOLDER is (FOLDER/cups.sockdir names a short folder of its own).
socket_of() {
  if [ -s "$1/cups.sockdir" ]; then echo "$(cat "$1/cups.sockdir")/cups.sock"; else echo "$1/cups.sock"; fi
}
case "$cmd" in
  stop)
    if [ -s "$dir/cupsd.pid" ]; then
      pid=$(cat "$dir/cupsd.pid")
      if kill -0 "$pid" 2>/dev/null; then
        # The jobs still queued are printed first (at most 15 s).
        for _ in $(seq 150); do
          [ -n "$(lpstat -h "$(socket_of "$dir")" -o 2>/dev/null)" ] || break
          sleep 0.1
        done
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
      fi
      rm -f "$dir/cupsd.pid"
    fi
    if [ -s "$dir/cups.sockdir" ]; then
      sockdir=$(cat "$dir/cups.sockdir")
      case "$sockdir" in /tmp/kv-cups.*) rm -rf "$sockdir" ;; esac
      rm -f "$dir/cups.sockdir"
    fi
    exit 0 ;;
  start) ;;
  *) echo "cups-local.sh: unknown command: $cmd" >&2; exit 2 ;;
esac
uri=${3:?cups-local.sh start pede o endereço do dispositivo (por exemplo socket://127.0.0.1:9100)}
queue=${4:-etiquetas}
if [ ! -x "$cupsd" ]; then
  echo "cups-local.sh: $cupsd não encontrado (pacote Debian cups-daemon)" >&2
  exit 1
fi
"$0" stop "$dir"
mkdir -p "$dir"/{spool,cache,state,tmp,log}
chmod 0755 "$dir"
dir=$(cd "$dir" && pwd)
sock=$dir/cups.sock
# Whatever goes wrong from here on, the scheduler started is stopped and its socket folder removed.
started=0
trap '[ "$started" = 1 ] || "$0" stop "$dir"' EXIT
if [ "${#sock}" -gt 100 ]; then
  sockdir=$(mktemp -d /tmp/kv-cups.XXXXXX)
  echo "$sockdir" >"$dir/cups.sockdir"
  sock=$sockdir/cups.sock
fi
cat >"$dir/cupsd.conf" <<EOF
Listen $sock
LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
user_lines=
# The scheduler will not run its jobs as root: under root they run as the print system's user.
if [ "$(id -u)" = 0 ]; then user_lines=$'User lp\nGroup lp\nSystemGroup root'; fi
cat >"$dir/cups-files.conf" <<EOF
$user_lines
Sandboxing Relaxed
FileDevice No
ServerRoot $dir
ServerBin /usr/lib/cups
DataDir /usr/share/cups
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
EOF
"$cupsd" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"
ready=0
for _ in $(seq 100); do
  if [ -S "$sock" ] && lpstat -h "$sock" -r >/dev/null 2>&1; then ready=1; break; fi
  if ! kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; then
    echo "cups-local.sh: o cupsd terminou ao iniciar:" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null >&2 || true
    exit 1
  fi
  sleep 0.1
done
if [ "$ready" = 0 ]; then
  echo "cups-local.sh: o cupsd não respondeu em 10 s ($sock):" >&2
  cat "$dir/log/error_log" 2>/dev/null >&2 || true
  exit 1
fi
lpadmin -h "$sock" -p "$queue" -E -v "$uri" -m raw >/dev/null 2>&1 ||
  lpadmin -h "$sock" -p "$queue" -E -v "$uri" -m raw
lpadmin -h "$sock" -d "$queue"
started=1
echo "$sock"
