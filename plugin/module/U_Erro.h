#pragma once
// The error window: the module's application-wide handler of unhandled errors. For now it shows the
// error's text in an error box; its own window content and the server's wording come later.
#include "form.h"

#include <exception>

namespace kv {

class TF_Erro : public TForm {
    Q_OBJECT
public:
    explicit TF_Erro(QWidget* parent = nullptr);
    // The application's exception handler (installed by DBSync).
    void Translate(QObject* Sender, const std::exception& E);
};

extern TF_Erro* F_Erro;

}  // namespace kv
