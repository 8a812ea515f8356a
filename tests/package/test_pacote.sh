#!/usr/bin/env bash
# The workstation's packages as a plant's IT installs them: made with CPack from the built tree (nothing
# is rebuilt), checked with lintian, installed with dpkg into a root of the test's own (nothing outside
# it changes), run from the installed paths (kavro-host --version, plantdb create, a short headless line
# with the installed simulators, the database named by the user's settings file), then purged: only the
# plant's data may remain.
#   test_pacote.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1
build=$(realpath "$2")
work=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/kv-pacote.XXXXXX")")
pids=()
cleanup() {
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FALHOU: $*" >&2
  exit 1
}
step() { echo "== $*"; }

# Nothing of the build or of this machine's user may help the installed programs.
unset LD_LIBRARY_PATH KV_OPC_PASTA KV_OPCUA_INI KAVRO_SETTINGS KAVRO_SOM_ERRO CUPS_SERVER PRINTER LPDEST
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share TMPDIR=$work/tmp
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$TMPDIR"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

step "pacotes (cpack sobre $build)"
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/pacotes" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb=$work/pacotes/kavro-producao_${version}_${arch}.deb
sims=$work/pacotes/kavro-producao-simuladores_${version}_${arch}.deb
[ -f "$deb" ] && [ -f "$sims" ] || fail "pacotes ausentes: $(ls "$work/pacotes")"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqt6serialport6 libsqlite3-0 libpq5 libcups2 libc6; do
  [[ $depends == *"$p"* ]] || fail "Depends sem $p: $depends"
done
[[ $(dpkg-deb -f "$sims" Depends) == *libqt6core6* ]] || fail "simuladores sem Qt em Depends"
contents=$(dpkg-deb -c "$deb")
for page in kavro-host plantdb; do
  [[ $contents == *"./usr/share/man/man1/$page.1.gz"* ]] || fail "sem página de manual de $page"
done

if command -v lintian >/dev/null; then
  step "lintian"
  # Run from the work folder: lintian looks for a source tree in the current one.
  (cd "$work" && lintian --fail-on error "$deb" "$sims") ||
    fail "lintian encontrou erros"
else
  echo "PULADO: lintian não está instalado (scripts/setup.sh o instala); o pacote não foi verificado por ele."
fi

step "instalação numa raiz própria (dpkg --root)"
root=$work/raiz
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The root has no other package: the dependencies are this machine's, where the programs run.
dpkgr() { dpkg --root="$root" --log=/dev/null --force-not-root --force-bad-path --force-depends "$@"; }
dpkgr -i "$deb" "$sims" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
bin=$root/usr/bin
libdir=$(dirname "$(readlink -f "$root/usr/bin/kavro-host")")
[[ $libdir == "$root"/usr/lib/* ]] || fail "kavro-host fora de /usr/lib: $libdir"

step "kavro-host --version"
out=$("$bin/kavro-host" --version)
echo "$out"
[[ $out == *"kavro-host $version"* ]] || fail "versão do programa"
[[ $out == *"módulo producao_automatizada $version ($libdir/libproducao_automatizada.so)"* ]] ||
  fail "módulo instalado não encontrado"
# The libraries come from the installed folder (RPATH), none from the build.
loaded=$(LD_TRACE_LOADED_OBJECTS=1 "$libdir/kavro-host")
for lib in libkvdb.so libkvruntime.so libkvplantdb.so; do
  grep -q "$lib => $libdir/$lib" <<<"$loaded" || fail "$lib não vem de $libdir: $loaded"
done
for program in plantdb kv-line-sim kv-printer-sim kv-scale-sim kv-reader-sim; do
  [[ $("$bin/$program" --version) == "$program $version" ]] || fail "$program --version"
done

step "plantdb create e uma linha sem tela"
data=$root/var/lib/kavro-dados  # the plant's data, which removing the packages must leave alone
mkdir -p "$data"
db=$data/planta.db
station=KV-PACOTE
"$bin/plantdb" create "$db" --demo --workstation "$station" >/dev/null
sql() { "$bin/plantdb" sql "$db" "$@" >/dev/null; }
sql "update kavro_pcp.parametro_balanca set porta = :s, porta_leitor = :r where estacao = :e" \
  s="'$work/balanca'" r="'$work/leitor'" e="'$station'"
sql "update kavro_pcp.parametro_balanca_item set porta = :s" s="'$work/balanca'"
sql "update kavro_pcp.linha_producao set timeout_pesagem = 300 where id_linha_producao = 1"

"$bin/kv-printer-sim" --port 0 --dir "$work/etiquetas" >"$work/impressora.log" 2>&1 &
pids+=($!)
port=
for _ in $(seq 100); do
  port=$(head -n 1 "$work/impressora.log" | grep -oE '[0-9]{2,5}' | tail -n 1 || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "o simulador de impressora não iniciou: $(cat "$work/impressora.log")"
sql "update kavro_pcp.parametro_balanca set porta_impressora_1 = :p where estacao = :e" \
  p="'tcp://127.0.0.1:$port'" e="'$station'"

# The demo's first box, from the installed scenarios: registered as a box lot and labelled.
scenarios=$root/usr/share/kavro-producao-simuladores/cenarios
[ -f "$scenarios/demo.txt" ] || fail "cenários não instalados"
grep -vE '^[[:space:]]*(#|$)' "$scenarios/short.txt" | head -n 1 >"$work/cenario.txt"
"$bin/kv-line-sim" "$work/cenario.txt" --scale-link "$work/balanca" --reader-link "$work/leitor" \
  --settle 100 --pause 2500 >"$work/linha.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -e "$work/balanca" ] && [ -e "$work/leitor" ] && break
  sleep 0.1
done
[ -e "$work/balanca" ] || fail "o simulador de linha não iniciou: $(cat "$work/linha.log")"

# The plant database comes from the user's own settings file, as an installed host finds it.
mkdir -p "$XDG_CONFIG_HOME/kavro"
printf '[Database]\nServer=%s\n' "$db" >"$XDG_CONFIG_HOME/kavro/kavro.ini"
status=0
ClientName=$station timeout 120 "$bin/kavro-host" --auto-start --line 1 --stop-after-idle 2 \
  >"$work/host.log" 2>&1 || status=$?
cat "$work/host.log"
[ "$status" = 0 ] || fail "kavro-host terminou com $status"
grep -q "^kavro-host $version" "$work/host.log" || fail "o hospedeiro não mostrou sua versão ao iniciar"
grep -qF "Banco da planta: $db" "$work/host.log" || fail "o hospedeiro não usou o arquivo de configuração do usuário"
grep -q "Resumo: 1 caixa(s); 1 registrada(s) em lote de entrada; 0 recusada(s)" "$work/host.log" ||
  fail "resumo da linha"
[ "$(find "$work/etiquetas" -name '*.zpl' | wc -l)" = 1 ] || fail "etiqueta da caixa não impressa"

step "remoção"
for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
pids=()
dpkgr --purge kavro-producao-simuladores kavro-producao >>"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg --purge"; }
left=$(cd "$root" && find . ! -type d ! -path './var/lib/dpkg/*' ! -path './var/lib/kavro-dados/*' | sort)
[ -z "$left" ] || fail "restou depois da remoção: $left"
[ ! -e "$libdir" ] || fail "restou a pasta $libdir"
[ -s "$db" ] || fail "os dados da planta não podiam ter sido apagados"
