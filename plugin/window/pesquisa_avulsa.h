#pragma once
// A lookup dialog opened on its own, on any statement, for trying the dialogs from the host program
// (kavro-host --pesquisa): the variant by its number, the result as texts.
#include <QString>
#include <QStringList>
#include <optional>

namespace kv {

struct TPesquisaAvulsa {
    QString variante;  // "1", "2", "5" or "5report"
    QString sql;
    int resultField = 1;    // 1-based column of the result
    bool multipla = false;  // 5report: multiple selection (the statement's first column is SEL)
};

// Opens the variant on the module's database (DBSync first) and returns the chosen values: one, or with
// multiple selection every selected one; variant 1 adds every column of the chosen row as "NAME=value".
// None when cancelled. An unknown variant, or a statement that fails, raises rt::Error.
std::optional<QStringList> AbrirPesquisaAvulsa(const TPesquisaAvulsa& p);

}  // namespace kv
