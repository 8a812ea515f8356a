#pragma once
// The pure rules of a box label: the tare printed on it, the movement species, the dates, the lot
// number, and the filling of a ZPL template with the values of its data query. No database, no window:
// the callers hand in what the box and its order hold.
#include <runtime/datetime.h>
#include <runtime/variant.h>
#include <QString>
#include <QVector>
#include <functional>

namespace kv {

// The label's tare: every operand and every difference rounded half away from zero to 3 decimals; the
// final sum with the aggregated tare is not rounded again.
long double TaraEtiqueta(double p_tara, double p_pesoCarretilha, double p_pesoGancheira, double peso_embalagem_agregado,
                         double taraAgregada);

// The movement species and type of the label. Empty reprocess/reclassification species default to
// "REP"/"RCL"; a reprocess (or lot operation "RP") takes the reprocess species and, when the company
// has one, the reprocess movement type; a reclassification (or "RC") likewise; anything else the
// production species and the box's movement type.
struct TEspecieEntrada {
    bool reprocessa = false, reclassifica = false;
    QString operacao_lote;
    QString v_especieMovimento, v_especieReprocessamento, v_especieReclassificacao;
    double tipo_movimento = 0;
    rt::Variant parametroReprocessamento, parametroReclassificacao;  // the company's movement types
};
struct TEspecieEtiqueta {
    QString especieMovimento;
    double tipoMovimento = 0;
    QString v_especieReprocessamento, v_especieReclassificacao;  // with their defaults filled
};
TEspecieEtiqueta EspecieEtiqueta(const TEspecieEntrada& e);

// The dates and the sex printed on a box label. A reprocess line ("RE") or a box of origin "T" takes
// its validity from the production date and the order's shelf life only, no slaughter date unless the
// line prints its own, no freezing date and no sex. A validity no rule yields (no shelf life anywhere)
// raises rt::ConvertError.
struct TDatasEntrada {
    QString Operacao, Origem;
    rt::DateTime p_data = 0;
    rt::Variant dias_validade, data_validade, data_abate, dias_congelamento, sexo;  // the order's (Null: none)
    bool v_imprime_data_abate_reprocesso = false;
    rt::Variant data_abate_linha;  // the slaughter date the line holds
    // The product's own shelf life (read only when the order gives none).
    std::function<rt::Variant()> diasValidadeProduto;
};
struct TDatasEtiqueta {
    rt::DateTime dataValidade = 0;
    rt::Variant dataAbate, dataCongelamento, sexo;
};
TDatasEtiqueta DatasEtiqueta(const TDatasEntrada& e);

// The order's lot number as a number; 0 when it is not one.
double NumeroLoteEtiqueta(const QString& numero_lote);

// ---- ZPL templates --------------------------------------------------------------------------------
// One result column of a layout's data query: its name and its value as text.
struct TColunaEtiqueta {
    QString nome;
    QString valor;
};

// Fills a ZPL template with one row of its data query. For each column, in order: when "<<NAME>>"
// occurs in the template in exactly that letter case, every occurrence in any letter case is replaced by
// the value; then when "<<UNICODE NAME>>" occurs, every occurrence is replaced by the value read as
// hexadecimal UTF-16 (HexParaUnicode) and the label is marked Unicode (`*unicode`).
//
// Values are data, never printer commands. A value placed inside a field (between ^FD or ^FV and ^FS)
// that holds the format or control prefix ("^", "~") is written in the field's hexadecimal form: the
// field gets ^FH when it has none (its own text then escaped likewise), and the prefixes, and the
// hexadecimal indicator itself, are written as _5E, _7E, _5F. A value that lands outside any field (in
// a command's parameters) loses those characters. A value never reaches another placeholder either.
// Columns whose name begins with "ZPL_" are ZPL on purpose (a layout that builds part of the label in
// its query) and are placed as they are.
QString PreencherModeloZPL(const QString& modelo, const QVector<TColunaEtiqueta>& colunas, bool* unicode);

// One piece of a label's text, for labels put together from pieces rather than from a template (the
// record layouts): the layout's own text is code; a value read from the database or a device is data,
// unless it comes from a ZPL_ column.
struct TTrechoZPL {
    enum Tipo { Codigo, Dado, CodigoDaConsulta };
    QString texto;
    Tipo tipo = Codigo;
};

// The label's text of its pieces in order, every value written as PreencherModeloZPL writes it (the same
// fields, the same hexadecimal form, the same prefixes dropped outside a field).
QString MontarTextoZPL(const QVector<TTrechoZPL>& trechos);

// Prefix of a column whose value is placed in a template as ZPL code.
inline const QString kPrefixoColunaZPL = QStringLiteral("ZPL_");

}  // namespace kv
