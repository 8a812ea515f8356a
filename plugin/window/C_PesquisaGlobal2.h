#pragma once
// Lookup dialog TF_PesquisaGlobal2: one instance (F_PesquisaGlobal2) lives for the module's whole life and is reused by
// every search; its search panel, grid and statement handling come with the dialog itself.
#include <module/form.h>

namespace kv {

class TF_PesquisaGlobal2 : public TForm {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal2(QWidget* parent = nullptr);
};

extern TF_PesquisaGlobal2* F_PesquisaGlobal2;

}  // namespace kv
