#!/usr/bin/env bash
# A print service of the demo's own: a CUPS scheduler living in a folder of ours (its configuration,
# spool and logs there, a unix socket, no network, no web interface), with one raw queue, the default
# destination, whose device is a label printer reached over TCP. Programs that are to print through it
# take its socket from the environment: export CUPS_SERVER=<folder>/cups.sock.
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
case "$cmd" in
  stop)
    if [ -s "$dir/cupsd.pid" ]; then
      pid=$(cat "$dir/cupsd.pid")
      if kill -0 "$pid" 2>/dev/null; then
        # The jobs still queued are printed first (at most 15 s).
        for _ in $(seq 150); do
          [ -n "$(lpstat -h "$dir/cups.sock" -o 2>/dev/null)" ] || break
          sleep 0.1
        done
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      fi
      rm -f "$dir/cupsd.pid"
    fi
    exit 0 ;;
  start) ;;
  *) echo "cups-local.sh: unknown command: $cmd" >&2; exit 2 ;;
esac
uri=${3:?cups-local.sh start needs a device URI (e.g. socket://127.0.0.1:9100)}
queue=${4:-etiquetas}
if [ ! -x "$cupsd" ]; then
  echo "cups-local.sh: $cupsd not found (Debian package cups-daemon)" >&2
  exit 1
fi
"$0" stop "$dir"
mkdir -p "$dir"/{spool,cache,state,tmp,log}
chmod 0755 "$dir"
dir=$(cd "$dir" && pwd)
sock=$dir/cups.sock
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
for _ in $(seq 100); do
  if [ -S "$sock" ] && lpstat -h "$sock" -r >/dev/null 2>&1; then break; fi
  if ! kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; then
    echo "cups-local.sh: cupsd ended at start:" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null >&2 || true
    exit 1
  fi
  sleep 0.1
done
lpadmin -h "$sock" -p "$queue" -E -v "$uri" -m raw >/dev/null 2>&1 ||
  lpadmin -h "$sock" -p "$queue" -E -v "$uri" -m raw
lpadmin -h "$sock" -d "$queue"
echo "$sock"
