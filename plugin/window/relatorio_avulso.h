#pragma once
// The module's reports and error window opened on their own from the host program (kavro-host --report,
// --erro), for workstations without a printer (the report straight to a PDF file) and for technicians
// who want to see what the operator gets.
#include <QString>

namespace kv {

// Opens the report `nome` ("erros": the error-code table) on the module's database. With `pdf` the
// report is written to that file without a window; otherwise it opens in the preview and returns when
// the preview closes. With `imagem` the preview is saved as PNG once the report is on it, and closed.
// Returns the report's page count (0 when it was only previewed). Errors raise rt::Error.
int AbrirRelatorioAvulso(const QString& nome, const QString& pdf, const QString& imagem);

// Hands `texto` to the module's error handler as an error escaping a handler of the GUI thread would;
// with `imagem` the window it opens is saved as PNG and closed. Returns how many windows were shown and
// saved (0 without `imagem`, or when nothing was shown: an accounting error with no inconsistencies).
int MostrarErroAvulso(const QString& texto, const QString& imagem);

}  // namespace kv
