#pragma once
// The operator's window of the automated packing line. This is its first shape: caption, layout areas,
// the line list, the production date and the workstation; the process controls, the event grid's
// content and the devices come with the rest of the window.
#include "DateEdit.h"
#include "GridView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QToolButton>
#include <database/query.h>
#include <module/form.h>

namespace kv {

class TF_ProducaoAutomatizada : public TForm {
    Q_OBJECT
public:
    explicit TF_ProducaoAutomatizada(QWidget* parent = nullptr);
    ~TF_ProducaoAutomatizada() override;

    // Line list: its current row is the selected production line.
    db::Query Q_Empresa{QStringLiteral("Data_Base")};
    // The grid's events, the company's production parameters, the workstation's peripheral parameters,
    // the line's manual-output processes and the PLC tag names.
    db::Query MainTable{QStringLiteral("Data_Base")};
    db::Query Q_Parametros{QStringLiteral("Data_Base")};
    db::Query Q_ParametrosProducao{QStringLiteral("Data_Base")};
    db::Query Q_Processo{QStringLiteral("Data_Base")};
    db::Query Q_ParametrosPLC{QStringLiteral("Data_Base")};

    // Statement templates: the acquisition thread copies their alias and text (CriarQuerys). Each
    // subsystem writes the texts of its own templates (window/modelos_sql.h), called by the constructor.
    db::Query Q_DetalhesProduto{QStringLiteral("Data_Base")}, Q_Tara{QStringLiteral("Data_Base")},
        Q_Aux{QStringLiteral("Data_Base")}, Q_InsereLoteEntrada{QStringLiteral("Data_Base")},
        Q_InsereProducao_Automatica{QStringLiteral("Data_Base")}, Q_Prioridade_OP{QStringLiteral("Data_Base")},
        Q_OrdemProducaoDefault{QStringLiteral("Data_Base")}, Q_OrdemProducao{QStringLiteral("Data_Base")},
        Q_Layout_Ordem{QStringLiteral("Data_Base")}, Q_Layout{QStringLiteral("Data_Base")},
        Q_Balanca{QStringLiteral("Data_Base")}, Q_ListaBalanca{QStringLiteral("Data_Base")},
        Q_LinhaProducao{QStringLiteral("Data_Base")}, Q_ValidarEtiqueta{QStringLiteral("Data_Base")},
        Q_DestinoOP{QStringLiteral("Data_Base")}, Q_LoteSeparacao{QStringLiteral("Data_Base")},
        Q_PreEtiqueta{QStringLiteral("Data_Base")}, Q_BuscaOPAtiva{QStringLiteral("Data_Base")},
        Q_InsereLoteSeparacao{QStringLiteral("Data_Base")}, Q_AlteraPreEtiqueta{QStringLiteral("Data_Base")},
        Q_PreEtiquetaQtdAmostra{QStringLiteral("Data_Base")};

    QLabel* Label1;
    QComboBox* DBLookupComboBox1;
    QLabel* Label2;
    TcxDateEdit* cxDateEdit1;
    QLabel* Label3;
    QLineEdit* edtestacao;
    QFrame* pnInicio;
    QPushButton* btnInicio;
    QLineEdit* edtprogresso;
    QToolButton* btnatualizar;
    QToolButton* btnTabelaErros;
    TcxGridView* cxGrid1;
    QStandardItemModel* MainTableModel;
    QFrame* pnLegenda;
    QFrame* pnERROR_9999;
    QFrame* pnERROR_0005;
    QCheckBox* cbMonitorar;
    QCheckBox* cbReiniciaThread;
    QFrame* pnlLog;
    QTextEdit* mmMonitorar;

    void AtualizarBotaoInicio();
    // Background colour of the start panel (#008000 ready, #CC0000 running, #A0A0A4 incomplete).
    QColor corPainelInicio() const;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void FormShow();
    void FormClose();
    void Q_EmpresaAfterScroll();
    void DBLookupComboBox1CloseUp(int index);
    void cxDateEdit1PropertiesEditValueChanged();
    void edtprogressoChange();
    void cbMonitorarClick();
    void preencherListaLinhas();
    void setCorPainel(const QColor& c);
    bool filling_ = false;
};

// The window of the last Ex_F_ProducaoAutomatizada call while it exists.
extern TF_ProducaoAutomatizada* F_ProducaoAutomatizada;

}  // namespace kv
