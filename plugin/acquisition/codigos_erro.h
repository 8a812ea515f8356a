#pragma once
// The fixed vocabulary of box and line errors. Every error text begins with its code ("ERROR_0005"),
// the first ten characters; the event log stores the whole text, the event grid colours its rows by
// the code's number and the error report prints the table as it stands.
#include <QString>
#include <cstddef>

namespace kv {

struct TCodigoErro {
    const char* codigo;  // "ERROR_0001" ... "ERROR_9999"
    const char* texto;   // the whole text, UTF-8, beginning with the code
};

// The 30 entries, in their fixed order (0001 ... 0022, then 9992 ... 9999).
inline constexpr std::size_t QuantidadeCodigosErro = 30;
extern const TCodigoErro TabelaErros[QuantidadeCodigosErro];

// The text of a code ("ERROR_0005" -> "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já
// utilizada)"); an empty text for a code that is not in the table.
QString TextoErro(const char* codigo);

// The event message of a registered box whose label did not come out: ERROR_9992's text, " - ", and the
// reason on one line (the operator's message, the spooler's reason), cut to fit the event log's column.
QString MensagemEtiquetaNaoImpressa(const QString& motivo);

}  // namespace kv
