/*
 * Lets an operator pick a production line and a date, start and stop that line's run, and watch
 * its events and log. FormShow opens the lines first, then the queries that depend on the current
 * line; a start hands the current rows to Nucleo, whose state signals drive the buttons, title bar
 * and timer. The run reports through callbacks that may come from another thread, so log lines
 * wait under a mutex and grid reloads merge behind an atomic flag until GUI timers handle them.
 * Nucleo must end before the window goes, because its callbacks hold a raw pointer to it.
 */
#include "U_ProducaoAutomatizada.h"
#include "U_Preview.h"
#include "sql_eventos.h"

#include <acquisition/modelos_sql.h>
#include <acquisition/thread_leitura.h>
#include <labels/reimpressao_etiqueta.h>
#include <module/application.h>
#include <module/database_utilities.h>
#include <runtime/datetime.h>
#include <runtime/formatsettings.h>
#include <runtime/numbers.h>
#include <runtime/text.h>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QVBoxLayout>
#include <QWindow>

namespace kv {

// Starts null; the destructor resets it, but just when it still points to the window being
// destroyed.
TF_ProducaoAutomatizada* F_ProducaoAutomatizada = nullptr;

namespace {

// The first select adds a fixed row with id 0, so the list has an entry even for a user with no
// line assigned. A union takes its column names from the first select and matches columns by
// position: a column added to one half must be added at the same place in the other. The order is
// by description, so the fixed row is not bound to come first.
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

// The workstation's scale, reader and printer parameters (its default scale item).
const char* const kQParametrosProducao =
    "SELECT\n"
    "       NVL(PBI.ARMAZENA_BUFFER, P.ARMAZENA_BUFFER) ARMAZENA_BUFFER,\n"
    "       NVL(B.NOME_MODELO_BALANCA, P.BALANCA) NOME_MODELO_BALANCA,\n"
    "       NVL(B.ROTINA, 'G') ROTINA,\n"
    "       NVL(PBI.PORTA, P.PORTA) PORTA,\n"
    "       NVL(PBI.SLEEP, P.SLEEP) SLEEP,\n"
    "       NVL(PBI.CARACTER_ESTAB, P.CARACTER_ESTAB) CARACTER_ESTAB,\n"
    "       NVL(PBI.CARACTER_ZERADA, P.CARACTER_ZERADA) CARACTER_ZERADA,\n"
    "       NVL(PBI.MASCARA_STRING_PESO, P.MASCARA_STRING_PESO) MASCARA_STRING_PESO,\n"
    "       NVL(PBI.UTILIZA_ESTABILIZACAO_BALANCA, P.UTILIZA_ESTABILIZACAO_BALANCA) UTILIZA_ESTABILIZACAO_BALANCA,\n"
    "       P.UTILIZA_ESTABILIZACAO_BALANCAO,\n"
    "       NVL(PBI.TAMANHO_BUFFER, 0) TAMANHO_BUFFER,\n"
    "       NVL(PBI.TAMANHO_STRING, P.TAMANHO_STRING) TAMANHO_STRING,\n"
    "       NVL(PBI.NUMERO_DECIMAIS, P.NUMERO_DECIMAIS) NUMERO_DECIMAIS,\n"
    "       NVL(PBI.INICIO_STRING, P.INICIO_STRING) INICIO_STRING,\n"
    "       NVL(PBI.FIM_STRING, P.FIM_STRING) FIM_STRING,\n"
    "       NVL(PBI.POSICOES_PESO, P.POSICOES_PESO) POSICOES_PESO,\n"
    "       NVL(PBI.POSICOES_ESTAB, P.POSICOES_ESTAB) POSICOES_ESTAB,\n"
    "       NVL(PBI.QUANTIDADE_VERIFICACAO_PESO, P.QUANTIDADE_VERIFICACAO_PESO) QUANTIDADE_VERIFICACAO_PESO,\n"
    "       NVL(PBI.VARIACAO_VERIFICACAO_PESO, P.VARIACAO_VERIFICACAO_PESO) VARIACAO_VERIFICACAO_PESO,\n"
    "       NVL(PBI.BITS_SEGUNDOS, P.BITS_SEGUNDOS) BITS_SEGUNDOS,\n"
    "       NVL(PBI.BITS_DADOS, P.BITS_DADOS) BITS_DADOS,\n"
    "       NVL(PBI.BITS_PARADA, P.BITS_PARADA) BITS_PARADA,\n"
    "       NVL(PBI.PARIDADE, P.PARIDADE) PARIDADE,\n"
    "       NVL(PBI.CONTROLE_FLUXO, P.CONTROLE_FLUXO) CONTROLE_FLUXO,\n"
    "       NVL(PBI.INTERVALO_PESO, P.INTERVALO_PESO) INTERVALO_PESO,\n"
    "       NVL(PBI.CASAS_DECIMAIS_ARREDONDA_PESO, P.CASAS_DECIMAIS_ARREDONDA_PESO) CASAS_DECIMAIS_ARREDONDA_PESO,\n"
    "       P.PORTA_LEITOR, P.TIPO_LEITOR, P.STRING_INICIO_LEITOR, P.STRING_FIM_LEITOR,\n"
    "       P.BITS_SEGUNDOS_LEITOR, P.BITS_DADOS_LEITOR, P.BITS_PARADA_LEITOR, P.PARIDADE_LEITOR,\n"
    "       P.CONTROLE_FLUXO_LEITOR, P.ENVIAR_FEEDBACK_LEITOR_SERIAL,\n"
    "       NVL(PBI.FORMA_ENVIO_PESO, B.FORMA_ENVIO_PESO) FORMA_ENVIO_PESO,\n"
    "       NVL(PBI.POSICAO_INICIO_SEQ_PESAGEM, B.POSICAO_INICIO_SEQ_PESAGEM) POSICAO_INICIO_SEQ_PESAGEM,\n"
    "       NVL(PBI.TAMANHO_SEQ_PESAGEM, B.TAMANHO_SEQ_PESAGEM) TAMANHO_SEQ_PESAGEM,\n"
    "       P.ATIVA_LEITOR_2, P.PORTA_LEITOR_2, P.TIPO_LEITOR_2, P.STRING_INICIO_LEITOR_2,\n"
    "       P.STRING_FIM_LEITOR_2, P.BITS_SEGUNDOS_LEITOR_2, P.BITS_DADOS_LEITOR_2, P.BITS_PARADA_LEITOR_2,\n"
    "       P.PARIDADE_LEITOR_2, P.CONTROLE_FLUXO_LEITOR_2, P.ENV_FEEDBACK_LEITOR_SERIAL_2,\n"
    "       P.TAMANHO_STRING_LEITOR_2,\n"
    "       P.PORTA_LEITOR_PH, P.TIPO_LEITOR_PH, P.BITS_SEGUNDOS_LEITOR_PH, P.BITS_DADOS_LEITOR_PH,\n"
    "       P.BITS_PARADA_LEITOR_PH, P.PARIDADE_LEITOR_PH, P.CONTROLE_FLUXO_LEITOR_PH, P.UTILIZA_LEITOR_PH,\n"
    "       P.STRING_INICIO_LEITOR_PH, P.STRING_FIM_LEITOR_PH, P.TAMANHO_MEDICAO_PH,\n"
    "       P.POSICAO_INICIO_MEDICAO_PH, P.NUMERO_DECIMAIS_MEDICAO_PH, P.TAMANHO_STRING_LEITOR_PH,\n"
    "       P.USA_SPOOL_IMPRESSAO_ETIQUETA, P.TERMINAL_SEM_PORTA_SERIAL, P.UTILIZA_RFID,\n"
    "       P.EQUIP_CLAS_UTILIZA, P.EQUIP_CLAS_CONFIRMACAO_AUTO, P.EQUIP_CLAS_CARC_INI_STR,\n"
    "       P.EQUIP_CLAS_CARC_FIM_STR, P.EQUIP_CLAS_PORTA, P.EQUIP_CLAS_BITS_SEGUNDOS,\n"
    "       P.EQUIP_CLAS_BITS_DADOS, P.EQUIP_CLAS_BITS_PARADA, P.EQUIP_CLAS_PARIDADE,\n"
    "       P.EQUIP_CLAS_CONTROLE_FLUXO, P.EQUIP_CLAS_INICIO_TOUCINHO, P.EQUIP_CLAS_TAMANHO_TOUCINHO,\n"
    "       P.EQUIP_CLAS_INICIO_LOMBO, P.EQUIP_CLAS_TAMANHO_LOMBO, P.EQUIP_CLAS_INICIO_PCM,\n"
    "       P.EQUIP_CLAS_TAMANHO_PCM, P.TROCAR_PROD_BALANCA_ZERADA,\n"
    "       PBI.COMANDO_LEITURA_BALANCA, PBI.PROTOCOLO_CAPTURA_PESO,\n"
    "       P.PORTA_IMPRESSORA_1, P.PORTA_IMPRESSORA_2,\n"
    "       PBI.COMUNICACAO, PBI.IP, PBI.IP_PORTA, P.TERMINAL_DIF, PBI.DETECTAR_PORTA_SERIAL,\n"
    "       PBI.ID_PARAMETRO_BALANCA_ITEM, P.ID_PARAMETRO_BALANCA\n"
    "  FROM KAVRO_PCP.PARAMETRO_BALANCA P\n"
    "  LEFT JOIN KAVRO_PCP.PARAMETRO_BALANCA_ITEM PBI ON P.ID_PARAMETRO_BALANCA = PBI.ID_PARAMETRO_BALANCA\n"
    "  LEFT JOIN KAVRO_PCP.BALANCA B ON PBI.ID_BALANCA = B.ID_BALANCA\n"
    " WHERE P.ESTACAO = :NOME_ESTACAO\n"
    "   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA\n"
    "   AND NVL(PBI.PADRAO, 1) = 1\n";

// Lists the processes of one line whose output weighing is 'M', in SEQUENCIA order.
// POSSUI_PROCESSO_IRMAO counts the row itself too: 1 means alone in its group, 2 or more means it
// has siblings, and a null AGRUPAR gives 0 because null equals nothing in SQL.
const char* const kQProcesso =
    "SELECT P.ID_PROCESSO, P.DESCRICAO DESCRICAO_PROCESSO, LP.SEQUENCIA,\n"
    "       LP.PESAGEM_ENTRADA, DECODE(LP.PESAGEM_ENTRADA, 'A', 'Automática', 'Manual') DESCRICAO_PESAGEM_ENTRADA,\n"
    "       LP.PESAGEM_SAIDA, DECODE(LP.PESAGEM_SAIDA, 'A', 'Automática', 'Manual') DESCRICAO_PESAGEM_SAIDA,\n"
    "       LP.AGRUPAR, LP.IMPRIMIR_ETIQUETA, LP.CODIGO_ALMOXARIFADO,\n"
    "       (SELECT COUNT(*) FROM KAVRO_PCP.LINHA_PRODUCAO_PROCESSO X\n"
    "         WHERE X.ID_LINHA_PRODUCAO = LP.ID_LINHA_PRODUCAO AND X.AGRUPAR = LP.AGRUPAR) POSSUI_PROCESSO_IRMAO\n"
    "  FROM KAVRO_PCP.PROCESSO P\n"
    "  JOIN KAVRO_PCP.LINHA_PRODUCAO_PROCESSO LP ON LP.ID_PROCESSO = P.ID_PROCESSO\n"
    " WHERE LP.ID_LINHA_PRODUCAO = :ID_LINHA_PRODUCAO\n"
    "   AND LP.PESAGEM_SAIDA = 'M'\n"
    " ORDER BY LP.SEQUENCIA";

// Title bar while stopped: system menu (close) and maximise; while running: maximise only.
const Qt::WindowFlags kBordasParado = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                      Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
const Qt::WindowFlags kBordasExecutando = Qt::Window | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint;

// Start panel colours: green when a start is possible, red while the line runs, grey while a field
// is missing or the last run is still ending.
const QColor kVerde(0x00, 0x80, 0x00);
const QColor kVermelho(0xCC, 0x00, 0x00);
const QColor kCinza(0xA0, 0xA0, 0xA4);

// 25 x 60 x 1000 ms. The count begins again each time the core reports that it is running.
const int kIntervaloReinicio = 1500000;      // 25 minutes
const int kIntervaloMonitor = 100;           // ms between two batches of monitor lines
const qint64 kIntervaloAtualizacao = 1000;   // ms between two reloads of the grid asked by the thread
const int kEsperaGradeSemServidorMs = 2000;  // ms before a reload that found no server is tried again

// Three decimals, with the part after the semicolon for negative weights. The separators come from
// the runtime's format settings, which setarDecimalSeparator changes.
const QString kMascaraPeso = QStringLiteral(",0.000;-,0.000");

// Sizes are in pixels, not points, so the text keeps its size relative to the fixed pixel sizes
// used in this window whatever the screen's DPI setting.
QFont fonte(int pixels, bool bold = false) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// The colour lives in the palette's Window role, and CorMensagem reads it back from there to paint
// the grid rows: changing a swatch changes the rows with it. Without the automatic background fill
// the palette colour would not be painted. The parent owns the frame.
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

// Grid columns: caption, field, weight mask, right-aligned.
struct Coluna {
    // UTF-8 text, as captions carry accents.
    const char* titulo;
    // Field name in MainTable, converted as Latin-1 by preencherGrade, so it has to stay plain
    // ASCII.
    const char* campo;
    // True sends the value through kMascaraPeso; otherwise the field's own text is shown.
    bool peso;
    bool direita;
};
// The order here is the order of the grid's columns. preencherGrade formats position 0 as a date
// with time, so the registration time must stay first.
const Coluna kColunas[] = {
    {"Registro", "data_criacao", false, false},
    {"Serial", "id_pre_etiqueta", false, false},
    {"Produto", "codigo_produto", false, false},
    {"Descrição", "descproduto", false, false},
    {"Peso Bruto", "peso", true, true},
    {"Tara", "tara", true, true},
    {"Peso Liquido", "peso_liquido", true, true},
    {"Qtd", "qtd_pecas", false, true},
    {"OP", "op", false, true},
    {"Número", "numero_caixa", false, false},
    {"Mensagem", "mensagem", false, false},
};
// Positions in kColunas counted from 0: data_criacao is 0, numero_caixa 9 and mensagem 10.
// Inserting or moving a column means correcting both constants, or the reprint menu would read the
// wrong cell and the wrong column would stretch.
constexpr int kColunaNumero = 9;
constexpr int kColunaMensagem = 10;

}  // namespace

// Builds the controls, timers and the line core but opens no query: the data is read by FormShow
// when the window is shown. The core is created near the end because its callbacks use the log,
// the timers and the grid.
TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("F_ProducaoAutomatizada"));
    setWindowFlags(kBordasParado);
    resize(1137, 568);
    setFont(fonte(11));
    // The SQL texts are converted from UTF-8 because some hold accented literals, such as
    // 'Automática' in kQProcesso.
    Q_Empresa.setSql(QString::fromUtf8(kQEmpresa));
    MainTable.setSql(QString::fromUtf8(kMainTable));
    Q_Parametros.setSql(QString::fromUtf8(SqlParametros()));
    Q_ParametrosProducao.setSql(QString::fromUtf8(kQParametrosProducao));
    Q_Processo.setSql(QString::fromUtf8(kQProcesso));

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
    // The operator cannot edit the station: FormShow fills it in, and an empty one keeps the start
    // panel disabled.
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
    // In a dialog an auto-default button can be pressed by Enter from another field; here that
    // would start or stop the line by accident.
    btnInicio->setAutoDefault(false);
    btnInicio->setDefault(false);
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
    QVector<TModeloGrade::Coluna> colunas;
    for (const Coluna& c : kColunas)
        colunas.push_back({QString::fromUtf8(c.titulo),
                           c.direita ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter});
    // Both the model and the grid are children of the window, which frees them.
    MainTableModel = new TModeloGrade(std::move(colunas), this);
    cxGrid1->setModel(MainTableModel);
    cxGrid1->setFont(fonte(13));
    QPalette gp = cxGrid1->palette();
    gp.setColor(QPalette::Base, Qt::white);
    gp.setColor(QPalette::Text, Qt::black);
    cxGrid1->setPalette(gp);
    cxGrid1->setWordWrap(true);
    cxGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click on the grid leaves the keyboard focus where it was.
    cxGrid1->setFocusPolicy(Qt::NoFocus);
    cxGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to come after the call for the whole header, which sets the mode of all sections and
    // would undo this one. The message column then takes the width the others leave.
    cxGrid1->horizontalHeader()->setSectionResizeMode(kColunaMensagem, QHeaderView::Stretch);
    // Column widths follow the rows in sight; so do row heights (a long message wraps).
    cxGrid1->horizontalHeader()->setResizeContentsPrecision(0);
    cxGrid1->setAlturaLinhasPeloConteudo(true);
    // A registered box's row offers its label again.
    pmGrade = new QMenu(cxGrid1);
    pmGrade->setObjectName(QStringLiteral("pmGrade"));
    acReimprimirEtiqueta = pmGrade->addAction(QStringLiteral("Reimprimir etiqueta"));
    acReimprimirEtiqueta->setObjectName(QStringLiteral("acReimprimirEtiqueta"));
    cxGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The box number is read when the menu opens and kept in the action's data, because the grid
    // can be reloaded while the menu is up and the row under the pointer may then be another box.
    // A click outside the rows, or on a row with no number, gives an empty text and leaves the
    // action disabled.
    connect(cxGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        runGuarded(this, [&] {
            const QModelIndex i = cxGrid1->indexAt(pos);
            const QString numero =
                i.isValid() ? MainTableModel->index(i.row(), kColunaNumero).data().toString().trimmed() : QString();
            acReimprimirEtiqueta->setData(numero);
            acReimprimirEtiqueta->setEnabled(!numero.isEmpty());
            pmGrade->popup(cxGrid1->viewport()->mapToGlobal(pos));
        });
    });
    // Takes the number stored when the menu opened, not the row now under the pointer.
    connect(acReimprimirEtiqueta, &QAction::triggered, this,
            [this] { runGuarded(this, [&] { ReimprimirEtiquetaCaixa(acReimprimirEtiqueta->data().toString()); }); });
    centre->addWidget(cxGrid1, 1);
    auto* bar = new QVBoxLayout;
    btnatualizar = new QToolButton(this);
    btnatualizar->setObjectName(QStringLiteral("btnatualizar"));
    btnatualizar->setToolTip(QStringLiteral("Atualiza Informações"));
    btnatualizar->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btnTabelaErros = new QToolButton(this);
    btnTabelaErros->setObjectName(QStringLiteral("btnTabelaErros"));
    btnTabelaErros->setToolTip(QStringLiteral("Tabela de Erros PLC/ERP"));
    btnTabelaErros->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnEstatisticas = new QToolButton(this);
    btnEstatisticas->setObjectName(QStringLiteral("btnEstatisticas"));
    btnEstatisticas->setToolTip(QStringLiteral("Estatísticas da linha (F9)"));
    btnEstatisticas->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    bar->addWidget(btnatualizar);
    bar->addWidget(btnTabelaErros);
    bar->addWidget(btnEstatisticas);
    bar->addStretch();
    centre->addLayout(bar);
    root->addLayout(centre, 1);

    // bottom: legend and the monitor log
    pnLegenda = new QFrame(this);
    auto* leg = new QHBoxLayout(pnLegenda);
    auto* lblLegendas = new QLabel(QStringLiteral("Legendas:"), pnLegenda);
    lblLegendas->setFont(fonte(11, true));
    leg->addWidget(lblLegendas);
    // Colour of the rows whose code is 1 to 4 or 6 to 9999.
    pnERROR_9999 = swatch(pnLegenda, QColor(0xFF, 0x75, 0x75), QStringLiteral("pnERROR_9999"));
    leg->addWidget(pnERROR_9999);
    leg->addWidget(new QLabel(QStringLiteral("Erros gerais"), pnLegenda));
    // Colour of the rows whose code is 5.
    pnERROR_0005 = swatch(pnLegenda, QColor(0xFF, 0xFF, 0x80), QStringLiteral("pnERROR_0005"));
    leg->addWidget(pnERROR_0005);
    leg->addWidget(new QLabel(QStringLiteral("Caixa já utilizada"), pnLegenda));
    auto* lblF10 = new QLabel(QStringLiteral("F10"), pnLegenda);
    lblF10->setFont(fonte(11, true));
    leg->addWidget(lblF10);
    leg->addWidget(new QLabel(QStringLiteral("- Parar Automação Tarvo"), pnLegenda));
    cbMonitorar = new QCheckBox(QStringLiteral("Monitorar"), pnLegenda);
    leg->addWidget(cbMonitorar);
    // Hidden and unchecked, so a run gets reiniciaAoFalhar as false from LerConfiguracao unless
    // code ticks this box.
    cbReiniciaThread = new QCheckBox(QStringLiteral("Reiniciar Processo Automaticamente"), pnLegenda);
    cbReiniciaThread->setChecked(false);
    cbReiniciaThread->hide();
    leg->addStretch();
    root->addWidget(pnLegenda);

    pnlLog = new QFrame(this);
    auto* logLayout = new QVBoxLayout(pnlLog);
    mmMonitorar = new QPlainTextEdit(pnlLog);
    mmMonitorar->setReadOnly(true);
    mmMonitorar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A line standing idle writes several lines per pass: the log keeps the latest ones only.
    mmMonitorar->setMaximumBlockCount(MaxLinhasMonitor);
    // Only code writes to the log, so an undo history would cost memory for nothing.
    mmMonitorar->setUndoRedoEnabled(false);
    logLayout->addWidget(mmMonitorar);
    // The log stays out of the layout's way until cbMonitorarClick shows it.
    pnlLog->hide();
    mmMonitorar->hide();
    root->addWidget(pnlLog);

    // Created but not started: EstadoNucleoMudou starts it when a run is up and stops it when the
    // run is ending.
    TimerThread = new QTimer(this);
    TimerThread->setInterval(kIntervaloReinicio);
    connect(TimerThread, &QTimer::timeout, this, guarded(this, [this] { TimerThreadTimer(); }));
    monitorTimer_ = new QTimer(this);
    // Single shot: the first line of a batch starts it, and the lines arriving in the next 100 ms
    // go out together.
    monitorTimer_->setSingleShot(true);
    monitorTimer_->setInterval(kIntervaloMonitor);
    connect(monitorTimer_, &QTimer::timeout, this, [this] { descarregarMonitor(); });
    atualizacaoTimer_ = new QTimer(this);
    atualizacaoTimer_->setSingleShot(true);
    connect(atualizacaoTimer_, &QTimer::timeout, this, [this] {
        // Cleared before the reload, not after it: a request that arrives while the grid is being
        // read then schedules another reload, and the event behind it is not missed.
        atualizacaoPendente_ = false;
        if (destruindo_) return;
        runGuarded(this, [this] {
            try {
                btnatualizarClick();
            } catch (const db::ConnectionLostError& e) {
                // The database server is away (the worker reports its wait): the grid keeps what it shows
                // and is read again shortly, with no message box in front of the operator.
                Monitoragem(QStringLiteral("Grade não atualizada: servidor do banco de dados indisponível (%1)")
                                .arg(QString::fromUtf8(e.what())));
                // exchange returns the old value. If another request set the flag during the
                // failed reload, that one brings its own timer start; otherwise this marks a retry
                // as pending and waits 2000 ms. Either way one reload is pending, not two.
                if (!atualizacaoPendente_.exchange(true)) atualizacaoTimer_->start(kEsperaGradeSemServidorMs);
            }
        });
    });

    // activated is emitted for a choice by the user, not for setCurrentIndex, so filling the list
    // does not come through here.
    connect(DBLookupComboBox1, qOverload<int>(&QComboBox::activated), this,
            guarded(this, [this](int i) { DBLookupComboBox1CloseUp(i); }));
    connect(cxDateEdit1, &TcxDateEdit::editValueChanged, this,
            guarded(this, [this] { cxDateEdit1PropertiesEditValueChanged(); }));
    connect(edtprogresso, &QLineEdit::textChanged, this, guarded(this, [this] { edtprogressoChange(); }));
    connect(cbMonitorar, &QCheckBox::clicked, this, guarded(this, [this] { cbMonitorarClick(); }));
    connect(btnInicio, &QPushButton::clicked, this, guarded(this, [this] { btnInicioClick(); }));
    connect(btnatualizar, &QToolButton::clicked, this, guarded(this, [this] { btnatualizarClick(); }));
    connect(btnTabelaErros, &QToolButton::clicked, this, guarded(this, [this] { btnTabelaErrosClick(); }));
    connect(btnEstatisticas, &QToolButton::clicked, this, guarded(this, [this] { btnEstatisticasClick(); }));
    // The report is built over this data set, which btnTabelaErrosClick opens afresh before each
    // preview.
    Q_ListError.setSql(SqlListaErros());
    ppRListError = std::make_unique<TRelatorioListaErros>(Q_ListError);
    ppRListError->BeforePrint = [this] { ppRListErrorBeforePrint(); };

    // The runs of the line report here; the worker's outputs are safe from its thread.
    TSaidasLinha saidas;
    // The lambdas hold the window's raw pointer and may be called from the worker. Monitoragem and
    // LimparMonitoragem therefore touch just mutex-protected members and queue the rest, and
    // SolicitarAtualizacao sets an atomic flag and queues its timer start. New code in these three
    // must not touch a widget directly.
    saidas.monitor = [this](const QString& texto) { Monitoragem(texto); };
    saidas.limparMonitor = [this] { LimparMonitoragem(); };
    saidas.atualizarGrade = [this] { SolicitarAtualizacao(); };
    saidas.impressaoErro = [this](int qtd, double idioma, const QString& numero) {
        return ImpressaoErro(qtd, idioma, numero);
    };
    saidas.contexto = this;
    // The core gets the progress field itself besides the callbacks. Being a child of the window
    // does not end its threads in time, hence the explicit Encerrar in the destructor.
    Nucleo = new TNucleoLinha(edtprogresso, std::move(saidas), this);
    connect(Nucleo, &TNucleoLinha::estadoMudou, this,
            guarded(this, [this](TNucleoLinha::Estado e) { EstadoNucleoMudou(e); }));
    connect(Nucleo, &TNucleoLinha::execucaoTerminou, this,
            guarded(this, [this](bool erro, bool reiniciar) { ExecutarDepoisThread(erro, reiniciar); }));

    // The window sees the keys before its controls (F10 wherever the focus is).
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);

    // Controls carry their names, so that tools and scripts driving the window find them.
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
    edtestacao->setObjectName(QStringLiteral("edtestacao"));
    btnInicio->setObjectName(QStringLiteral("btnInicio"));
    edtprogresso->setObjectName(QStringLiteral("edtprogresso"));
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cbMonitorar->setObjectName(QStringLiteral("cbMonitorar"));
    mmMonitorar->setObjectName(QStringLiteral("mmMonitorar"));

    edtprogresso->setText(QStringLiteral("Parado"));
    edtprogressoChange();
    // Grey until FormShow has filled in the station and date and AtualizarBotaoInicio can judge
    // the fields.
    setCorPainel(kCinza);
}

// destruindo_ is set first, so that a grid reload or an end-of-run signal arriving while the core
// shuts down returns without work. Encerrar has to run here, while the members used by the
// callbacks still exist: they are destroyed after this body.
TF_ProducaoAutomatizada::~TF_ProducaoAutomatizada() {
    destruindo_ = true;
    Nucleo->Encerrar(true);
    if (F_ProducaoAutomatizada == this) F_ProducaoAutomatizada = nullptr;
}

// ---- show, close, keys ---------------------------------------------------------------------------

void TF_ProducaoAutomatizada::showEvent(QShowEvent* e) {
    TForm::showEvent(e);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. FormShow would then reopen the queries and reset the chosen line and date, even in
    // the middle of a run, so it runs just for shows asked by the program.
    if (!e->spontaneous()) FormShow();
}

void TF_ProducaoAutomatizada::closeEvent(QCloseEvent* e) {
    // While the process runs the title bar offers no close, and a close asked otherwise is refused too:
    // the operator stops the line first. (Freeing the window still stops and waits for its threads.)
    if (executando()) {
        e->ignore();
        return;
    }
    // Runs before the base class accepts the close, so the threads have ended by the time the
    // window goes away. A stopped run still finishing its last box does not count as executando(),
    // so the close gets here and waits for it.
    FormClose();
    TForm::closeEvent(e);
}

// A dialog can be dismissed through reject() without a close event, so the refusal made in
// closeEvent is needed here as well.
void TF_ProducaoAutomatizada::reject() {
    if (executando()) return;
    TForm::reject();
}

// Handles keys that reach the window itself; those typed in a control pass eventFilter first. F9
// and F10 end here, and Escape is swallowed so that the base class does not dismiss the window.
void TF_ProducaoAutomatizada::keyPressEvent(QKeyEvent* e) {
    if (FormKeyDown(e->key())) return;
    if (e->key() == Qt::Key_Escape) return;  // the window is closed by its title bar only
    TForm::keyPressEvent(e);
}

// Installed on the child widgets at the end of the constructor, so a widget created later does not
// pass through it. An exception must not travel through Qt's event delivery: it is caught here,
// handed to the application's handler, and the event counts as taken.
bool TF_ProducaoAutomatizada::eventFilter(QObject* watched, QEvent* e) {
    try {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            // Returning true stops the key here, so the focused control does not see it and F10
            // does not act twice.
            if (FormKeyDown(k->key())) return true;
        } else if (e->type() == QEvent::FocusOut && watched == DBLookupComboBox1) {
            AtualizarBotaoInicio();  // DBLookupComboBox1Exit
        }
        return TForm::eventFilter(watched, e);
    } catch (...) {
        Application().handleException(this, std::current_exception());
        return true;
    }
}

// Returns true when the key was taken. F9 shows the statistics in any state of the line. F10 acts
// as the start button, and is taken even when the panel is disabled, in which case nothing starts
// or stops.
bool TF_ProducaoAutomatizada::FormKeyDown(int key) {
    if (key == Qt::Key_F9) {
        btnEstatisticasClick();
        return true;
    }
    if (key != Qt::Key_F10) return false;
    if (pnInicio->isEnabled()) btnInicioClick();
    return true;
}

// Switches between the two title bars; a window not yet shown goes through setWindowFlags, and
// just when the flags differ.
void TF_ProducaoAutomatizada::setBordas(bool emExecucao) {
    const Qt::WindowFlags f = emExecucao ? kBordasExecutando : kBordasParado;
    // Changing the flags of a visible widget hides it (and would end a modal run): a shown window gets
    // its new title bar from its platform window directly.
    if (QWindow* w = windowHandle(); w && isVisible())
        w->setFlags(f);
    else if (windowFlags() != f)
        setWindowFlags(f);
}

// Tells whether the line runs from the operator's point of view, which decides about closing, the
// panel colour and the button. Stopping counts as running when a restart is pending, since a new
// run follows; a plain stop does not, even though the last box may still be in progress.
bool TF_ProducaoAutomatizada::executando() const {
    switch (Nucleo->estado()) {
        case TNucleoLinha::Estado::Iniciando:
        case TNucleoLinha::Estado::Executando:
            return true;
        case TNucleoLinha::Estado::Parando:
            return Nucleo->reinicioPendente();
        case TNucleoLinha::Estado::Parado:
            break;
    }
    return false;
}

// The settings are reached by reference, so the change holds for whoever formats through them
// afterwards. The thousands separator takes the opposite sign: ',' gives '.', and anything else,
// such as '.', gives ','. The two can therefore not be equal.
void TF_ProducaoAutomatizada::setarDecimalSeparator(QChar separador) {
    rt::FormatSettings& fs = rt::formatSettings();
    fs.decimalSeparator = separador;
    fs.thousandSeparator = separador == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
}

// Runs at each show asked by the program. The order matters: the lines are read first, because the
// process and parameter queries take their line and company from the current row of Q_Empresa.
void TF_ProducaoAutomatizada::FormShow() {
    setBordas(false);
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
    // The day comes from the database server, not from the workstation's clock, and dateOf drops
    // the time.
    cxDateEdit1->setDate(rt::toQDate(rt::dateOf(DataServidor())));
    edtestacao->setText(NomeEstacao());
    // Needed after the station is filled in: no signal is connected to that field, so nothing else
    // would notice that the three required fields are now complete.
    AtualizarBotaoInicio();

    // With no line at all the company is 0, and the two parameter queries still open with a value
    // bound.
    const double empresa = Q_Empresa.isEmpty() ? 0 : Q_Empresa.fieldByName(QStringLiteral("codigo_empresa")).asFloat();
    Q_Parametros.close();
    Q_Parametros.paramByName(QStringLiteral("codigo_empresa")).setAsFloat(empresa);
    Q_Parametros.open();
    Q_ParametrosProducao.close();
    Q_ParametrosProducao.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsFloat(empresa);
    Q_ParametrosProducao.paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(NomeEstacao());
    Q_ParametrosProducao.open();

    // A text other than "Parado", so edtprogressoChange paints it black.
    edtprogresso->setText(QStringLiteral("Aguardando iniciar o processo..."));
    TimerThread->stop();
    TimerThread->setInterval(kIntervaloReinicio);
}

// Ends the core before the window closes, waiting also for a run that was told to stop but has not
// finished.
void TF_ProducaoAutomatizada::FormClose() {
    // Closing while the process runs stops it first (the PLC sees the ERP busy and the line's devices
    // are released), then the window waits for its threads: they read its datasets and fields.
    if (executando()) runGuarded(this, [this] { ControlarProcesso(0); });
    Nucleo->Encerrar(true);
}

// ---- line, date, start panel ---------------------------------------------------------------------

void TF_ProducaoAutomatizada::preencherListaLinhas() {
    // Keeps DBLookupComboBox1CloseUp from reacting while the list and the data set's position are
    // out of step.
    filling_ = true;
    DBLookupComboBox1->clear();
    // Rows are added in data set order, so item i of the list is row i of Q_Empresa.
    // DBLookupComboBox1CloseUp relies on it when it moves the data set to the chosen index;
    // sorting or filtering the list would select another line.
    for (Q_Empresa.first(); !Q_Empresa.eof(); Q_Empresa.next())
        DBLookupComboBox1->addItem(Q_Empresa.fieldByName(QStringLiteral("DESCRICAO")).asString(),
                                   Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asFloat());
    // The loop leaves the data set past its last row. It goes back to the first, matching index 0
    // in the list, because the rest of the window reads the current row of Q_Empresa as the chosen
    // line.
    Q_Empresa.first();
    DBLookupComboBox1->setCurrentIndex(Q_Empresa.isEmpty() ? -1 : 0);
    filling_ = false;
}

// Called by hand after Q_Empresa has moved, and not by the data set itself: code that moves it
// must call this too, or Q_Processo keeps the processes of the former line. An empty list binds id
// 0.
void TF_ProducaoAutomatizada::Q_EmpresaAfterScroll() {
    AtualizarBotaoInicio();
    Q_Processo.close();
    Q_Processo.paramByName(QStringLiteral("ID_LINHA_PRODUCAO"))
        .setAsFloat(Q_Empresa.isEmpty() ? 0 : Q_Empresa.fieldByName(QStringLiteral("id_linha_producao")).asFloat());
    Q_Processo.open();
}

// Moves Q_Empresa to the chosen item and reloads what depends on it. A negative index means no
// choice.
void TF_ProducaoAutomatizada::DBLookupComboBox1CloseUp(int index) {
    if (filling_ || index < 0) return;
    if (Q_Empresa.moveTo(index)) Q_EmpresaAfterScroll();
    AtualizarBotaoInicio();
}

// The field can be emptied, and an empty date disables the start panel.
void TF_ProducaoAutomatizada::cxDateEdit1PropertiesEditValueChanged() { AtualizarBotaoInicio(); }

// Red for exactly "Parado", black for any other text. The comparison is with the whole text, so
// changing that word elsewhere in the window means changing it here too.
void TF_ProducaoAutomatizada::edtprogressoChange() {
    QPalette p = edtprogresso->palette();
    p.setColor(QPalette::Text, edtprogresso->text() == QStringLiteral("Parado") ? Qt::red : Qt::black);
    edtprogresso->setPalette(p);
}

// The panel's palette is where the colour is kept; corPainelInicio reads it back from there.
void TF_ProducaoAutomatizada::setCorPainel(const QColor& c) {
    QPalette p = pnInicio->palette();
    p.setColor(QPalette::Window, c);
    pnInicio->setPalette(p);
}

QColor TF_ProducaoAutomatizada::corPainelInicio() const { return pnInicio->palette().color(QPalette::Window); }

// A start needs a station, a line and a date. With all three the panel is red during a run, and
// green and enabled otherwise; with one missing it is grey and disabled. While the line runs the
// enabled state is left as it is, so that the operator can still stop it.
void TF_ProducaoAutomatizada::AtualizarBotaoInicio() {
    const bool completo =
        !edtestacao->text().isEmpty() && !DBLookupComboBox1->currentText().isEmpty() && !cxDateEdit1->text().isEmpty();
    if (completo) {
        if (executando()) {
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

// ---- process control -----------------------------------------------------------------------------

void TF_ProducaoAutomatizada::btnInicioClick() {
    // The line core decides: a start is taken only while stopped (never while a thread is being built,
    // whose set-up may run an event loop of its own, nor while the last run is still ending).
    switch (Nucleo->estado()) {
        case TNucleoLinha::Estado::Parado:
            ControlarProcesso(1);
            break;
        case TNucleoLinha::Estado::Executando:
            ControlarProcesso(0);
            break;
        case TNucleoLinha::Estado::Parando:
            // A restart waiting for the last box: the operator's stop cancels it.
            if (Nucleo->reinicioPendente()) ControlarProcesso(0);
            break;
        case TNucleoLinha::Estado::Iniciando:
            break;
    }
}

// Gathers what a run needs at the moment of the start: the rows on which the data sets stand, the
// station and the restart option. The line is the current row of Q_Empresa, so the data set must
// be in step with the list by now. Q_Processo stands where its opening left it, on the lowest
// SEQUENCIA.
TConfiguracaoLinha TF_ProducaoAutomatizada::LerConfiguracao() {
    TConfiguracaoLinha c;
    c.linha = db::Row::current(Q_Empresa);
    c.processo = db::Row::current(Q_Processo);
    c.parametros = db::Row::current(Q_Parametros);
    c.parametrosProducao = db::Row::current(Q_ParametrosProducao);
    c.estacao = edtestacao->text();
    c.reiniciaAoFalhar = cbReiniciaThread->isChecked();
    return c;
}

// 1 starts the line and any other value stops it; the callers here pass 1 or 0. A start that
// returns false while the core is stopped again is a failed set-up, and just then is the grid read
// at once.
void TF_ProducaoAutomatizada::ControlarProcesso(short modo) {
    if (modo == 1) {
        // The window follows the core's states (EstadoNucleoMudou) and ends (ExecutarDepoisThread, which
        // shows "Parado"); a run whose set-up failed shows the set-up's rows in the grid at once.
        if (!Nucleo->Iniciar(LerConfiguracao()) && Nucleo->estado() == TNucleoLinha::Estado::Parado)
            btnatualizarClick();
        return;
    }
    // The window shows the stop before the core is asked for it, so the operator sees the answer
    // without waiting for the box in progress.
    mostrarParado();
    Nucleo->Parar();
}

// The window's look follows these signals rather than the click, so that restarts by the timer,
// which involve no click, are shown as well.
void TF_ProducaoAutomatizada::EstadoNucleoMudou(TNucleoLinha::Estado estado) {
    switch (estado) {
        case TNucleoLinha::Estado::Executando:
            setBordas(true);
            // Forgets the outcome of the previous run; ExecutarDepoisThread sets it again when
            // this one ends.
            vErroThread = false;
            edtprogresso->setText(QStringLiteral("Aguardando a pesagem..."));
            btnInicio->setText(QStringLiteral("Parar"));
            setCorPainel(kVermelho);
            // Starting a running timer begins its interval again, so the 25 minutes count from the
            // latest run.
            TimerThread->start(kIntervaloReinicio);
            // btnatualizarClick reads both fields for its query. Locked, they keep the grid on the
            // line and date with which the run was started.
            DBLookupComboBox1->setEnabled(false);
            cxDateEdit1->setEnabled(false);
            break;
        case TNucleoLinha::Estado::Parando:
            TimerThread->stop();
            // A restart keeps the running look until the next run is up; a stop shows stopped at once,
            // with the start panel off (grey) until the last box is done.
            if (!Nucleo->reinicioPendente()) {
                mostrarParado();
                // Must follow mostrarParado, which ends in AtualizarBotaoInicio: with all fields
                // filled in and no restart pending, that call leaves the panel green and enabled.
                // Set earlier, the grey would be lost and the panel would invite a start while the
                // last box is still in progress.
                setCorPainel(kCinza);
                pnInicio->setEnabled(false);
            }
            break;
        case TNucleoLinha::Estado::Parado:
            // The run is over: AtualizarBotaoInicio, called inside, enables the panel that was
            // switched off while stopping.
            mostrarParado();
            break;
        case TNucleoLinha::Estado::Iniciando:
            break;
    }
}

// Restores the stopped look and unlocks the line and the date. AtualizarBotaoInicio comes last
// because the green set above is provisional: it turns grey if a field is missing.
void TF_ProducaoAutomatizada::mostrarParado() {
    setBordas(false);
    edtprogresso->setText(QStringLiteral("Parado"));
    btnInicio->setText(QStringLiteral("Iniciar"));
    setCorPainel(kVerde);
    TimerThread->stop();
    DBLookupComboBox1->setEnabled(true);
    cxDateEdit1->setEnabled(true);
    AtualizarBotaoInicio();
}

void TF_ProducaoAutomatizada::TimerThreadTimer() {
    // The worker is renewed: the old one finishes its box and ends, then a new one starts.
    Nucleo->Reiniciar();
}

void TF_ProducaoAutomatizada::ExecutarDepoisThread(bool erro, bool reiniciar) {
    // The signal can still arrive while the destructor waits for the core; the widgets must then
    // be left alone.
    if (destruindo_) return;
    (void)reiniciar;
    vErroThread = erro;
    // After a restart this text lasts until the next run reports that it is running.
    edtprogresso->setText(QStringLiteral("Parado"));
    // Goes through the throttled request, so the last events of the run appear without a second
    // reload when one is already pending.
    SolicitarAtualizacao();
}

// ---- event grid ----------------------------------------------------------------------------------

int TF_ProducaoAutomatizada::CodigoMensagem(const QString& mensagem) {
    // Returns 0 for a message without a readable code, which gives no row colour. Surrounding
    // blanks are removed first because the code is read from a fixed position.
    const QString t = rt::trim(mensagem);
    if (!t.contains(QLatin1String("ERROR"))) return 0;
    qint64 codigo = 0;
    // "ERROR" takes positions 0 to 4 and one separator position 5, so the four digits are at 6 to
    // 9: "ERROR 0005 ..." gives "0005" and then 5. Text there that is not a number gives 0.
    if (!rt::tryStrToInt(t.mid(6, 4), codigo)) return 0;
    return int(codigo);
}

// Code 5 has a colour of its own, 1 to 4 and 6 to 9999 share the other, and 0 leaves the row with
// the grid's normal background. Four digits cannot exceed 9999.
std::optional<QColor> TF_ProducaoAutomatizada::CorMensagem(const QString& mensagem) const {
    const int codigo = CodigoMensagem(mensagem);
    if ((codigo >= 1 && codigo <= 4) || (codigo >= 6 && codigo <= 9999))
        return pnERROR_9999->palette().color(QPalette::Window);
    if (codigo == 5) return pnERROR_0005->palette().color(QPalette::Window);
    return std::nullopt;
}

void TF_ProducaoAutomatizada::btnTabelaErrosClick() {
    // A table that cannot be read reaches the error window before any preview opens.
    Q_ListError.close();
    Q_ListError.open();
    auto preview = std::make_unique<TF_Preview>(this);  // released also when the preview fails
    // Returns when the preview closes, so the report and its open data set serve the viewer the
    // whole time.
    preview->Execute(*ppRListError);
}

// Fetches the logo just before printing, and just when the report shows its image. When there is
// no logo an empty image is assigned, so the one from an earlier print does not remain.
void TF_ProducaoAutomatizada::ppRListErrorBeforePrint() {
    try {
        if (!ppRListError->ppImage2Visivel) return;
        auto logo = LogotipoEmpresa();
        ppRListError->ppImage2 = logo ? *logo : QImage();
    } catch (...) {
        // A missing logo leaves the header's image empty; nothing stops the report for it.
    }
}

// Reads the events of the chosen line and date again and refills the grid. A lost connection is
// raised to the caller: the reload timer turns it into a log line and a retry, while the button's
// click goes through guarded.
void TF_ProducaoAutomatizada::btnatualizarClick() {
    MainTable.close();
    db::Param& data = MainTable.paramByName(QStringLiteral("data_criacao"));
    if (const auto d = cxDateEdit1->date()) {
        data.setAsDate(rt::fromQDate(*d));
    } else {
        // An empty date is sent as a null that still has a type; without a value there is nothing
        // from which the type could be taken.
        data.setDataType(db::ParamType::Date);
        data.clear();
    }
    MainTable.paramByName(QStringLiteral("id_linha_producao"))
        .setAsFloat(Q_Empresa.isEmpty() ? 0 : Q_Empresa.fieldByName(QStringLiteral("id_linha_producao")).asFloat());
    MainTable.open();
    preencherGrade();
    // Measured from the end of the load, so a slow query does not use up the pause before the next
    // requested one. A reload by the button counts too.
    ultimaAtualizacao_.start();
    // The statistics follow the grid; a failure there is shown in their window, never stops the grid.
    if (F_EstatisticasLinha && F_EstatisticasLinha->isVisible()) atualizarEstatisticas(false);
}

// Needs an existing statistics window. With propagar a failure of the update reaches the caller,
// as suits the operator's own click; without it the failure is shown inside that window. With no
// date chosen the server's day is used.
void TF_ProducaoAutomatizada::atualizarEstatisticas(bool propagar) {
    F_EstatisticasLinha->DefinirLinha(
        Q_Empresa.isEmpty() ? 0 : int(Q_Empresa.fieldByName(QStringLiteral("id_linha_producao")).asInteger()),
        DBLookupComboBox1->currentText(),
        cxDateEdit1->date() ? rt::fromQDate(*cxDateEdit1->date()) : rt::dateOf(DataServidor()));
    if (propagar) {
        F_EstatisticasLinha->Atualizar();
        return;
    }
    try {
        F_EstatisticasLinha->Atualizar();
    } catch (const std::exception& e) {
        F_EstatisticasLinha->MostrarFalha(QString::fromUtf8(e.what()));
    }
}

void TF_ProducaoAutomatizada::btnEstatisticasClick() {
    if (!F_EstatisticasLinha) {
        F_EstatisticasLinha = new TF_EstatisticasLinha(this);
        // The window frees itself on close, so the null test above chooses between building a new
        // one and bringing the open one to the front.
        F_EstatisticasLinha->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Done before show(): if the update fails, a newly built window is not shown empty, and the
    // next click tries again with the same one.
    atualizarEstatisticas(true);
    F_EstatisticasLinha->show();
    F_EstatisticasLinha->raise();
    F_EstatisticasLinha->activateWindow();
}

// Call it after MainTable is open, as it looks up the fields and walks the rows from the first.
// The lines are built completely before the model gets them, so the grid changes in one step.
void TF_ProducaoAutomatizada::preencherGrade() {
    constexpr int nColunas = int(std::size(kColunas));
    // The fields once, not per row and column.
    const db::Field* campos[nColunas];
    // The pointers refer to fields of the open data set and give the values of whichever row is
    // current, so one lookup per column serves all rows.
    for (int c = 0; c < nColunas; ++c) campos[c] = &MainTable.fieldByName(QString::fromLatin1(kColunas[c].campo));
    const db::Field* mensagem = &MainTable.fieldByName(QStringLiteral("mensagem"));
    QVector<TModeloGrade::Linha> linhas;
    linhas.reserve(MainTable.recordCount());
    for (MainTable.first(); !MainTable.eof(); MainTable.next()) {
        TModeloGrade::Linha l;
        // A null message counts as empty, which has no error code and therefore no colour.
        l.fundo = CorMensagem(mensagem->isNull() ? QString() : mensagem->asString());
        l.textos.reserve(nColunas);
        for (int c = 0; c < nColunas; ++c) {
            const db::Field& f = *campos[c];
            QString texto;
            // A null leaves the cell blank instead of showing a zero weight or a date that was
            // never recorded.
            if (!f.isNull()) {
                if (c == 0)
                    texto = rt::dateTimeToStr(f.asDateTime());
                else if (kColunas[c].peso)
                    texto = rt::formatFloat(kMascaraPeso, f.asFloat());
                else
                    texto = f.asString();
            }
            l.textos.push_back(std::move(texto));
        }
        linhas.push_back(std::move(l));
    }
    MainTableModel->definirLinhas(std::move(linhas));
}

// May be called from the worker. exchange returns the former flag, so the first request goes on
// and the following ones return until the timer has fired: ten boxes in a row cost one reload. The
// call is queued because a QTimer has to be started in its own thread.
void TF_ProducaoAutomatizada::SolicitarAtualizacao() {
    if (atualizacaoPendente_.exchange(true)) return;
    // The reload holds the database for as long as the day's events take to read: while boxes come one
    // after the other it runs at most once per interval, after the last box of the interval.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const qint64 desde = ultimaAtualizacao_.isValid() ? ultimaAtualizacao_.elapsed() : kIntervaloAtualizacao;
            // Waits for what is left of the interval: a reload 300 ms ago gives 700 ms, one 5000
            // ms ago gives max(0, -4000) = 0. Before the first reload the elapsed time counts as a
            // full interval, so the wait is 0 as well.
            atualizacaoTimer_->start(int(std::max<qint64>(0, kIntervaloAtualizacao - desde)));
        },
        Qt::QueuedConnection);
}

// ---- monitor log ---------------------------------------------------------------------------------

void TF_ProducaoAutomatizada::Monitoragem(const QString& FMsg) {
    // May be called from any thread: it stores the line under the mutex and leaves the drawing to
    // the GUI thread.
    const qint64 segundo = QDateTime::currentSecsSinceEpoch();
    bool agendar = false;
    {
        std::lock_guard<std::mutex> g(monitorTrava_);
        // The stamp shows whole seconds, so it is formatted once per second and reused for the
        // other lines of that second.
        if (segundo != monitorSegundo_) {
            monitorCarimbo_ = QDateTime::fromSecsSinceEpoch(segundo).toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) +
                              QStringLiteral(": ");
            monitorSegundo_ = segundo;
        }
        monitorPendentes_.append(monitorCarimbo_ + FMsg);
        // Drops the oldest lines, so an unwatched log cannot grow without limit: one line over the
        // maximum removes exactly the first.
        if (monitorPendentes_.size() > MaxLinhasMonitor)
            monitorPendentes_.remove(0, monitorPendentes_.size() - MaxLinhasMonitor);
        // Just the first line since the last discharge schedules one. The flag is read and set
        // under the same lock, so two threads cannot both find it clear.
        agendar = !monitorAgendado_;
        monitorAgendado_ = true;
    }
    if (agendar) agendarDescargaMonitor();
}

void TF_ProducaoAutomatizada::LimparMonitoragem() {
    bool agendar = false;
    {
        std::lock_guard<std::mutex> g(monitorTrava_);
        // Drops the lines not yet shown and leaves the clearing of the widget to
        // descarregarMonitor in the GUI thread. Lines logged after this call are kept, because the
        // discharge clears first and appends afterwards.
        monitorPendentes_.clear();
        monitorLimpar_ = true;
        agendar = !monitorAgendado_;
        monitorAgendado_ = true;
    }
    if (agendar) agendarDescargaMonitor();
}

// One queued call per batch, not per line: a busy worker cannot flood the GUI thread.
void TF_ProducaoAutomatizada::agendarDescargaMonitor() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A timer already running is left alone: starting it again would push back the batch
            // it is about to write.
            if (!monitorTimer_->isActive()) monitorTimer_->start();
        },
        Qt::QueuedConnection);
}

void TF_ProducaoAutomatizada::descarregarMonitor() {
    QStringList linhas;
    bool limpar = false;
    {
        std::lock_guard<std::mutex> g(monitorTrava_);
        if (!cbMonitorar->isChecked() && !monitorLimpar_) {
            // The log is not shown, and showing it clears it: the lines stay collected (the latest
            // ones) without costing the window any drawing.
            monitorAgendado_ = false;
            return;
        }
        // Swapping takes the whole batch in one short step, and the drawing below happens without
        // the lock, so the worker does not wait for the widget.
        linhas.swap(monitorPendentes_);
        limpar = monitorLimpar_;
        monitorLimpar_ = false;
        monitorAgendado_ = false;
    }
    // The clearing comes before the new lines, which were logged after it was asked for.
    if (limpar) mmMonitorar->clear();
    // Joined into one text, the batch costs one append, and each line still becomes a block of its
    // own for the maximum block count.
    if (!linhas.isEmpty()) mmMonitorar->appendPlainText(linhas.join(QLatin1Char('\n')));
}

// Counts the lines in the log plus those still waiting, up to the maximum the log would keep: 3
// shown and 2 waiting give 5.
int TF_ProducaoAutomatizada::LinhasMonitor() const {
    int pendentes = 0;
    {
        std::lock_guard<std::mutex> g(monitorTrava_);
        pendentes = int(monitorPendentes_.size());
    }
    // An empty document still has one block, so without this test an empty log would count as one
    // line.
    const int noLog = mmMonitorar->document()->isEmpty() ? 0 : mmMonitorar->document()->blockCount();
    return std::min(MaxLinhasMonitor, noLog + pendentes);
}

void TF_ProducaoAutomatizada::cbMonitorarClick() {
    if (cbMonitorar->isChecked()) {
        {
            std::lock_guard<std::mutex> g(monitorTrava_);
            // The log starts empty from the tick on, so waiting lines are dropped and a pending
            // clear is settled here. monitorAgendado_ is left as it is: a discharge may already be
            // on its way, and descarregarMonitor resets the flag.
            monitorPendentes_.clear();
            monitorLimpar_ = false;
        }
        mmMonitorar->clear();
        pnlLog->show();
        mmMonitorar->show();
    } else {
        // Hiding keeps the text; the next tick clears it.
        pnlLog->hide();
        mmMonitorar->hide();
    }
}

}  // namespace kv

namespace kv {

// ---- label reprint -------------------------------------------------------------------------------

bool TF_ProducaoAutomatizada::ReimprimirEtiquetaCaixa(const QString& numeroCaixa) {
    // The window can be destroyed while the reprint is awaited. The QPointer then turns null, so
    // the log callback and the code after the wait test it before they use a member.
    QPointer<TF_ProducaoAutomatizada> janela(this);
    const TResultadoReimpressao r = ReimprimirEtiquetaAguardando(numeroCaixa, [janela](const QString& texto) {
        if (janela) janela->Monitoragem(texto);
    });
    // The window is gone but the result still holds for the caller; nothing below may run.
    if (!janela) return r.impressa;
    // Asked for whether or not the label came out.
    SolicitarAtualizacao();
    // A label that came out shows in the grid and the monitor log; one that did not is told.
    if (!r.impressa)
        Application().messageBox(QMessageBox::Warning, QStringLiteral("Reimprimir etiqueta"), r.mensagem,
                                 QMessageBox::Ok);
    return r.impressa;
}

}  // namespace kv
