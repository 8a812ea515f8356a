/*
 * Sends a report to a PDF file or a printer and gives reports their tools for page selection,
 * measuring, drawing and page breaks. Both outputs set the page layout on the device first and
 * then let the report's Desenhar draw every page. For a print, the page ranges and copies travel
 * through the report's Selecao, which PaginasDaSaida turns into the sequence of pages to draw.
 * Sizes are in millimetres and become device pixels only when something is drawn.
 */
#include "relatorio.h"

#include <runtime/errors.h>
#include <QFile>
#include <QFontMetricsF>
#include <QPageRanges>
#include <QStringList>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <memory>

namespace kv {

// The style hint asks for a sans serif substitute when the family is not installed.
QFont FonteRelatorio(const QString& familia, double pontos, bool negrito, bool italico) {
    QFont f(familia);
    f.setPointSizeF(pontos);
    f.setBold(negrito);
    f.setItalic(italico);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

int ExportarPdf(TRelatorio& relatorio, const QString& arquivo) {
    // Written beside the file and moved over it only once complete: a failed export leaves the
    // previous file (or none) rather than half a report.
    const QString temporario = arquivo + QStringLiteral(".parcial");
    QFile::remove(temporario);
    int paginas = 0;
    {
        QPdfWriter pdf(temporario);
        pdf.setResolution(600);
        pdf.setTitle(relatorio.Titulo());
        pdf.setCreator(QStringLiteral("Produção Automatizada"));
        pdf.setPageLayout(relatorio.Pagina());
        try {
            paginas = relatorio.Desenhar(pdf);
        } catch (...) {
            QFile::remove(temporario);
            throw;
        }
    }
    QFile gerado(temporario);
    // A drawing that returns normally does not prove that the file was written, so a missing or
    // empty file counts as a failure.
    if (!gerado.exists() || gerado.size() == 0) {
        QFile::remove(temporario);
        throw rt::Error(QStringLiteral("Não foi possível gravar o arquivo PDF \"%1\".").arg(arquivo));
    }
    QFile::remove(arquivo);
    if (!gerado.rename(arquivo)) {
        QFile::remove(temporario);
        throw rt::Error(
            QStringLiteral("Não foi possível gravar o arquivo PDF \"%1\": %2").arg(arquivo, gerado.errorString()));
    }
    return paginas;
}

// With 5 pages, intervals 2-3 and 3-4 and two copies, the result is 1,2,3,1,2,3 when collated and
// 1,1,2,2,3,3 otherwise. Page 3 lies in both intervals but is taken once per copy, because the
// loop runs over pages and not over intervals. Parts of an interval beyond the last page are
// ignored.
QVector<int> SequenciaDePaginas(int total, const QVector<QPair<int, int>>& intervalos, int copias, bool agrupar) {
    QVector<int> paginas;
    for (int p = 1; p <= total; ++p) {
        bool dentro = intervalos.isEmpty();
        for (const auto& [de, ate] : intervalos) dentro = dentro || (p >= de && p <= ate);
        if (dentro) paginas << p - 1;
    }
    const int n = std::max(1, copias);
    QVector<int> saida;
    saida.reserve(paginas.size() * n);
    if (agrupar) {
        for (int c = 0; c < n; ++c) saida += paginas;
    } else {
        for (int p : paginas) saida += QVector<int>(n, p);
    }
    return saida;
}

// An empty sequence is an error, so a range outside the report does not end in a print without
// pages.
QVector<int> TRelatorio::PaginasDaSaida(int total) const {
    const QVector<int> saida = SequenciaDePaginas(total, Selecao.intervalos, Selecao.copias, Selecao.agrupar);
    if (saida.isEmpty()) {
        QStringList pedidas;
        for (const auto& [de, ate] : Selecao.intervalos)
            pedidas << (de == ate ? QString::number(de) : QStringLiteral("%1-%2").arg(de).arg(ate));
        throw rt::Error(QStringLiteral("Nenhuma das páginas pedidas (%1) existe no relatório, que tem %2 página(s).")
                            .arg(pedidas.join(QStringLiteral(", ")))
                            .arg(total));
    }
    return saida;
}

void ImprimirRelatorio(TRelatorio& relatorio, QPrinter& impressora, int paginaAtual) {
    impressora.setDocName(relatorio.Titulo());
    impressora.setPageLayout(relatorio.Pagina());
    TRelatorio::TSelecaoPaginas selecao;
    switch (impressora.printRange()) {
        case QPrinter::PageRange:
            for (const QPageRanges::Range& r : impressora.pageRanges().toRangeList())
                selecao.intervalos.push_back({r.from, r.to});
            break;
        case QPrinter::CurrentPage:
            selecao.intervalos.push_back({paginaAtual, paginaAtual});
            break;
        // Both cases leave the intervals empty, which SequenciaDePaginas reads as every page.
        case QPrinter::AllPages:
        case QPrinter::Selection:
            break;
    }
    selecao.copias = std::max(1, impressora.copyCount());
    selecao.agrupar = impressora.collateCopies();
    // The report draws the copies itself: the printer is asked for one, or a printer that makes copies
    // of its own would multiply them.
    const int copiasDaImpressora = impressora.copyCount();
    impressora.setCopyCount(1);
    relatorio.Selecao = selecao;
    // The destructor also runs when Desenhar throws. Without it, the selection would carry over to
    // the next preview or PDF export, and the printer would keep a copy count of 1.
    struct Restaura {
        TRelatorio& r;
        QPrinter& i;
        int copias;
        ~Restaura() {
            r.Selecao = {};
            i.setCopyCount(copias);
        }
    } restaura{relatorio, impressora, copiasDaImpressora};
    relatorio.Desenhar(impressora);
}

// The drawing area is read once here, so the device needs its page layout before this object is
// built. The vertical resolution serves both axes.
TPaginaRelatorio::TPaginaRelatorio(QPagedPaintDevice& dispositivo, QPainter& pintor)
    : d_(dispositivo), p_(pintor), dpi_(dispositivo.logicalDpiY()) {
    const QRectF area = dispositivo.pageLayout().paintRect(QPageLayout::Millimeter);
    largura_ = area.width();
    altura_ = area.height();
}

// The very tall rectangle lets wrapped text grow freely, and the lower bound gives an empty text
// the height of one line. The result goes from pixels back to millimetres: 300 pixels at 600 dpi
// are 12.7 mm.
double TPaginaRelatorio::altura(const QFont& fonte, const QString& texto, double larguraMm) const {
    QFontMetricsF fm(fonte, &d_);
    if (larguraMm <= 0) return fm.height() * 25.4 / dpi_;
    const QRectF r = fm.boundingRect(QRectF(0, 0, px(larguraMm), 1e9), Qt::TextWordWrap, texto);
    return std::max(r.height(), fm.height()) * 25.4 / dpi_;
}

double TPaginaRelatorio::larguraTexto(const QFont& fonte, const QString& texto) const {
    return QFontMetricsF(fonte, &d_).horizontalAdvance(texto) * 25.4 / dpi_;
}

void TPaginaRelatorio::texto(double x, double y, double w, double h, const QFont& fonte, int alinhamento,
                             const QString& t, const QColor& cor) {
    p_.save();
    // Ties the font to the device's resolution, as the measuring methods do, so that the text
    // takes the room they reported.
    p_.setFont(QFont(fonte, &d_));
    p_.setPen(cor);
    p_.drawText(rect(x, y, w, h), alinhamento, t);
    p_.restore();
}

void TPaginaRelatorio::linha(double x1, double y1, double x2, double y2, double pontos) {
    p_.save();
    // A point is 1/72 inch, so 0.75 points at 600 dpi give a pen 6.25 pixels wide.
    p_.setPen(QPen(Qt::black, pontos * dpi_ / 72.0));
    p_.drawLine(QPointF(px(x1), px(y1)), QPointF(px(x2), px(y2)));
    p_.restore();
}

void TPaginaRelatorio::moldura(double x, double y, double w, double h, double pontos) {
    p_.save();
    p_.setPen(QPen(Qt::black, pontos * dpi_ / 72.0));
    p_.setBrush(Qt::NoBrush);
    p_.drawRect(rect(x, y, w, h));
    p_.restore();
}

// With 100 mm available, heights 40, 40 and 40 give {0, 2}: the third band would reach 120 and
// opens the second page. An empty list still gives {0}, one page.
QVector<int> TPaginaRelatorio::Paginar(const QVector<double>& alturas, double disponivel) {
    QVector<int> inicios{0};
    double usado = 0;
    for (int i = 0; i < alturas.size(); ++i) {
        // Requiring a used page keeps an oversized first band from leaving an empty page before
        // it. The small tolerance absorbs rounding in the sums.
        if (usado > 0 && usado + alturas[i] > disponivel + 1e-6) {
            inicios << i;
            usado = 0;
        }
        usado += alturas[i];
    }
    return inicios;
}

// `extra` is charged to each piece of a band, not once per band. With 100 mm, extra 10 and bands
// {30} and {40, 40, 40}, page 0 takes the first band at 40 mm and one line of the second at 50,
// and page 1 takes the other two lines at 90.
QVector<TPaginaRelatorio::TPedacoBanda> TPaginaRelatorio::PaginarLinhas(const QVector<QVector<double>>& linhas,
                                                                        double extra, double disponivel) {
    constexpr double eps = 1e-6;
    QVector<TPedacoBanda> pedacos;
    int pagina = 0;
    double usado = 0;
    for (int b = 0; b < linhas.size(); ++b) {
        const QVector<double>& l = linhas[b];
        double total = extra;
        for (double h : l) total += h;
        // Moves the band whole only if an empty page can hold it; a taller band starts right here
        // and is cut below.
        if (usado > 0 && usado + total > disponivel + eps && total <= disponivel + eps) {
            ++pagina;
            usado = 0;
        }
        if (l.isEmpty()) {
            pedacos.push_back({pagina, b, 0, 0, extra});
            usado += extra;
            continue;
        }
        int i = 0;
        while (i < l.size()) {
            double h = extra;
            int j = i;
            while (j < l.size() && usado + h + l[j] <= disponivel + eps) h += l[j++];
            // No line fitted. On a used page the loop tries again on a fresh one; on a fresh page
            // it takes the line anyway, so the loop is sure to end.
            if (j == i) {
                if (usado > 0) {
                    ++pagina;
                    usado = 0;
                    continue;
                }
                h += l[j++];  // one line taller than a page
            }
            pedacos.push_back({pagina, b, i, j, h});
            usado += h;
            i = j;
            // The page advances only while lines remain, so the next band can share the page on
            // which this one ends.
            if (i < l.size()) {
                ++pagina;
                usado = 0;
            }
        }
    }
    return pedacos;
}

}  // namespace kv
