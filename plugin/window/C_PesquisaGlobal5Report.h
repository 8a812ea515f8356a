#pragma once
// Lookup dialog TF_PesquisaGlobal5Report: one instance (F_PesquisaGlobal5Report) lives for the module's whole life and is reused by
// every search; its search panel, grid and statement handling come with the dialog itself.
#include <module/form.h>

namespace kv {

class TF_PesquisaGlobal5Report : public TForm {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5Report(QWidget* parent = nullptr);
};

extern TF_PesquisaGlobal5Report* F_PesquisaGlobal5Report;

}  // namespace kv
