#pragma once
// The box number of a production line: the company's box-number sequence formatted with its mask, and
// the line's factory code appended when the company prints it. The acquisition thread and the label
// generator number boxes by this one rule.
#include <QString>

namespace kv {

// A new box number for line `idLinha`, on the database `dataBaseName`; empty text on any failure. The
// line's factory code (empty when it could not be read) is stored in `*codigoFabrica` when given.
QString GerarNumeroCaixaLinha(double idLinha, const QString& dataBaseName, QString* codigoFabrica = nullptr);

}  // namespace kv
