#pragma once
// What one run of the line reads of the operator's choices, taken when the run starts: the selected
// line's row, the line's process, the company's production parameters as the window holds them, the
// workstation and the restart choice. The run keeps its own copy: whatever the window does afterwards
// (another line chosen after a stop, its statements reopened) never reaches a worker that is still
// finishing a box.
#include <database/row.h>
#include <QString>

namespace kv {

struct TConfiguracaoLinha {
    db::Row linha;                  // the line list's row of the selected line (id_linha_producao, codigo_empresa, ...)
    db::Row processo;               // the line's first manual-output process; empty when it has none
    db::Row parametros;             // the company's production parameters as they were when the run started
    db::Row parametrosProducao;     // the workstation's peripherals (PORTA_IMPRESSORA_1: the label printer)
    QString estacao;                // the workstation's name, as the window shows it
    bool reiniciaAoFalhar = false;  // the restart box: a run that fails is started again

    // Conveyor supplier of the line; "Tarvo" is a PLC line, anything else a reader-and-scale line.
    QString vEsteira() const { return linha.text(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")); }
    bool modoPLC() const { return vEsteira() == QLatin1String("Tarvo"); }
    double codigoEmpresa() const { return linha.floatOrZero(QStringLiteral("codigo_empresa")); }
    double idLinhaProducao() const { return linha.floatOrZero(QStringLiteral("id_linha_producao")); }
};

}  // namespace kv
