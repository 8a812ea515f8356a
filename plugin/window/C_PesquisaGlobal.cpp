/*
 * Runs a lookup over the statement that the caller has put in Query. Open resets the dialog, binds
 * the word pattern if the word search is on, runs the query and blocks in exec. Meanwhile
 * Pesquisar rebinds and reruns it, and OrdenarPorColuna rewrites its ORDER BY. Confirmar copies
 * the whole chosen row into Results, so GetResults can still read it after Open has closed Query;
 * the next Open clears it.
 */
#include "C_PesquisaGlobal.h"

#include "GridView.h"
#include "pesquisa_sql.h"

#include <module/application.h>
#include <runtime/text.h>
#include <QAction>
#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

namespace kv {

TF_PesquisaGlobal* F_PesquisaGlobal = nullptr;

TF_PesquisaGlobal::TF_PesquisaGlobal(QWidget* parent) : TFormPesquisa(QStringLiteral("F_PesquisaGlobal"), parent) {
    auto* grade = new QGridLayout(Panel1);
    B_Pesquisa = new QPushButton(QStringLiteral("&Pesquisar"), Panel1);
    B_Pesquisa->setObjectName(QStringLiteral("B_Pesquisa"));
    B_Pesquisa->setAutoDefault(false);
    auto* modo = new QLabel(QStringLiteral("Modo de Pesquisa:"), Panel1);
    rbConteudo = new QRadioButton(QStringLiteral("Conteúdo"), Panel1);
    rbConteudo->setObjectName(QStringLiteral("rbConteudo"));
    rbIniciado = new QRadioButton(QStringLiteral("Iniciado por"), Panel1);
    rbIniciado->setObjectName(QStringLiteral("rbIniciado"));
    rbFinalizado = new QRadioButton(QStringLiteral("Finalizado por"), Panel1);
    rbFinalizado->setObjectName(QStringLiteral("rbFinalizado"));
    rbConteudo->setChecked(true);
    auto* grupo = new QButtonGroup(this);
    for (auto* r : {rbConteudo, rbIniciado, rbFinalizado}) grupo->addButton(r);
    grade->addWidget(Word_Search, 0, 0, 1, 3);
    grade->addWidget(B_Pesquisa, 0, 3);
    grade->addWidget(modo, 1, 0);
    grade->addWidget(rbConteudo, 1, 1);
    grade->addWidget(rbIniciado, 1, 2);
    grade->addWidget(rbFinalizado, 1, 3);
    connect(B_Pesquisa, &QPushButton::clicked, this, guarded(this, [this] { Localizar(); }));
}

// Trims and upper-cases the word, then places the percent signs by mode: " ana " is bound as %ANA%
// for content, ANA% for starts-with and %ANA for ends-with. The value is upper case in every mode,
// so a statement that compares case-sensitively has to upper-case its column.
void TF_PesquisaGlobal::VincularPalavra() {
    const QString palavra = rt::trim(Word_Search->text()).toUpper();
    QString valor = QLatin1Char('%') + palavra + QLatin1Char('%');
    if (rbIniciado->isChecked())
        valor = palavra + QLatin1Char('%');
    else if (rbFinalizado->isChecked())
        valor = QLatin1Char('%') + palavra;
    Query.paramByName(QStringLiteral("WordSearch")).setAsString(valor);
}

rt::Variant TF_PesquisaGlobal::Open() {
    // Closes Query on every way out of Open, a cancel or an exception included.
    struct Fechar {
        db::Query& q;
        ~Fechar() { q.close(); }
    } fechar{Query};
    Results.clear();
    confirmado_ = false;
    acPesquisa->setEnabled(WordSearch);
    Word_Search->clear();
    Panel1->setVisible(WordSearch);
    if (WordSearch) {
        Word_Search->setFocus();
        // The word field was cleared above, so the first run binds a bare %% or %, but the
        // parameter still has to be bound before Reabrir.
        VincularPalavra();
    } else {
        DBGrid1->setFocus();
    }
    Reabrir();
    if (exec() != QDialog::Accepted) return {};
    return GetResults(ResultField);
}

// Index 1 reads Results[0]; 0, a negative index or one past the last column gives a Null variant.
rt::Variant TF_PesquisaGlobal::GetResults(int index) const {
    return index >= 1 && index <= Results.size() ? Results.at(index - 1) : rt::Variant();
}

void TF_PesquisaGlobal::Pesquisar() {
    VincularPalavra();
    Reabrir();
}

QString OrdenarSqlPorColuna(const QString& sql, const QString& coluna) {
    static const QRegularExpression where(QStringLiteral("\\bwhere\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression orderBy(QStringLiteral("\\border\\s+by\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto mw = where.match(sql);
    const auto mo = orderBy.match(sql);
    const qsizetype fimCabeca = mw.hasMatch() ? mw.capturedStart() : (mo.hasMatch() ? mo.capturedStart() : sql.size());
    const QString cabeca = sql.left(fimCabeca);
    QString condicao;
    if (mw.hasMatch()) {
        const qsizetype fim = mo.hasMatch() && mo.capturedStart() > mw.capturedEnd() ? mo.capturedStart() : sql.size();
        condicao = rt::trim(sql.mid(mw.capturedEnd(), fim - mw.capturedEnd()));
    }
    const QString ordemAtual = mo.hasMatch() ? rt::trim(sql.mid(mo.capturedEnd())) : QString();

    const QString citado = NomeColunaCitado(coluna);
    QString texto = rt::trimRight(cabeca);
    if (!condicao.isEmpty()) texto += QStringLiteral(" where ") + condicao;
    if (ordemAtual == citado) return texto;
    if (ordemAtual == citado + QStringLiteral(" ASC /* ORDER ASC */"))
        texto += QStringLiteral(" order by ") + citado + QStringLiteral(" DESC /* ORDER DESC */");
    else
        texto += QStringLiteral(" order by ") + citado + QStringLiteral(" ASC /* ORDER ASC */");
    return texto;
}

void TF_PesquisaGlobal::OrdenarPorColuna(int colunaGrade) {
    const int c = Modelo->colunaResultado(colunaGrade);
    if (c < 0 || c >= Modelo->colunas().size()) return;
    // Statement, parameters and row are saved before setSql, because the catch block needs all
    // three to bring the old list back.
    const QString anterior = Query.text();
    const QVector<db::Param> parametros = Query.params();
    const int linha = LinhaAtual();
    try {
        Query.setSql(OrdenarSqlPorColuna(anterior, Modelo->colunas().at(c).name));
        Reabrir();
    } catch (const std::exception&) {
        Application().messageBox(QMessageBox::Critical, QString(), QStringLiteral("Erro no filtro!"), QMessageBox::Ok);
        // The previous statement with its parameters as they were bound (a text that lost one of them
        // has dropped its value).
        Query.setSql(anterior);
        for (const auto& p : parametros)
            if (auto* atual = Query.findParam(p.name())) *atual = p;
        Reabrir();
        IrParaLinha(linha);
    }
}

// Accepts even with no current row; Results then stays empty and Open returns Null.
void TF_PesquisaGlobal::Confirmar() {
    Results.clear();
    const int linha = LinhaAtual();
    if (linha >= 0)
        for (int c = 0; c < Modelo->colunas().size(); ++c) Results << Modelo->valor(linha, c);
    confirmado_ = true;
    accept();
}

}  // namespace kv
