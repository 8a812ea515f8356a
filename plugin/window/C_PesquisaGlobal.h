#pragma once
// Lookup dialog TF_PesquisaGlobal: one instance (F_PesquisaGlobal) lives for the module's whole life and is reused by
// every search; its search panel, grid and statement handling come with the dialog itself.
#include <module/form.h>

namespace kv {

class TF_PesquisaGlobal : public TForm {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal(QWidget* parent = nullptr);
};

extern TF_PesquisaGlobal* F_PesquisaGlobal;

}  // namespace kv
