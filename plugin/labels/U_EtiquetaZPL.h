#pragma once
// The named parameters of a label layout's query, and the printing of a ZPL template layout: one label
// per row of the layout's query, its placeholders filled with the row's values, sent to the printer port.
#include <database/types.h>
#include <runtime/variant.h>
#include <QString>
#include <memory>
#include <vector>

namespace kv {

struct TParametrosEtiqueta {
    QString nome;
    rt::Variant valor;
    db::ParamType tipoDados = db::ParamType::Unknown;
};
using PParametrosEtiqueta = TParametrosEtiqueta*;

// Owns its entries.
class TParametrosEtiquetaList {
public:
    int Add(const QString& nome, const rt::Variant& valor, db::ParamType tipo);
    PParametrosEtiqueta Get(int indice) const;
    // The first entry of that name (letter case ignored); null when none.
    PParametrosEtiqueta GetParam(const QString& nome) const;
    int Count() const { return static_cast<int>(itens_.size()); }

    // Prints the ZPL template layout `idLayout` to `porta`: the template of the workstation's printer
    // resolution (or `resolucao` when given), the layout's SQL (or `sqlFixa` when given) run with this
    // list's values; one label per row. Every failure raises rt::Error with the text the operator sees.
    bool ImprimirEtiquetaZPL(const QString& porta, const QString& sqlFixa, const QString& resolucao, double idLayout,
                             const QString& dataBaseName = QStringLiteral("data_base"));

private:
    std::vector<std::unique_ptr<TParametrosEtiqueta>> itens_;
};

}  // namespace kv
