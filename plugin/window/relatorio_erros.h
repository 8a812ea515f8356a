#pragma once
// The error-code table of the line (Q_ListError's statement) and its report ppRListError: for each code
// its meaning and, for the codes raised while reading a box, a sample of what the scale or PLC sends.
#include "relatorio.h"

#include <database/query.h>
#include <QImage>

namespace kv {

// The statement of Q_ListError: the 30 codes from DUAL, in the table's order.
QString SqlListaErros();

class TRelatorioListaErros : public TRelatorio {
public:
    // The report reads the rows of an open query (CODIGO, DESCRICAO, LABEL1, LABEL2).
    explicit TRelatorioListaErros(db::Query& dados) : dados_(dados) {}

    QString Titulo() const override { return QStringLiteral("Tabela de Erros do PLC / ERP"); }
    QPageLayout Pagina() const override;
    int Desenhar(QPagedPaintDevice& dispositivo) override;

    // The header's image (the company's logo); an empty image leaves the frame empty.
    QImage ppImage2;
    bool ppImage2Visivel = true;

private:
    db::Query& dados_;
};

}  // namespace kv
