#pragma once
// The shift report of a line: the figures of the statistics window for a day and a line between two
// times, on A4, for the supervisor's file (preview, printer or PDF).
#include "estatisticas_linha.h"
#include "relatorio.h"

namespace kv {

class TRelatorioTurno : public TRelatorio {
public:
    // `dados` is read each time the report is generated, so the owner may read the figures again in
    // BeforePrint.
    TRelatorioTurno(const TEstatisticasLinha& dados, const QString& descricaoLinha)
        : dados_(dados), descricaoLinha_(descricaoLinha) {}

    QString Titulo() const override { return QStringLiteral("Relatório do Turno - Estatísticas da Linha"); }
    QPageLayout Pagina() const override;
    int Desenhar(QPagedPaintDevice& dispositivo) override;

private:
    const TEstatisticasLinha& dados_;
    QString descricaoLinha_;
};

// The line's name as the line list shows it ("TODAS" for every line); raises when the line does not exist.
QString DescricaoLinha(int linha, const QString& banco = QStringLiteral("Data_Base"));

// The shift report on the module's database for the command line: day "DD/MM/AAAA", line (0: every
// line), optional times "HH:MM". With `pdf` written to that file (returns its page count), otherwise
// shown in the preview (saved as PNG and closed with `imagem`). Errors raise rt::Error in the system's
// words.
int AbrirRelatorioTurno(const QString& data, int linha, const QString& de, const QString& ate, const QString& pdf,
                        const QString& imagem);

}  // namespace kv
