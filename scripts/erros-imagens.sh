#!/usr/bin/env bash
# Pictures of the operator's error windows and the error-code report, taken offscreen from the host
# program on a fresh demo plant: the error window, the accounting-inconsistency window, the preview on
# page 1 of the error-code report, and the report as PDF. Files go to the folder given (default /tmp):
#   erros-janela.png  erros-inconsistencias.png  erros-preview.png  erros-report.pdf
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-/tmp}"
bin=build/bin
[ -x "$bin/kavro-host" ] && [ -x "$bin/plantdb" ] && [ -e "$bin/libproducao_automatizada.so" ] ||
  cmake --build build --target kavro-host plantdb producao_automatizada -j2 >/dev/null
export QT_QPA_PLATFORM=offscreen
db="$(mktemp -d)/planta.db"
"$bin/plantdb" create "$db" --demo >/dev/null
host() { "$bin/kavro-host" --database "$db" "$@" | grep -vE '^(Banco da planta|Usuário da sessão|Módulo carregado|Sessão entregue|kavro-host [0-9])'; }

host --report erros --pdf "$out/erros-report.pdf"
host --report erros --screenshot "$out/erros-preview.png"
host --erro "ORA-20001: Lote de entrada já encerrado para esta caixa.
ORA-06512: at \"KAVRO_PCP.PKG_LOTE_ENTRADA\", line 214" --screenshot "$out/erros-janela.png"
# What the on-line accounting leaves for the session's user before it raises its error.
for i in 1 2 3; do
  "$bin/plantdb" sql "$db" "BEGIN KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.registra_inconsistencia(1, 'MOV-00$i', 'NFE', '00012$i', :d); END;" \
    "d=Conta contábil não parametrizada para o evento $i do lote de entrada; verifique o plano de contas da empresa." >/dev/null
done
host --erro "ORA-20001: CTB_ONLINE Falha na contabilização on-line" --screenshot "$out/erros-inconsistencias.png"
rm -rf "$(dirname "$db")"
ls -l "$out"/erros-janela.png "$out"/erros-inconsistencias.png "$out"/erros-preview.png "$out"/erros-report.pdf
