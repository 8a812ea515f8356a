#!/usr/bin/env bash
# Builds and runs the tests under the sanitizers, each in its own build folder:
#   tsan  ThreadSanitizer, the tests whose code runs on several threads (acquisition, validation, devices,
#         end to end, the database's units of work), into build-tsan/ (or $TSAN_BUILD_DIR);
#   asan  AddressSanitizer with UndefinedBehaviorSanitizer, every test, into build-asan/ (or $ASAN_BUILD_DIR).
# Usage: scripts/sanitizers.sh [tsan|asan|all]   (default all; or SANITIZERS=tsan|asan|all)
# A sanitizer report fails the test that caused it, and so the run. Optimised lightly (-O1, line tables
# only) and without the benchmarks to keep the builds short; ccache is used when it is installed (with
# the precompiled headers allowed: CCACHE_SLOPPINESS).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

which=${1:-${SANITIZERS:-all}}
case "$which" in
  tsan | asan | all) ;;
  *) echo "usage: $0 [tsan|asan|all]" >&2; exit 2 ;;
esac
jobs=${JOBS:-$(nproc)}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
root=$PWD

# The test programs that run on several threads, and what they start or load at run time.
tsan_tests=(test_acquisition test_servidor_perdido test_validation test_caixa_inteira
            test_balanca test_simuladores test_rotinas test_leitura_balanca
            test_linha_completa test_unit_of_work test_server_engine test_gerador_etiqueta test_linha_etiquetas
            test_status_impressora test_layout_registros test_cliente_opcua test_linha_plc_opcua)
tsan_support=(wtclient_sim wtclient kv-scale-sim kv-reader-sim kv-line-sim kv-printer-sim kavro-host producao_automatizada)

# configure DIR FLAGS: configures DIR once with the sanitizer flags.
configure() {
  local dir=$1 flags=$2
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BENCH=OFF "${launcher[@]}" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
  else
    # Tests and tools added since the last configure become targets.
    cmake -S . -B "$dir" >/dev/null
  fi
}

# build DIR [TARGET...]: builds the targets (everything when none), the log in DIR/build.log.
build() {
  local dir=$1; shift
  local targets=()
  (($#)) && targets=(--target "$@")
  if ! cmake --build "$dir" -j"$jobs" "${targets[@]}" >"$dir/build.log" 2>&1; then
    grep -E -B2 -A8 'error|Error' "$dir/build.log" | head -150
    echo "build failed (full log: $dir/build.log)" >&2
    exit 1
  fi
}

export QT_QPA_PLATFORM=offscreen
# As test.sh: the tests run under the workstations' locale.
export LANG=${KV_TEST_LOCALE:-pt_BR.UTF-8} LC_ALL=${KV_TEST_LOCALE:-pt_BR.UTF-8}
status=0

if [ "$which" = tsan ] || [ "$which" = all ]; then
  dir=${TSAN_BUILD_DIR:-build-tsan}
  start=$SECONDS
  configure "$dir" "-fsanitize=thread -fno-omit-frame-pointer"
  build "$dir" "${tsan_tests[@]}" "${tsan_support[@]}"
  scripts/setup-zpl.sh "$dir/npm" || echo "warning: the ZPL renderer is not installed; the label tests will fail" >&2
  scripts/setup-opcua.sh "$dir/npm-opcua" || echo "warning: the OPC UA server toolkit is not installed; the PLC simulator cannot start" >&2
  # What ThreadSanitizer cannot see of Qt's hand-overs between threads (see the file), preloaded.
  c++ -std=c++17 -shared -fPIC -O1 $(pkg-config --cflags Qt6Core) -o "$dir/libtsan_qt.so" scripts/tsan_qt.cpp -ldl
  echo "ThreadSanitizer: built in $((SECONDS - start)) s"
  regex="^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
  # A report fails the program (exit code 66) once it ends; the programs started by a test (the host,
  # the simulators) inherit the options, and their report fails the test through their exit status.
  # What Qt does between its own threads is not checked (scripts/tsan.supp says why).
  export TSAN_OPTIONS="exitcode=66 halt_on_error=0 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
  if ! (cd "$dir" && LD_PRELOAD=$PWD/libtsan_qt.so ctest --output-on-failure -j"$jobs" --timeout 600 -R "$regex"); then
    status=1
  fi
  unset TSAN_OPTIONS
  echo "ThreadSanitizer: built and run in $((SECONDS - start)) s"
fi

if [ "$which" = asan ] || [ "$which" = all ]; then
  dir=${ASAN_BUILD_DIR:-build-asan}
  start=$SECONDS
  configure "$dir" "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  build "$dir"
  scripts/setup-zpl.sh "$dir/npm" || echo "warning: the ZPL renderer is not installed; the label tests will fail" >&2
  scripts/setup-opcua.sh "$dir/npm-opcua" || echo "warning: the OPC UA server toolkit is not installed; the PLC simulator cannot start" >&2
  echo "AddressSanitizer: built in $((SECONDS - start)) s"
  # An error stops the program at once; a leak fails it at its end.
  export ASAN_OPTIONS="halt_on_error=1 detect_stack_use_after_return=1 check_initialization_order=1 strict_init_order=1"
  export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp print_suppressions=0"
  if ! (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600); then status=1; fi
  unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
  echo "AddressSanitizer: built and run in $((SECONDS - start)) s"
fi

exit $status
