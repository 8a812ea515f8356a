#pragma once
// Lookup dialog TF_PesquisaGlobal5: one instance (F_PesquisaGlobal5) lives for the module's whole life and is reused by
// every search; its search panel, grid and statement handling come with the dialog itself.
#include <module/form.h>

namespace kv {

class TF_PesquisaGlobal5 : public TForm {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5(QWidget* parent = nullptr);
};

extern TF_PesquisaGlobal5* F_PesquisaGlobal5;

}  // namespace kv
