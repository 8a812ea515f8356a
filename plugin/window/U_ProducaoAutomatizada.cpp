#include "U_ProducaoAutomatizada.h"
#include "modelos_sql.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <module/application.h>
#include <module/database_utilities.h>
#include <runtime/datetime.h>

namespace kv {

TF_ProducaoAutomatizada* F_ProducaoAutomatizada = nullptr;

namespace {

const char* const kQEmpresa =
    "select 0 id_linha_producao, 1 codigo_empresa, 'TODAS' descricao, null codigo_almoxarifado_producao,\n"
    "       null FORNECEDOR_ESTEIRA_AUTOMAT, 1 UTILIZA_ESTEIRA_AUTOMATIZADA, null ID_LAYOUT_PRE_ETQ_PRODUTO,\n"
    "       null LAYOUT_PRE_ETQ_QUANTIDADE, null TIPO_PROCESSO, null CODIGO_FABRICA,\n"
    "       null DESATIVAR_CONTROLE_PC_PRODUZ, null PERMITE_SELECIONAR_OP, null LOTE_ABATE_ETIQUETA_OP_DESTINO,\n"
    "       null INFORMAR_QTDE_PECAS, null POSSUI_ETAPAS_PRODUCAO, null LOCALIZA_OP_SAID_PROD_CODBARRA,\n"
    "       null IDENTIFICA_PRODUTO_PRODUZIR, null PERMITE_ALT_DT_IMPRES_SD_PRD, null ID_LAYOUT_ETQ_ENTRADA_DESOSSA,\n"
    "       null ID_LAYOUT_PRE_ETQ_ERRO, 1 IMPRIME_ETIQUETA_ERRO, 7000 timeout_pesagem\n"
    "  from dual\n"
    "union\n"
    "select l.id_linha_producao, l.codigo_empresa, l.descricao, l.codigo_almoxarifado_producao,\n"
    "       l.FORNECEDOR_ESTEIRA_AUTOMAT, l.UTILIZA_ESTEIRA_AUTOMATIZADA, l.ID_LAYOUT_PRE_ETQ_PRODUTO,\n"
    "       l.ID_LAYOUT_PRE_ETQ_QUANTIDADE LAYOUT_PRE_ETQ_QUANTIDADE, l.TIPO_PROCESSO, l.CODIGO_FABRICA,\n"
    "       l.DESATIVAR_CONTROLE_PC_PRODUZ, l.PERMITE_SELECIONAR_OP, l.LOTE_ABATE_ETIQUETA_OP_DESTINO,\n"
    "       l.INFORMAR_QTDE_PECAS, l.POSSUI_ETAPAS_PRODUCAO, l.LOCALIZA_OP_SAID_PROD_CODBARRA,\n"
    "       l.IDENTIFICA_PRODUTO_PRODUZIR, l.PERMITE_ALT_DT_IMPRES_SD_PRD, l.ID_LAYOUT_ETQ_ENTRADA_DESOSSA,\n"
    "       l.ID_LAYOUT_PRE_ETQ_ERRO, l.IMPRIME_ETIQUETA_ERRO, l.timeout_pesagem\n"
    "  from kavro_pcp.linha_producao l\n"
    "  join kavro_fis.empresa e on e.codigo_empresa = l.codigo_empresa\n"
    "  join kavro_pcp.usuario_linha_producao u on u.Id_Linha_Producao = l.Id_Linha_Producao\n"
    " where e.codigo_empresa in (SELECT x.codigo_empresa FROM kavro.empresas_permitidas x)\n"
    "   and l.ativa = 1\n"
    "   and l.UTILIZA_ESTEIRA_AUTOMATIZADA = 1\n"
    "   and u.usuario = TRIM(USER)\n"
    " order by descricao";

// Title bar while stopped: system menu (close) and maximise.
const Qt::WindowFlags kBordasParado = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                      Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;

const QColor kVerde(0x00, 0x80, 0x00);
const QColor kVermelho(0xCC, 0x00, 0x00);
const QColor kCinza(0xA0, 0xA0, 0xA4);

QFont fonte(int pixels, bool bold = false) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QFrame* swatch(QWidget* parent, const QColor& c, const QString& name) {
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setFixedSize(12, 12);
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, c);
    f->setPalette(p);
    return f;
}

}  // namespace

TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("F_ProducaoAutomatizada"));
    setWindowFlags(kBordasParado);
    resize(1137, 568);
    setFont(fonte(11));
    Q_Empresa.setSql(QString::fromUtf8(kQEmpresa));
    DefinirModelosSql(*this);

    auto* root = new QVBoxLayout(this);

    // top: line, date, workstation and the start panel
    auto* top = new QGridLayout;
    Label1 = new QLabel(QStringLiteral("Linha de Produção"), this);
    DBLookupComboBox1 = new QComboBox(this);
    DBLookupComboBox1->setFont(fonte(20));
    Label2 = new QLabel(QStringLiteral("Data de Produção"), this);
    cxDateEdit1 = new TcxDateEdit(this);
    cxDateEdit1->setFont(fonte(20));
    Label3 = new QLabel(QStringLiteral("Estação de Trabalho"), this);
    edtestacao = new QLineEdit(this);
    edtestacao->setEnabled(false);
    edtestacao->setFont(fonte(20));
    pnInicio = new QFrame(this);
    pnInicio->setObjectName(QStringLiteral("pnInicio"));
    pnInicio->setAutoFillBackground(true);
    auto* pnl = new QHBoxLayout(pnInicio);
    btnInicio = new QPushButton(QStringLiteral("Iniciar"), pnInicio);
    btnInicio->setFlat(true);
    btnInicio->setFont(fonte(20, true));
    btnInicio->setStyleSheet(QStringLiteral("color: white;"));
    pnl->addWidget(btnInicio);
    top->addWidget(Label1, 0, 0);
    top->addWidget(DBLookupComboBox1, 1, 0);
    top->addWidget(Label2, 0, 1);
    top->addWidget(cxDateEdit1, 1, 1);
    top->addWidget(Label3, 0, 2);
    top->addWidget(edtestacao, 1, 2);
    top->addWidget(pnInicio, 0, 3, 2, 1);
    top->setColumnStretch(0, 3);
    root->addLayout(top);

    edtprogresso = new QLineEdit(this);
    edtprogresso->setReadOnly(true);
    edtprogresso->setFont(fonte(32));
    root->addWidget(edtprogresso);

    // centre: the event grid, with the right bar
    auto* centre = new QHBoxLayout;
    cxGrid1 = new TcxGridView(this);
    MainTableModel = new QStandardItemModel(0, 11, this);
    MainTableModel->setHorizontalHeaderLabels({QStringLiteral("Registro"), QStringLiteral("Serial"),
                                               QStringLiteral("Produto"), QStringLiteral("Descrição"),
                                               QStringLiteral("Peso Bruto"), QStringLiteral("Tara"),
                                               QStringLiteral("Peso Liquido"), QStringLiteral("Qtd"),
                                               QStringLiteral("OP"), QStringLiteral("Número"),
                                               QStringLiteral("Mensagem")});
    cxGrid1->setModel(MainTableModel);
    cxGrid1->setFont(fonte(13));
    cxGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cxGrid1->horizontalHeader()->setSectionResizeMode(10, QHeaderView::Stretch);
    centre->addWidget(cxGrid1, 1);
    auto* bar = new QVBoxLayout;
    btnatualizar = new QToolButton(this);
    btnatualizar->setToolTip(QStringLiteral("Atualiza Informações"));
    btnatualizar->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btnTabelaErros = new QToolButton(this);
    btnTabelaErros->setToolTip(QStringLiteral("Tabela de Erros PLC/ERP"));
    btnTabelaErros->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    bar->addWidget(btnatualizar);
    bar->addWidget(btnTabelaErros);
    bar->addStretch();
    centre->addLayout(bar);
    root->addLayout(centre, 1);

    // bottom: legend and the monitor log
    pnLegenda = new QFrame(this);
    auto* leg = new QHBoxLayout(pnLegenda);
    auto* lblLegendas = new QLabel(QStringLiteral("Legendas:"), pnLegenda);
    lblLegendas->setFont(fonte(11, true));
    leg->addWidget(lblLegendas);
    pnERROR_9999 = swatch(pnLegenda, QColor(0xFF, 0x75, 0x75), QStringLiteral("pnERROR_9999"));
    leg->addWidget(pnERROR_9999);
    leg->addWidget(new QLabel(QStringLiteral("Erros gerais"), pnLegenda));
    pnERROR_0005 = swatch(pnLegenda, QColor(0xFF, 0xFF, 0x80), QStringLiteral("pnERROR_0005"));
    leg->addWidget(pnERROR_0005);
    leg->addWidget(new QLabel(QStringLiteral("Caixa já utilizada"), pnLegenda));
    auto* lblF10 = new QLabel(QStringLiteral("F10"), pnLegenda);
    lblF10->setFont(fonte(11, true));
    leg->addWidget(lblF10);
    leg->addWidget(new QLabel(QStringLiteral("- Parar Automação Tarvo"), pnLegenda));
    cbMonitorar = new QCheckBox(QStringLiteral("Monitorar"), pnLegenda);
    leg->addWidget(cbMonitorar);
    cbReiniciaThread = new QCheckBox(QStringLiteral("Reiniciar Processo Automaticamente"), pnLegenda);
    cbReiniciaThread->setChecked(false);
    cbReiniciaThread->hide();
    leg->addStretch();
    root->addWidget(pnLegenda);

    pnlLog = new QFrame(this);
    auto* logLayout = new QVBoxLayout(pnlLog);
    mmMonitorar = new QTextEdit(pnlLog);
    mmMonitorar->setReadOnly(true);
    mmMonitorar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logLayout->addWidget(mmMonitorar);
    pnlLog->hide();
    mmMonitorar->hide();
    root->addWidget(pnlLog);

    connect(DBLookupComboBox1, qOverload<int>(&QComboBox::activated), this,
            guarded(this, [this](int i) { DBLookupComboBox1CloseUp(i); }));
    connect(cxDateEdit1, &TcxDateEdit::editValueChanged, this,
            guarded(this, [this] { cxDateEdit1PropertiesEditValueChanged(); }));
    connect(edtprogresso, &QLineEdit::textChanged, this, guarded(this, [this] { edtprogressoChange(); }));
    connect(cbMonitorar, &QCheckBox::clicked, this, guarded(this, [this] { cbMonitorarClick(); }));

    edtprogresso->setText(QStringLiteral("Parado"));
    edtprogressoChange();
    setCorPainel(kCinza);
}

TF_ProducaoAutomatizada::~TF_ProducaoAutomatizada() {
    if (F_ProducaoAutomatizada == this) F_ProducaoAutomatizada = nullptr;
}

void TF_ProducaoAutomatizada::showEvent(QShowEvent* e) {
    TForm::showEvent(e);
    if (!e->spontaneous()) FormShow();
}

void TF_ProducaoAutomatizada::closeEvent(QCloseEvent* e) {
    FormClose();
    TForm::closeEvent(e);
}

void TF_ProducaoAutomatizada::FormShow() {
    // Changing the flags of a visible window hides it (and would end a modal run): only when they differ.
    if (windowFlags() != kBordasParado) setWindowFlags(kBordasParado);
    setWindowState(windowState() | Qt::WindowMaximized);

    Q_Empresa.close();
    Q_Empresa.open();
    preencherListaLinhas();
    Q_EmpresaAfterScroll();

    if (!Q_Empresa.isEmpty() &&
        Q_Empresa.fieldByName(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).asString() == QStringLiteral("Tarvo"))
        setWindowTitle(QStringLiteral("Produção Automática - Tarvo"));
    else
        setWindowTitle(QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial"));

    AtualizarBotaoInicio();
    cxDateEdit1->setDate(rt::toQDate(rt::dateOf(DataServidor())));
    edtestacao->setText(NomeEstacao());
    AtualizarBotaoInicio();
    edtprogresso->setText(QStringLiteral("Aguardando iniciar o processo..."));
}

void TF_ProducaoAutomatizada::preencherListaLinhas() {
    filling_ = true;
    DBLookupComboBox1->clear();
    for (Q_Empresa.first(); !Q_Empresa.eof(); Q_Empresa.next())
        DBLookupComboBox1->addItem(Q_Empresa.fieldByName(QStringLiteral("DESCRICAO")).asString(),
                                   Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asFloat());
    Q_Empresa.first();
    DBLookupComboBox1->setCurrentIndex(Q_Empresa.isEmpty() ? -1 : 0);
    filling_ = false;
}

void TF_ProducaoAutomatizada::FormClose() {
    // The window frees itself when closed after a modeless run; a modal run's caller frees it.
}

void TF_ProducaoAutomatizada::Q_EmpresaAfterScroll() { AtualizarBotaoInicio(); }

void TF_ProducaoAutomatizada::DBLookupComboBox1CloseUp(int index) {
    if (filling_ || index < 0) return;
    if (Q_Empresa.moveTo(index)) Q_EmpresaAfterScroll();
}

void TF_ProducaoAutomatizada::cxDateEdit1PropertiesEditValueChanged() { AtualizarBotaoInicio(); }

void TF_ProducaoAutomatizada::edtprogressoChange() {
    QPalette p = edtprogresso->palette();
    p.setColor(QPalette::Text, edtprogresso->text() == QStringLiteral("Parado") ? Qt::red : Qt::black);
    edtprogresso->setPalette(p);
}

void TF_ProducaoAutomatizada::cbMonitorarClick() {
    if (cbMonitorar->isChecked()) {
        mmMonitorar->clear();
        pnlLog->show();
        mmMonitorar->show();
    } else {
        pnlLog->hide();
        mmMonitorar->hide();
    }
}

void TF_ProducaoAutomatizada::setCorPainel(const QColor& c) {
    QPalette p = pnInicio->palette();
    p.setColor(QPalette::Window, c);
    pnInicio->setPalette(p);
}

QColor TF_ProducaoAutomatizada::corPainelInicio() const { return pnInicio->palette().color(QPalette::Window); }

void TF_ProducaoAutomatizada::AtualizarBotaoInicio() {
    const bool completo = !edtestacao->text().isEmpty() && !DBLookupComboBox1->currentText().isEmpty() &&
                          !cxDateEdit1->text().isEmpty();
    if (completo) {
        if (btnInicio->text() == QStringLiteral("Parar")) {
            setCorPainel(kVermelho);
        } else {
            setCorPainel(kVerde);
            pnInicio->setEnabled(true);
        }
    } else {
        setCorPainel(kCinza);
        pnInicio->setEnabled(false);
    }
}

}  // namespace kv
