/*
 * Builds the error-code table from a fixed SQL statement and lays it out on Letter pages. The
 * statement carries its own data, so the database only has to answer a select from DUAL. Desenhar
 * copies the query's rows into memory, measures each row, splits the rows into pages, and only
 * then starts the painter and draws the chosen pages. Measuring and drawing must use the same
 * fonts and text widths, because the frames and page breaks are fixed by the measured heights.
 */
#include "relatorio_erros.h"

#include <runtime/datetime.h>
#include <runtime/errors.h>
#include <QDateTime>
#include <QPagedPaintDevice>

namespace kv {

// Each SELECT gives one row and UNION ALL strings them together without removing duplicates. The
// aliases CODIGO, DESCRICAO, LABEL1 and LABEL2 are the field names Desenhar asks for, so renaming
// one here breaks the report. A new code needs all four columns in this order, with NULL for a
// sample it does not have. An apostrophe inside a text is doubled, as in tag''s, because a single
// one would end the SQL literal.
QString SqlListaErros() {
    // Empty samples are Null, as the server stores an empty text.
    return QStringLiteral(
        "SELECT 'ERROR_0001' CODIGO, 'Não leitura de pré-etiqueta na balança' DESCRICAO, 'CB1_Balanza = "
        "0000000000000000000000 Peso = 12345g' LABEL1, '0000000000000000000000%12345g' LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0002' CODIGO, 'Não leitura de peso na balança' DESCRICAO, 'CB1_Balanza = "
        "CCCCCCCCCSSSSSSSSSSTPP Peso = 00000g' LABEL1, 'CCCCCCCCCSSSSSSSSSSTPP%00000g' LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0003' CODIGO, 'Peso fora do range ou diferente com o primário' DESCRICAO, "
        "'CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g' LABEL1, 'CCCCCCCCCSSSSSSSSSSTPP%12345g' LABEL2 FROM "
        "DUAL\n"
        "UNION ALL SELECT 'ERROR_0004' CODIGO, 'Código não gerado no encaixotamento (Caixa não existe)' DESCRICAO, "
        "'CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g' LABEL1, 'CCCCCCCCCSSSSSSSSSSTPP%12345g' LABEL2 FROM "
        "DUAL\n"
        "UNION ALL SELECT 'ERROR_0005' CODIGO, 'Código com etiqueta de caixa gerada (Caixa já utilizada)' DESCRICAO, "
        "'CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g' LABEL1, 'CCCCCCCCCSSSSSSSSSSTPP%12345g' LABEL2 FROM "
        "DUAL\n"
        "UNION ALL SELECT 'ERROR_0006' CODIGO, 'Código sem ordem de produção' DESCRICAO, 'CB1_Balanza = "
        "CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g' LABEL1, 'CCCCCCCCCSSSSSSSSSSTPP' LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0007' CODIGO, 'Peso médio não coincide com pesagem' DESCRICAO, 'CB1_Balanza = "
        "CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g' LABEL1, 'CCCCCCCCCSSSSSSSSSSTPP%12345g' LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0008' CODIGO, 'Peso abaixo do permitido' DESCRICAO, 'CB1_Balanza = "
        "CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g' LABEL1, 'CCCCCCCCCSSSSSSSSSSTPP%12345g' LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0009' CODIGO, 'Peso acima do permitido' DESCRICAO, 'CB1_Balanza = "
        "CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g' LABEL1, 'CCCCCCCCCSSSSSSSSSSTPP%12345g' LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0010' CODIGO, 'ERROR_0010: Não leitura de quantidade de peças' DESCRICAO, "
        "'CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g' LABEL1, 'CCCCCCCCCSSSSSSSSSST00%12345g' LABEL2 FROM "
        "DUAL\n"
        "UNION ALL SELECT 'ERROR_0011' CODIGO, 'Quantidade de peças abaixo do permitido' DESCRICAO, NULL LABEL1, NULL "
        "LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0012' CODIGO, 'Quantidade de peças acima do permitido' DESCRICAO, NULL LABEL1, NULL "
        "LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0013' CODIGO, 'Quantidade de OP acima do permitido' DESCRICAO, NULL LABEL1, NULL "
        "LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0014' CODIGO, 'Linha de produção não está ativa ou não pertence a linha automática' "
        "DESCRICAO, NULL LABEL1, NULL LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0015' CODIGO, 'Utilização de peso padrão fora do limite mínimo e máximo permitidos' "
        "DESCRICAO, NULL LABEL1, NULL LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0016' CODIGO, 'Item já concluído!' DESCRICAO, NULL LABEL1, NULL LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0017' CODIGO, 'Quantidade de peça informada ultrapassou a quantidade restante "
        "possível em relação a matéria prima que entrou na produção!' DESCRICAO, NULL LABEL1, NULL LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0018' CODIGO, 'Coleta de amostra não realizada!' DESCRICAO, NULL LABEL1, NULL LABEL2 "
        "FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0019' CODIGO, 'Layout de etiqueta com diferença no tamanho de caracteres permitidos.' "
        "DESCRICAO, NULL LABEL1, NULL LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0020' CODIGO, 'Caixa selecionada para Coleta de Amostra.' DESCRICAO, NULL LABEL1, "
        "NULL LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0021' CODIGO, 'O.P já atingiu a quantidade de peso programada para este produto.' "
        "DESCRICAO, NULL LABEL1, NULL LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_0022' CODIGO, 'Falta pesar o restante da O.P' DESCRICAO, NULL LABEL1, NULL LABEL2 "
        "FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_9992' CODIGO, 'Erro na impressão da etiqueta testeira' DESCRICAO, NULL LABEL1, NULL "
        "LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_9993' CODIGO, 'Erro ao montar estrutura de leitura: Quantidade de tag''s divergente' "
        "DESCRICAO, NULL LABEL1, NULL LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_9994' CODIGO, 'Erro ao buscar nomes da tag''s na tabela de parâmetros' DESCRICAO, "
        "NULL LABEL1, NULL LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_9995' CODIGO, 'Tag referente ao servidor divergente ou não parametrizada' DESCRICAO, "
        "NULL LABEL1, NULL LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_9996' CODIGO, 'Tag referente ao identificador de leitura divergente ou não "
        "parametrizada' DESCRICAO, NULL LABEL1, NULL LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_9997' CODIGO, 'Tag referente aos dados da balança divergente ou não parametrizada' "
        "DESCRICAO, NULL LABEL1, NULL LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_9998' CODIGO, 'Tag referente a confirmação de leitura divergente ou não "
        "parametrizada' DESCRICAO, NULL LABEL1, NULL LABEL2 FROM DUAL\n"
        "UNION ALL SELECT 'ERROR_9999' CODIGO, 'Erro geral' DESCRICAO, NULL LABEL1, NULL LABEL2 FROM DUAL\n");
}

namespace {

// Bands and columns, millimetres.
constexpr double kCabecalho = 25.4;
// Height kept free at the foot of the page. The footer text starts 3 mm into it and is 5 mm high,
// which leaves 2 mm below.
constexpr double kRodape = 10.0;
// Code, description and samples. They add up to 197.5 mm, which fits the 203.2 mm that Letter
// paper leaves between the margins set in Pagina.
constexpr double kColunas[3] = {25.8, 83.8, 87.9};
constexpr double kFolga = 1.5;         // above and below a row's texts
constexpr double kAlturaMinima = 8.0;  // a row with only its code
constexpr double kBorda = 0.5;         // points

// A row held as plain strings, so that the measuring pass and the drawing pass can reach it by
// index without moving the query again.
struct LinhaErro {
    QString codigo, descricao, label1, label2;
};

}  // namespace

// Letter is 215.9 x 279.4 mm, so margins of 6.35 mm leave 203.2 x 266.7 mm. The column widths
// depend on this width; a narrower page would push the last column out.
QPageLayout TRelatorioListaErros::Pagina() const {
    return QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(6.35, 6.35, 6.35, 6.35),
                       QPageLayout::Millimeter);
}

// Returns the page count of the whole report, even when only some pages are sent to the device.
// The order is rows, heights, page breaks, page selection, drawing, since each step needs the
// result of the one before.
int TRelatorioListaErros::Desenhar(QPagedPaintDevice& dispositivo) {
    // Runs before anything is read, so what the callback sets, such as ppImage2 in
    // AbrirRelatorioAvulso, already counts for this run.
    if (BeforePrint) BeforePrint();
    // A query that is already open is used as it is, without running the statement again; one
    // opened here stays open afterwards.
    if (!dados_.active()) dados_.open();
    QVector<LinhaErro> linhas;
    // The rewind makes the report complete wherever the cursor was left, so the same object can be
    // generated more than once.
    for (dados_.first(); !dados_.eof(); dados_.next())
        linhas.push_back({dados_.fieldByName(QStringLiteral("CODIGO")).asString(),
                          dados_.fieldByName(QStringLiteral("DESCRICAO")).asString(),
                          dados_.fieldByName(QStringLiteral("LABEL1")).asString(),
                          dados_.fieldByName(QStringLiteral("LABEL2")).asString()});
    // The loop ends past the last row; this puts the cursor back on the first one for whoever uses
    // the query next.
    dados_.first();

    // Fonts are measured on the device before anything is drawn: the pages are known first, and a print
    // that asks for none of them starts no job.
    QPainter pintor;
    // The painter has not begun yet, so up to pintor.begin() pg may only be used for measuring.
    TPaginaRelatorio pg(dispositivo, pintor);
    const QFont fTitulo = FonteRelatorio(QStringLiteral("Arial"), 18, true);
    const QFont fLegenda = FonteRelatorio(QStringLiteral("Arial"), 8, true);
    const QFont fCodigo = FonteRelatorio(QStringLiteral("Arial"), 10);
    const QFont fDescricao = FonteRelatorio(QStringLiteral("Arial"), 9);
    const QFont fLabel1 = FonteRelatorio(QStringLiteral("Arial"), 7);
    const QFont fLabel2 = FonteRelatorio(QStringLiteral("Arial"), 7, true);
    const QFont fRodape = FonteRelatorio(QStringLiteral("Arial"), 8);

    // Each row grows with its wrapped description and its two sample lines.
    QVector<double> alturas;
    for (const auto& l : linhas) {
        // The text gets 1 mm of air on each side, hence the 2 mm less. The drawing below wraps at
        // the same width; if the two differed, the line count could change and the text leave its
        // frame.
        const double desc = pg.altura(fDescricao, l.descricao, kColunas[1] - 2);
        double labels = 0;
        if (!l.label1.isEmpty()) labels += pg.altura(fLabel1, l.label1, kColunas[2] - 2);
        if (!l.label2.isEmpty()) labels += pg.altura(fLabel2, l.label2, kColunas[2] - 2);
        // The tallest need wins. With a 4 mm description and samples of 6 mm together, the
        // candidates are 8, 7 and 9, so the row is 9 mm high.
        alturas << std::max({kAlturaMinima, desc + 2 * kFolga, labels + 2 * kFolga});
    }
    // On a page height of 266.7 mm this is 266.7 - 25.4 - 10 = 231.3 mm for rows.
    const double disponivel = pg.alturaPagina() - kCabecalho - kRodape;
    // Holds the index of the first row of each page, so its size is also the number of pages.
    const QVector<int> inicios = TPaginaRelatorio::Paginar(alturas, disponivel);
    const int paginas = int(inicios.size());
    // Taken once, so every page of a run carries the same time. In this format nn is the minutes,
    // since mm is the month.
    const QString emissao = rt::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), rt::now());
    const double W = pg.largura();
    // Zero-based numbers of the pages to print, which may be fewer than the report has. In the
    // loop k counts the sheets sent and p is the page of the report.
    const QVector<int> saida = PaginasDaSaida(paginas);
    if (!pintor.begin(&dispositivo))
        throw rt::Error(QStringLiteral("Não foi possível iniciar a impressão do relatório."));

    for (int k = 0; k < saida.size(); ++k) {
        // The painter starts on a fresh page, so only the later ones are asked for. The test is on
        // k because the first page printed need not be page 0 of the report.
        if (k > 0) dispositivo.newPage();
        const int p = saida[k];
        // Header
        if (ppImage2Visivel && !ppImage2.isNull()) pintor.drawImage(pg.rect(0, 0, 47.9, 16.1), ppImage2);
        // The title box starts at 50 mm to stay clear of the image, which ends at 47.9 mm.
        pg.texto(50, 0, W - 50, 10, fTitulo, Qt::AlignRight | Qt::AlignTop, Titulo());
        pg.linha(0, 17.5, W, 17.5);
        // The first caption is wider than its column in most sans-serif fonts: it may run on, and the
        // second one moves right to stay clear of it.
        const QString legenda1 = QStringLiteral("Código DataMatrix");
        const double largura1 = pg.larguraTexto(fLegenda, legenda1);
        // A caption of 20 mm starts at (25.8 - 20) / 2 = 2.9 mm. One of 30 mm would start at -2.1,
        // so it is held at 0 and given its full 30 mm.
        pg.texto(std::max(0.0, (kColunas[0] - largura1) / 2), 18.5, std::max(kColunas[0], largura1), 5, fLegenda,
                 Qt::AlignLeft | Qt::AlignVCenter, legenda1);
        // With a first caption of 20 mm this starts at 26.8 mm, just inside its column; with one
        // of 30 mm it moves to 33 mm.
        pg.texto(std::max(kColunas[0] + 1, largura1 + 3), 18.5, kColunas[1], 5, fLegenda,
                 Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Descrição do Erro"));
        pg.linha(0, 24.4, W, 24.4);
        // Detail: a bordered three-column table
        double y = kCabecalho;
        // A page ends where the next one starts, and the last page ends with the rows. With starts
        // 0 and 20 and 30 rows, the pages draw rows 0 to 19 and 20 to 29.
        const int fim = p + 1 < paginas ? inicios[p + 1] : int(linhas.size());
        for (int i = inicios[p]; i < fim; ++i) {
            const auto& l = linhas[i];
            const double h = alturas[i];
            double x = 0;
            for (double w : kColunas) {
                pg.moldura(x, y, w, h, kBorda);
                x += w;
            }
            pg.texto(0, y, kColunas[0], h, fCodigo, Qt::AlignCenter, l.codigo);
            pg.texto(kColunas[0] + 1, y, kColunas[1] - 2, h, fDescricao,
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, l.descricao);
            const double x3 = kColunas[0] + kColunas[1];
            // Measured again exactly as for the row height, so both samples fit in h. An absent
            // sample counts as 0 and leaves the other one centred alone.
            const double h1 = l.label1.isEmpty() ? 0 : pg.altura(fLabel1, l.label1, kColunas[2] - 2);
            const double h2 = l.label2.isEmpty() ? 0 : pg.altura(fLabel2, l.label2, kColunas[2] - 2);
            // Centres the two samples as one block. With h = 12 and two samples of 3 mm, the block
            // starts 3 mm below the top of the row.
            const double y1 = y + (h - h1 - h2) / 2;
            if (h1 > 0)
                pg.texto(x3 + 1, y1, kColunas[2] - 2, h1, fLabel1, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         l.label1);
            if (h2 > 0)
                pg.texto(x3 + 1, y1 + h1, kColunas[2] - 2, h2, fLabel2,
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, l.label2, Qt::red);
            y += h;
        }
        // Footer
        const double yr = pg.alturaPagina() - kRodape + 3;
        pg.texto(0, yr, 80, 5, fRodape, Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral("Valqenor - Sistemas Coperativos"));
        pg.texto(80, yr, W - 160, 5, fRodape, Qt::AlignHCenter | Qt::AlignVCenter, emissao);
        // Numbered within the whole report: the third of five pages printed alone still reads 3 de
        // 5.
        pg.texto(W - 80, yr, 80, 5, fRodape, Qt::AlignRight | Qt::AlignVCenter,
                 QStringLiteral("Página %1 de %2").arg(p + 1).arg(paginas));
    }
    pintor.end();
    return paginas;
}

}  // namespace kv
