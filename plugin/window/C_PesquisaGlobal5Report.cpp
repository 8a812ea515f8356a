/*
 * Shows a lookup with optional tick boxes and an active/inactive filter, and returns the chosen
 * values as texts. Open runs the statement once without conditions to learn its columns, maps them
 * to the fixed grid and enters exec; showEvent then queues the first filtered search. Each search
 * rebuilds the statement from parametrosPesquisa, which must therefore stay filled while the
 * dialog is up. Confirmar fills resultado_, and done resets the parameters for the next caller.
 */
#include "C_PesquisaGlobal5Report.h"

#include "GridView.h"

#include <module/application.h>
#include <runtime/errors.h>
#include <runtime/text.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

TF_PesquisaGlobal5Report* F_PesquisaGlobal5Report = nullptr;

TF_PesquisaGlobal5Report::TF_PesquisaGlobal5Report(QWidget* parent)
    : TFormPesquisaCampo(QStringLiteral("F_PesquisaGlobal5Report"), OperadoresPesquisa5(), QStringLiteral("B_Localiza"),
                         QStringLiteral("&Localizar"), parent) {
    B_Localiza = BotaoPesquisa;
    B_Localiza->setToolTip(QStringLiteral("Localiza um registro"));
    DBGrid1->setObjectName(QStringLiteral("cxGrid1"));

    auto* extras = new QWidget(this);
    auto* linha = new QHBoxLayout(extras);
    linha->setContentsMargins(0, 0, 0, 0);
    pnlAtivo = new QFrame(extras);
    pnlAtivo->setObjectName(QStringLiteral("pnlAtivo"));
    auto* la = new QHBoxLayout(pnlAtivo);
    chkAtivos = new QCheckBox(QStringLiteral("Ativos"), pnlAtivo);
    chkAtivos->setObjectName(QStringLiteral("chkAtivos"));
    chkInativos = new QCheckBox(QStringLiteral("Inativos"), pnlAtivo);
    chkInativos->setObjectName(QStringLiteral("chkInativos"));
    chkAtivos->setChecked(true);
    la->addWidget(chkAtivos);
    la->addWidget(chkInativos);
    pnlMultiplasSelecao = new QFrame(extras);
    pnlMultiplasSelecao->setObjectName(QStringLiteral("pnlMultiplasSelecao"));
    auto* lm = new QHBoxLayout(pnlMultiplasSelecao);
    const auto botao = [&](const char* nome, const QString& texto) {
        auto* b = new QPushButton(texto, pnlMultiplasSelecao);
        b->setObjectName(QString::fromLatin1(nome));
        // Push buttons in a QDialog are auto-default, so without this Enter could press one of
        // them.
        b->setAutoDefault(false);
        lm->addWidget(b);
        return b;
    };
    btnSelecionarTodos = botao("btnSelecionarTodos", QStringLiteral("Selecionar Todos"));
    btnDesmarcarTodos = botao("btnDesmarcarTodos", QStringLiteral("Desmarcar Todos"));
    btnInverterSelecao = botao("btnInverterSelecao", QStringLiteral("Inverter Seleção"));
    linha->addWidget(pnlAtivo);
    linha->addStretch();
    linha->addWidget(pnlMultiplasSelecao);
    // Relies on the base form's top layout being a QVBoxLayout; the extras become its third item.
    static_cast<QVBoxLayout*>(layout())->insertWidget(2, extras);

    // The focused row in white on dark blue; rows of inactive records in red while the filter is shown.
    QPalette p = DBGrid1->palette();
    // Both groups are set so that the focused row keeps its colours when the window is not active.
    for (auto grupo : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(grupo, QPalette::Highlight, QColor(0x0A, 0x24, 0x6A));
        p.setColor(grupo, QPalette::HighlightedText, Qt::white);
    }
    DBGrid1->setPalette(p);
    // Reads colunaAtivo_ at each call, so one function set here serves every later statement. With
    // a filter column, a flag whose text is not "1" gives red.
    Modelo->definirCorLinha([this](int l) -> std::optional<QColor> {
        if (colunaAtivo_.isEmpty()) return QColor(Qt::black);
        const int c = Modelo->colunaResultado(grdAtivo);
        return Modelo->valor(l, c).toString() == QLatin1String("1") ? QColor(Qt::black) : QColor(Qt::red);
    });

    connect(btnSelecionarTodos, &QPushButton::clicked, this, guarded(this, [this] { SelecionarTodos(); }));
    connect(btnDesmarcarTodos, &QPushButton::clicked, this, guarded(this, [this] { DesmarcarTodos(); }));
    connect(btnInverterSelecao, &QPushButton::clicked, this, guarded(this, [this] { InverterSelecao(); }));
    connect(Word_Search, &QLineEdit::textChanged, this, [this] { AtualizarBotao(); });
    AtualizarBotao();
    RestaurarPadroes();
}

void TF_PesquisaGlobal5Report::AtualizarBotao() { B_Localiza->setEnabled(!Word_Search->text().isEmpty()); }

void TF_PesquisaGlobal5Report::RestaurarPadroes() { parametrosPesquisa = TParametrosPesquisa(); }

std::optional<QStringList> TF_PesquisaGlobal5Report::Open() {
    struct Fechar {
        db::Query& q;
        ~Fechar() { q.close(); }
    } fechar{Query};
    resultado_.reset();
    colunaAtivo_.clear();
    try {
        auto& pp = parametrosPesquisa;
        const bool multipla = pp.utilizaMultiplasSelecao;
        pnlMultiplasSelecao->setVisible(multipla);
        // The test is case-sensitive and looks at the whole text, so ATIVO may turn up without
        // being a column. That is why the check further down raises no error for this name.
        if (pp.nomeCampoAtivo.isEmpty() && pp.Sql.contains(QLatin1String("ATIVO")))
            pp.nomeCampoAtivo = QStringLiteral("ATIVO");
        LimparPesquisa();
        chkAtivos->setChecked(true);
        chkInativos->setChecked(false);

        linhas_ = EmbrulharSql(pp.Sql, true);
        AplicarSql();
        Reabrir();
        const auto& colunas = Query.result().columns;
        // The selection flag is not a data column: ten result columns pass with multiple selection
        // (nine data columns) and are refused without it.
        const int dados = int(colunas.size()) - (multipla ? 1 : 0);
        if (dados > kColunasDados)
            throw rt::Error(QStringLiteral("A pesquisa mostra no máximo %1 colunas de dados; a instrução retorna %2.")
                                .arg(kColunasDados)
                                .arg(dados));
        // The active flag: the column named by the caller (an error when the statement has none), or a
        // column ATIVO when the statement's text mentions it.
        if (!pp.nomeCampoAtivo.isEmpty()) {
            // Matches in any letter case but keeps the result's own spelling, which VincularGrade
            // later compares exactly.
            for (const auto& c : colunas)
                if (c.name.compare(pp.nomeCampoAtivo, Qt::CaseInsensitive) == 0) colunaAtivo_ = c.name;
            if (colunaAtivo_.isEmpty() && pp.nomeCampoAtivo != QLatin1String("ATIVO"))
                throw rt::Error(QStringLiteral("A instrução da pesquisa não tem a coluna de situação \"%1\".")
                                    .arg(pp.nomeCampoAtivo));
        }
        pnlAtivo->setVisible(!colunaAtivo_.isEmpty());
        VincularGrade();

        const bool palavra = pp.Style == pgStyle::pgWordSearch;
        MostrarPainelPesquisa(palavra);
        B_Localiza->setVisible(palavra);
        // The flag columns gathered for PreencherCampos: the active flag and, with multiple
        // selection, the statement's first column, which holds the ticks.
        QStringList fora;
        if (!colunaAtivo_.isEmpty()) fora << colunaAtivo_;
        if (multipla && !colunas.isEmpty()) fora << colunas.first().name;
        PreencherCampos(fora);
        SelecionarPadroes(pp.DefaultField, pp.DefaultOperator);
        focoPalavra_ = palavra;
    } catch (...) {
        // When the failure comes before exec, done does not run, so the parameters are reset here
        // instead.
        RestaurarPadroes();
        throw;
    }
    // The return code is not needed: Confirmar has filled resultado_, or done has emptied it on a
    // cancel.
    exec();
    return resultado_;
}

// Maps the eleven fixed grid columns to result columns, with -1 for an unused one. With multiple
// selection grid column g shows result column g, so the tick flag lands in column 0. Without it
// everything moves by one: three result columns 0 to 2 fill grid columns 1 to 3, and column 0 and
// the rest are hidden.
void TF_PesquisaGlobal5Report::VincularGrade() {
    const auto& colunas = Query.result().columns;
    const bool multipla = parametrosPesquisa.utilizaMultiplasSelecao;
    QVector<int> mapa(grdAtivo + 1, -1);
    QStringList titulos;
    for (int i = 0; i <= grdAtivo; ++i) titulos << QString();
    for (int g = 0; g <= kColunasDados; ++g) {
        const int c = multipla ? g : g - 1;
        if (c >= 0 && c < colunas.size()) mapa[g] = c;
    }
    // The active flag is mapped to the hidden last column as well, in addition to its ordinary
    // data position, so the row colour can find it at a fixed place.
    for (int c = 0; c < colunas.size(); ++c)
        if (colunas.at(c).name == colunaAtivo_ && !colunaAtivo_.isEmpty()) mapa[grdAtivo] = c;
    titulos[grdColunSelecionado] = QStringLiteral("");  // the check box column has no caption
    Modelo->definirColunas(mapa, titulos);
    Modelo->definirColunaSelecao(multipla ? grdColunSelecionado : -1);
    for (int g = 0; g <= grdAtivo; ++g) {
        bool esconder = mapa[g] < 0 || g == grdAtivo;
        if (g == grdColunSelecionado) esconder = !multipla;
        DBGrid1->setColumnHidden(g, esconder);
    }
    AjustarColunas();
}

void TF_PesquisaGlobal5Report::AjustarColunas() {
    // More than three columns: each as wide as its contents; fewer share the grid's width.
    auto* cab = DBGrid1->horizontalHeader();
    // Counts all result columns, flags included: three data columns plus the tick flag already
    // size to contents.
    if (Query.result().columns.size() > 3) {
        cab->setSectionResizeMode(QHeaderView::Interactive);
        cab->setStretchLastSection(false);
        DBGrid1->resizeColumnsToContents();
    } else {
        cab->setSectionResizeMode(QHeaderView::Stretch);
        // The tick column is exempt from the stretch, which would otherwise give it a full share
        // of the width.
        if (parametrosPesquisa.utilizaMultiplasSelecao)
            cab->setSectionResizeMode(grdColunSelecionado, QHeaderView::ResizeToContents);
    }
}

void TF_PesquisaGlobal5Report::showEvent(QShowEvent* e) {
    TFormPesquisaCampo::showEvent(e);
    FocarAoMostrar();
    chkAtivos->setChecked(true);
    chkInativos->setChecked(false);
    // The first search runs once the dialog is up: a single row found confirms it, which closes the dialog,
    // and that must not happen while it is still being shown.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The dialog may have been closed between the show event and this queued call.
            if (!isVisible()) return;
            runGuarded(this, [this] {
                TCursorOcupado ocupado;
                Pesquisar();
            });
        },
        Qt::QueuedConnection);
}

// Joins the word condition and the active condition with AND. Only "Ativos" ticked adds "= 1" on
// the flag column and only "Inativos" adds "= 0"; both ticked add nothing, so all rows pass. With
// no condition at all the list is empty and no WHERE line is produced.
QStringList TF_PesquisaGlobal5Report::LinhasWhere(QString& valorPalavra) {
    QStringList condicoes;
    const QString palavra = CondicaoPalavra(valorPalavra);
    if (!palavra.isEmpty()) condicoes << palavra;
    if (!colunaAtivo_.isEmpty()) {
        const QString coluna = NomeColunaCitado(colunaAtivo_);
        if (chkAtivos->isChecked() && !chkInativos->isChecked()) condicoes << coluna + QStringLiteral(" = 1");
        if (chkInativos->isChecked() && !chkAtivos->isChecked()) condicoes << coluna + QStringLiteral(" = 0");
    }
    return condicoes.isEmpty() ? QStringList()
                               : QStringList{QStringLiteral("WHERE ") + condicoes.join(QStringLiteral(" AND "))};
}

// With an active flag and neither box ticked it asks for one and leaves the list as it is.
// Otherwise linhas_ is wrapped afresh from the caller's statement, so conditions of an earlier
// search do not pile up.
void TF_PesquisaGlobal5Report::Pesquisar() {
    if (!colunaAtivo_.isEmpty() && !chkAtivos->isChecked() && !chkInativos->isChecked()) {
        Application().messageBox(QMessageBox::Information, QString(),
                                 QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"),
                                 QMessageBox::Ok);
        return;
    }
    linhas_ = EmbrulharSql(parametrosPesquisa.Sql, true);
    TFormPesquisaCampo::Pesquisar();
}

// This also follows the queued first search, so the dialog can confirm itself before the user has
// typed anything.
void TF_PesquisaGlobal5Report::DepoisDaPesquisa() {
    if (Modelo->rowCount() == 1) {
        Confirmar();
        return;
    }
    if (Modelo->rowCount() > 1) IrParaLinha(0);
}

// Rewrites the tick of every row, then returns to the row that was current. For ticks 1, 0 the
// result is 1, 1 with modo 1, then 0, 0 with modo 0, and 0, 1 with modo -1. Any text other than
// "1" counts as not ticked.
void TF_PesquisaGlobal5Report::MarcarLinhas(int modo) {
    const int linha = LinhaAtual();
    const int sel = Modelo->colunaResultado(grdColunSelecionado);
    if (sel < 0) return;
    for (int l = 0; l < Modelo->rowCount(); ++l) {
        const bool marcada = Modelo->valor(l, sel).toString() == QLatin1String("1");
        const bool nova = modo < 0 ? !marcada : modo == 1;
        Modelo->definirValor(l, sel, rt::Variant(nova ? "1" : "0"));
    }
    IrParaLinha(linha);
}

void TF_PesquisaGlobal5Report::SelecionarTodos() { MarcarLinhas(1); }
void TF_PesquisaGlobal5Report::DesmarcarTodos() { MarcarLinhas(0); }
void TF_PesquisaGlobal5Report::InverterSelecao() { MarcarLinhas(-1); }

// With multiple selection the double-clicked row is added to those already ticked, and all of them
// are returned.
void TF_PesquisaGlobal5Report::DuploClique(int linha) {
    if (parametrosPesquisa.utilizaMultiplasSelecao)
        Modelo->definirValor(linha, Modelo->colunaResultado(grdColunSelecionado), rt::Variant("1"));
    Confirmar();
}

// Collects the result column as text. With multiple selection result column 0 is the tick flag, so
// ResultField 1 is column 1 and needs no shift; without it ResultField 1 is column 0, hence campo
// - 1. A sole row counts as chosen even when not ticked. If nothing is ticked the list is empty,
// which differs from the nullopt of a cancel.
void TF_PesquisaGlobal5Report::Confirmar() {
    QStringList lista;
    const int campo = IndiceVariant(parametrosPesquisa.ResultField);
    if (parametrosPesquisa.utilizaMultiplasSelecao) {
        // ResultField counts the columns after the selection flag.
        const int sel = Modelo->colunaResultado(grdColunSelecionado);
        if (Modelo->rowCount() == 1)
            lista << Modelo->valor(0, campo).toString();
        else
            for (int l = 0; l < Modelo->rowCount(); ++l)
                if (Modelo->valor(l, sel).toString() == QLatin1String("1")) lista << Modelo->valor(l, campo).toString();
    } else if (LinhaAtual() >= 0) {
        lista << Modelo->valor(LinhaAtual(), campo - 1).toString();
    }
    // accept runs done, which resets parametrosPesquisa, so everything that depends on the
    // parameters has to be read before it.
    resultado_ = lista;
    accept();
}

// QDialog ends both accept and reject through done, so this covers every close of that kind.
void TF_PesquisaGlobal5Report::done(int r) {
    // Confirmed or not, the next caller starts from the defaults.
    RestaurarPadroes();
    if (r != QDialog::Accepted) resultado_.reset();
    TFormPesquisaCampo::done(r);
}

}  // namespace kv
