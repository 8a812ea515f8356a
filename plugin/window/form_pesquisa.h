#pragma once
// What the four lookup dialogs have in common: the tool bar with OK and Cancela, the search panel, the
// result grid over the dialog's statement `Query` on "Data_Base", the two context menus and the keys.
// A dialog confirms with OK, Enter (outside the word field) or a double click, and cancels with Cancela
// or Escape; Enter in the word field and F3 search.
#include "modelo_pesquisa.h"
#include "module/form.h"

#include <database/query.h>

class QAction;
class QFrame;
class QLineEdit;
class QMenu;
class QPushButton;

namespace kv {

class TcxGridView;

enum class pgStyle { pgSingle, pgWordSearch };

class TFormPesquisa : public TForm {
    Q_OBJECT
public:
    explicit TFormPesquisa(const QString& nome, QWidget* parent = nullptr);

    QWidget* ToolBar1 = nullptr;
    QPushButton* B_OK = nullptr;
    QPushButton* B_Cancela = nullptr;
    QPushButton* B_Tabela = nullptr;  // kept hidden: the dialogs open no table window
    QFrame* Panel1 = nullptr;
    QLineEdit* Word_Search = nullptr;
    TcxGridView* DBGrid1 = nullptr;
    TModeloPesquisa* Modelo = nullptr;
    QMenu* PopupMenu1 = nullptr;  // grid: search (F3), OK (Enter), Cancela (Esc)
    QAction* acPesquisa = nullptr;
    QAction* acOK = nullptr;
    QAction* acCancela = nullptr;
    QMenu* PopupMenu2 = nullptr;  // word field: Localizar (Enter)
    QAction* acLocalizar = nullptr;

    db::Query Query;

    // Row of the grid's current row (-1: none).
    int LinhaAtual() const;
    // Makes row `linha` the current one (nothing when out of range).
    void IrParaLinha(int linha);
    // Runs the dialog's search (as the search button).
    void Localizar();

protected:
    // The dialog's search; runs under the busy cursor.
    virtual void Pesquisar() = 0;
    // A click on a column title.
    virtual void OrdenarPorColuna(int colunaGrade) { (void)colunaGrade; }
    // OK: the dialog takes its result, then closes.
    virtual void Confirmar() { accept(); }
    // A double click on a row (confirms).
    virtual void DuploClique(int linha) {
        (void)linha;
        Confirmar();
    }

    // Closes and reopens Query and shows its rows, the current row the first.
    void Reabrir();
    // Column widths after the rows have been (re)loaded: each column as wide as its contents.
    virtual void AjustarColunas();
    void MostrarPainelPesquisa(bool mostrar);

    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    QWidget* PainelBotoes = nullptr;  // the search panel's controls go here
};

// Busy cursor for the life of the object.
class TCursorOcupado {
public:
    TCursorOcupado();
    ~TCursorOcupado();
};

}  // namespace kv
