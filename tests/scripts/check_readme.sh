#!/usr/bin/env bash
# Keeps the READMEs and the programs in step, and checks that the run scripts refuse a bad option before
# they start anything:
#  - every program answers --help at once, with status 0, and every long option its help lists is named in
#    the README that documents it (README.md, or the README of the program's folder);
#  - every command quoted in README.md's first block exists and knows each option quoted with it;
#  - run.sh and run-server.sh refuse bad options with their usage and status 2 before building or starting
#    anything, and kavro-host refuses an unknown option in Portuguese.
#   tests/scripts/check_readme.sh BIN_DIR SOURCE_DIR
set -uo pipefail
bin=$1
src=$2
cd "$src" || exit 1
failures=0
fail() {
  echo "FALHA: $*" >&2
  failures=$((failures + 1))
}

# The long options a help text lists (first column of its option lines, and any --x in its usage line).
options_of() {
  grep -oE '(^|[[:space:],[|])--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u
}

# program (command line) | the READMEs that document it
programs=(
  "$bin/kavro-host|README.md"
  "$bin/plantdb|README.md plantdb/README.md"
  "$bin/kv-line-sim|README.md simulators/README.md"
  "$bin/kv-scale-sim|README.md simulators/README.md"
  "$bin/kv-reader-sim|README.md simulators/README.md"
  "$bin/kv-printer-sim|README.md simulators/README.md"
  "./run.sh|README.md"
  "scripts/run-server.sh|README.md"
)
for b in bench_database bench_line bench_linha_plc; do
  [ -x "$bin/$b" ] && programs+=("$bin/$b|README.md")
done
if command -v node >/dev/null; then
  programs+=("node simulators/plc-opcua/kv-plc-opcua.js|README.md simulators/plc-opcua/README.md")
fi

declare -A help_of
for entry in "${programs[@]}"; do
  cmd=${entry%%|*}
  docs=${entry#*|}
  # shellcheck disable=SC2086
  out=$(QT_QPA_PLATFORM=offscreen timeout 20 $cmd --help 2>&1)
  rc=$?
  if [ "$rc" != 0 ] || [ -z "$out" ]; then
    fail "$cmd --help terminou com $rc:"$'\n'"$out"
    continue
  fi
  help_of[$cmd]=$out
  missing=()
  while read -r opt; do
    [ -n "$opt" ] || continue
    # shellcheck disable=SC2086
    grep -qF -- "$opt" $docs || missing+=("$opt")
  done < <(printf '%s\n' "$out" | options_of)
  if ((${#missing[@]})); then fail "$cmd: opções que ${docs// / nem } não citam: ${missing[*]}"; fi
done

# README.md's first block: the indented lines at its top.
block=$(awk 'NR > 1 && /^    / { inblock = 1; print; next } inblock { exit }' README.md)
[ -n "$block" ] || fail "README.md não começa com um bloco de comandos"
while read -r quoted; do
  [ -n "$quoted" ] || continue
  program=${quoted%% *}
  [ -x "$program" ] || { fail "README.md cita $program, que não existe"; continue; }
  opts=$(printf '%s\n' "$quoted" | grep -oE -- '--[a-z][a-z0-9-]*')
  [ -n "$opts" ] || continue
  out=${help_of[$program]-}
  [ -n "$out" ] || { fail "README.md cita '$quoted', mas $program não está entre os programas verificados"; continue; }
  for opt in $opts; do
    printf '%s\n' "$out" | grep -qF -- "$opt" || fail "README.md cita '$quoted', mas $program --help não tem $opt"
  done
done < <(printf '%s\n' "$block" | grep -oE '\./[A-Za-z0-9_./-]+( --[a-z][a-z0-9-]*)*')

# Bad options: refused at once, with the usage, before anything is built or started.
refused=(
  "./run.sh --idle abc|--idle"
  "./run.sh --idle 2|--idle"
  "./run.sh --plc --idle 1,5|--idle"
  "./run.sh --scenario|--scenario"
  "./run.sh --scenario simulators/scenarios/nao-existe.txt|nao-existe.txt"
  "./run.sh --server --bogus|--bogus"
  "./run.sh --server --corrida --idle 3|--idle"
  "./run.sh --headless --server --idle x|--idle"
)
for entry in "${refused[@]}"; do
  cmd=${entry%%|*}
  word=${entry#*|}
  # BUILD_DIR points at nothing: a run that got past its options would fail to build instead of passing.
  # shellcheck disable=SC2086
  err=$(BUILD_DIR=/nonexistent/kv-build timeout 10 $cmd 2>&1 >/dev/null)
  rc=$?
  [ "$rc" = 2 ] || fail "'$cmd' terminou com $rc (esperado 2, antes de começar):"$'\n'"$err"
  printf '%s\n' "$err" | grep -qF -- "$word" || fail "'$cmd': a mensagem não cita $word:"$'\n'"$err"
  printf '%s\n' "$err" | grep -q '^Uso:' || fail "'$cmd': a mensagem não traz o uso:"$'\n'"$err"
done
err=$(QT_QPA_PLATFORM=offscreen timeout 20 "$bin/kavro-host" --bogus 2>&1 >/dev/null)
rc=$?
[ "$rc" != 0 ] && printf '%s\n' "$err" | grep -q "Opção desconhecida: 'bogus'" ||
  fail "kavro-host --bogus: esperado 'Opção desconhecida', veio ($rc):"$'\n'"$err"
printf '%s\n' "${help_of[$bin/kavro-host]-}" | grep -q '^Uso: ' || fail "kavro-host --help não começa com 'Uso:'"

if [ "$failures" != 0 ]; then
  echo "$failures falha(s)" >&2
  exit 1
fi
echo "READMEs e programas em dia (${#programs[@]} programas)"
