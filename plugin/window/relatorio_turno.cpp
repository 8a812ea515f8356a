/*
 * Turns the statistics of a line over a period into an A4 report. Desenhar first writes the
 * content as one flat list of bands (section titles, notes, table headers and rows), then assigns
 * the bands to pages, and last draws page by page. The page split works only with band heights, so
 * the height a band reports and the space its drawing takes must stay equal. DescricaoLinha
 * supplies the line name shown under the title and stops the command-line report early when the
 * line is not found.
 */
#include "relatorio_turno.h"

#include <database/query.h>
#include <runtime/datetime.h>
#include <runtime/errors.h>
#include <runtime/numbers.h>
#include <QFontMetricsF>
#include <QPagedPaintDevice>

#include <functional>

namespace kv {

namespace {

// Bands, millimetres.
constexpr double kCabecalho = 22.0;
constexpr double kRodape = 9.0;
// The title is drawn in the lower 6 mm; the upper 2 mm separate it from the band above.
constexpr double kTituloSecao = 8.0;
// One height for table headers, rows and notes. Texts do not wrap here, so the page split can
// count bands without measuring them.
constexpr double kLinhaTabela = 5.0;

// Title in UTF-8, width in millimetres and Qt alignment flags, which apply to the header as well
// as to the rows.
struct Coluna {
    const char* titulo;
    double largura;
    int alinhamento;
};

constexpr int kEsq = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kDir = Qt::AlignRight | Qt::AlignVCenter;

// Each table fills the 190 mm between the margins.
const Coluna kItens[] = {{"OP", 11, kEsq},        {"Produto", 54, kEsq},        {"Caixas", 13, kDir},
                         {"Recusadas", 19, kDir}, {"Peso líq. (kg)", 22, kDir}, {"Peças", 12, kDir},
                         {"Média", 15, kDir},     {"Desvio", 14, kDir},         {"Limites (kg)", 30, kDir}};
// A row's texts are matched to the columns by position only, so a column added or moved here needs
// the same change in the padrao.push_back call of Desenhar. The widths must still add up to 190.
const Coluna kPadrao[] = {
    {"OP", 11, kEsq},         {"Produto", 60, kEsq},        {"Caixas", 13, kDir},        {"Nominal", 16, kDir},
    {"Média real", 18, kDir}, {"Sobrepeso (kg)", 25, kDir}, {"Sobrepeso (%)", 24, kDir}, {"Abaixo nom.", 23, kDir}};
const Coluna kRecusas[] = {{"Código", 24, kEsq}, {"Descrição", 146, kEsq}, {"Caixas", 20, kDir}};
const Coluna kRecusasItem[] = {
    {"OP", 11, kEsq}, {"Produto", 58, kEsq}, {"Código", 22, kEsq}, {"Descrição", 79, kEsq}, {"Caixas", 20, kDir}};

// One band of the body: a section's title, a table's header or a row of texts.
struct Faixa {
    // Cabecalho and Linha use the columns and one text per column. Secao and Nota use only the
    // first text and leave colunas null.
    enum Tipo { Secao, Cabecalho, Linha, Nota } tipo;
    // Points to one of the constant tables above and is not owned, so copying a band is cheap and
    // the pointer stays valid.
    const Coluna* colunas = nullptr;
    int nColunas = 0;
    QStringList textos;
    double altura() const { return tipo == Secao ? kTituloSecao : kLinhaTabela; }
};

QString kg(double v) { return rt::formatFloat(QStringLiteral("#,##0.000"), v); }
QString num(double v) { return rt::formatFloat(QStringLiteral("#,##0"), v); }
QString pct(double v) { return rt::formatFloat(QStringLiteral("#,##0.00"), v); }
QString hora(rt::DateTime d) { return rt::formatDateTime(QStringLiteral("hh:nn"), d); }

// N is deduced from the array, so the column count cannot drift from the table. Without rows there
// is no header either, just one note with the text of vazia.
template <int N>
void tabela(QVector<Faixa>& f, const Coluna (&c)[N], const QVector<QStringList>& linhas, const QString& vazia) {
    if (linhas.isEmpty()) {
        f.push_back({Faixa::Nota, nullptr, 0, {vazia}});
        return;
    }
    QStringList titulos;
    for (const auto& col : c) titulos << QString::fromUtf8(col.titulo);
    f.push_back({Faixa::Cabecalho, c, N, titulos});
    for (const auto& l : linhas) f.push_back({Faixa::Linha, c, N, l});
}

// An empty product code stands for a missing product, and the description is then left out too.
QString produto(const TEstatisticaItem& i) {
    return i.codigoProduto.isEmpty() ? QStringLiteral("(sem produto)")
                                     : i.codigoProduto + QLatin1Char(' ') + i.descricao;
}

QString codigoMostrado(const QString& c) { return c.isEmpty() ? QStringLiteral("(sem código)") : c; }
// Refusals without a code are kept under an empty key. They get a fixed text here, and
// DescricaoCodigo is asked only about real codes.
QString descricaoMostrada(const QString& c) {
    return c.isEmpty() ? QStringLiteral("Evento sem código de erro") : DescricaoCodigo(c);
}

}  // namespace

// A4 less 10 mm on each side leaves 190 x 277 mm; the column tables are made for exactly this
// width.
QPageLayout TRelatorioTurno::Pagina() const {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                       QPageLayout::Millimeter);
}

// Returns the number of pages drawn. The painter is started only after all texts are ready, so an
// error while building them comes before any output.
int TRelatorioTurno::Desenhar(QPagedPaintDevice& dispositivo) {
    if (BeforePrint) BeforePrint();
    const TEstatisticasLinha& e = dados_;

    // The body, band by band.
    QVector<Faixa> corpo;
    corpo.push_back({Faixa::Secao, nullptr, 0, {QStringLiteral("Resumo")}});
    // Date-times count in days, and a day has 1440 minutes: from 06:00 to 14:00 is a third of a
    // day, or 480 minutes.
    const double minutos = (e.filtro.fim - e.filtro.inicio) * 1440.0;
    corpo.push_back(
        {Faixa::Nota,
         nullptr,
         0,
         {QStringLiteral("Caixas registradas: %1    Caixas recusadas: %2    Peso líquido: %3 kg    Peças: %4")
              .arg(num(double(e.caixas)), num(double(e.recusadas)), kg(e.pesoLiquido), num(e.pecas))}});
    // The average rate counts registered and refused boxes together.
    corpo.push_back(
        {Faixa::Nota,
         nullptr,
         0,
         {QStringLiteral("Ritmo médio no período: %1 cx/min    Ritmo máximo pela pausa da etiqueta: %2 cx/min")
              .arg(pct(CaixasPorMinuto(e.caixas + e.recusadas, minutos)), pct(e.ritmoMaximo))}});

    QVector<QStringList> itens, padrao, recusasItem;
    // One pass fills three tables, and an item may appear in each of them. The mean is left blank
    // without boxes, the deviation with fewer than two, and the limits when the item has no
    // idItem.
    for (const auto& i : e.itens) {
        if (i.caixas > 0 || i.recusadas() > 0)
            itens.push_back({i.op, produto(i), num(double(i.caixas)), num(double(i.recusadas())), kg(i.pesoLiquido),
                             num(i.pecas), i.caixas ? kg(i.media) : QString(), i.caixas > 1 ? kg(i.desvio) : QString(),
                             i.idItem ? kg(i.pesoMinimo) + QStringLiteral(" a ") + kg(i.pesoMaximo) : QString()});
        // Only standard-weight items with at least one box are listed, so the overweight table has
        // no rows without a measured mean.
        if (i.pesoPadrao && i.caixas > 0)
            padrao.push_back({i.op, produto(i), num(double(i.caixas)), kg(i.nominal), kg(i.media), kg(i.sobrepeso.kg),
                              pct(i.sobrepeso.percentual), num(double(i.abaixoNominal))});
        for (auto it = i.recusas.cbegin(); it != i.recusas.cend(); ++it)
            recusasItem.push_back(
                {i.op, produto(i), codigoMostrado(it.key()), descricaoMostrada(it.key()), num(double(it.value()))});
    }
    QVector<QStringList> recusas;
    for (auto it = e.recusas.cbegin(); it != e.recusas.cend(); ++it)
        recusas.push_back({codigoMostrado(it.key()), descricaoMostrada(it.key()), num(double(it.value()))});

    corpo.push_back({Faixa::Secao, nullptr, 0, {QStringLiteral("Produção por item da ordem")}});
    tabela(corpo, kItens, itens, QStringLiteral("Nenhuma caixa no período."));
    corpo.push_back({Faixa::Secao, nullptr, 0, {QStringLiteral("Itens de peso padrão: sobrepeso")}});
    tabela(corpo, kPadrao, padrao, QStringLiteral("Nenhuma caixa de peso padrão no período."));
    corpo.push_back({Faixa::Secao, nullptr, 0, {QStringLiteral("Recusas por código")}});
    tabela(corpo, kRecusas, recusas, QStringLiteral("Nenhuma caixa recusada no período."));
    // This section is dropped whole when it has no rows, unlike the others, which print a note.
    // That is why the call passes no text for vazia.
    if (!recusasItem.isEmpty()) {
        corpo.push_back({Faixa::Secao, nullptr, 0, {QStringLiteral("Recusas por item e código")}});
        tabela(corpo, kRecusasItem, recusasItem, {});
    }

    QPainter pintor;
    if (!pintor.begin(&dispositivo))
        throw rt::Error(QStringLiteral("Não foi possível iniciar a impressão do relatório."));
    TPaginaRelatorio pg(dispositivo, pintor);
    // With a page height of 277 mm, 277 - 22 - 9 leaves 246 mm for the bands.
    const double disponivel = pg.alturaPagina() - kCabecalho - kRodape;

    // Pages: a section's title keeps its first rows with it, a table that goes on repeats its header.
    struct Posta {
        // A band placed on a page: its index in corpo and its distance from the top of the body.
        // Using the index lets one header be placed on several pages.
        int faixa;
        double y;
        bool repeteCabecalho;
    };
    QVector<QVector<Posta>> paginas(1);
    double y = 0;
    int cabecalhoAtual = -1;
    for (int i = 0; i < corpo.size(); ++i) {
        const Faixa& f = corpo[i];
        // A new section forgets the previous table's header, so it cannot be repeated over rows of
        // another table.
        if (f.tipo == Faixa::Secao) cabecalhoAtual = -1;
        if (f.tipo == Faixa::Cabecalho) cabecalhoAtual = i;
        double precisa = f.altura();
        // A title asks for 8 + 15 = 23 mm, room for itself, a header and two rows. With 246 mm
        // available it stays at y = 223 and moves to the next page at y = 225.
        if (f.tipo == Faixa::Secao) precisa += 3 * kLinhaTabela;
        if (f.tipo == Faixa::Cabecalho) precisa += kLinhaTabela;
        // The y > 0 test keeps a band that needs more than a whole page from leaving an empty page
        // before it.
        if (y + precisa > disponivel && y > 0) {
            paginas.push_back({});
            y = 0;
            // Only a row continues a table, so only a row brings the header along. The header
            // takes 5 mm, and the row follows below it.
            if (f.tipo == Faixa::Linha && cabecalhoAtual >= 0) {
                paginas.back().push_back({cabecalhoAtual, y, true});
                y += kLinhaTabela;
            }
        }
        paginas.back().push_back({i, y, false});
        // Advances by the band's own height; the extra room in precisa serves only to decide the
        // break.
        y += f.altura();
    }

    const QFont fTitulo = FonteRelatorio(QStringLiteral("Arial"), 15, true);
    const QFont fSub = FonteRelatorio(QStringLiteral("Arial"), 9);
    const QFont fSecao = FonteRelatorio(QStringLiteral("Arial"), 11, true);
    const QFont fCab = FonteRelatorio(QStringLiteral("Arial"), 7.5, true);
    const QFont fLinha = FonteRelatorio(QStringLiteral("Arial"), 7.5);
    const QFont fNota = FonteRelatorio(QStringLiteral("Arial"), 9);
    const QFont fRodape = FonteRelatorio(QStringLiteral("Arial"), 8);
    const double W = pg.largura();
    const QString emissao = rt::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), rt::now());
    // The suffix appears when the period ends on a later date, but not at midnight exactly: 22:00
    // to 06:00 gets it, 16:00 to 00:00 does not. All values go into one arg call, so a % in the
    // line's name is not taken for a placeholder.
    const QString periodo =
        QStringLiteral("Linha: %1    Data: %2    Período: %3 às %4%5")
            .arg(descricaoLinha_, rt::dateToStr(rt::dateOf(e.filtro.inicio)), hora(e.filtro.inicio), hora(e.filtro.fim),
                 rt::dateOf(e.filtro.fim) > rt::dateOf(e.filtro.inicio) && rt::timeOf(e.filtro.fim) > 0
                     ? QStringLiteral(" do dia seguinte")
                     : QString());

    const int total = int(paginas.size());
    for (int p = 0; p < total; ++p) {
        if (p > 0) dispositivo.newPage();
        pg.texto(0, 0, W, 8, fTitulo, Qt::AlignLeft | Qt::AlignVCenter, Titulo());
        pg.texto(0, 9, W, 6, fSub, Qt::AlignLeft | Qt::AlignVCenter, periodo);
        pg.linha(0, 17, W, 17);
        for (const Posta& posta : paginas[p]) {
            const Faixa& f = corpo[posta.faixa];
            const double yy = kCabecalho + posta.y;
            switch (f.tipo) {
                case Faixa::Secao:
                    pg.texto(0, yy + 2, W, kTituloSecao - 2, fSecao, Qt::AlignLeft | Qt::AlignVCenter,
                             f.textos.value(0));
                    break;
                case Faixa::Nota:
                    pg.texto(2, yy, W - 2, kLinhaTabela, fNota, kEsq, f.textos.value(0));
                    break;
                case Faixa::Cabecalho:
                case Faixa::Linha: {
                    const bool cab = f.tipo == Faixa::Cabecalho;
                    // The grey goes down before the texts, which it would otherwise cover.
                    if (cab) pintor.fillRect(pg.rect(0, yy, W, kLinhaTabela), QColor(0xE6, 0xE6, 0xE6));
                    double x = 0;
                    for (int c = 0; c < f.nColunas; ++c) {
                        const Coluna& col = f.colunas[c];
                        // A text wider than its column ends in an ellipsis rather than being cut.
                        const QFont fonte(cab ? fCab : fLinha, &dispositivo);
                        // Metrics are taken on the output device, so text widths are in the same
                        // pixels as pg.px gives for the column.
                        const QFontMetricsF m(fonte, &dispositivo);
                        pg.texto(x + 1, yy, col.largura - 2, kLinhaTabela, fonte, col.alinhamento,
                                 m.elidedText(f.textos.value(c), Qt::ElideRight, pg.px(col.largura - 2)));
                        // Moves on by the full width; the 1 mm of air on each side belongs to the
                        // text box only.
                        x += col.largura;
                    }
                    pg.linha(0, yy + kLinhaTabela, W, yy + kLinhaTabela, cab ? 0.75 : 0.25);
                    break;
                }
            }
        }
        // On a 277 mm page this is 271, so the 5 mm of footer text end at 276.
        const double yr = pg.alturaPagina() - kRodape + 3;
        pg.linha(0, yr - 1, W, yr - 1, 0.5);
        pg.texto(0, yr, 80, 5, fRodape, kEsq, QStringLiteral("Valqenor - Sistemas Coperativos"));
        pg.texto(80, yr, W - 160, 5, fRodape, Qt::AlignHCenter | Qt::AlignVCenter, emissao);
        pg.texto(W - 80, yr, 80, 5, fRodape, kDir, QStringLiteral("Página %1 de %2").arg(p + 1).arg(total));
    }
    pintor.end();
    return total;
}

QString DescricaoLinha(int linha, const QString& banco) {
    if (linha == 0) return QStringLiteral("TODAS");
    db::Query q(banco);
    q.setSql(
        QStringLiteral("select descricao from kavro_pcp.linha_producao where id_linha_producao = :id_linha_producao"));
    q.paramByName(QStringLiteral("id_linha_producao")).setAsInteger(linha);
    q.open();
    if (q.isEmpty()) throw rt::Error(QStringLiteral("Linha de produção %1 não encontrada.").arg(linha));
    return q.fieldByName(QStringLiteral("descricao")).asString();
}

}  // namespace kv
