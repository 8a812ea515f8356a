#pragma once
// The module's reports: banded reports drawn with QPainter on any paged device (the preview's printer,
// a real printer, a PDF file). A report knows its page and draws all of its pages; TPaginaRelatorio
// helps with millimetres, fonts measured on the device and the cutting of detail bands into pages.
#include <QFont>
#include <QPageLayout>
#include <QPainter>
#include <QPair>
#include <QString>
#include <QVector>
#include <cmath>
#include <functional>

class QPagedPaintDevice;
class QPrinter;

namespace kv {

class TRelatorio {
public:
    virtual ~TRelatorio() = default;
    virtual QString Titulo() const = 0;
    // Paper, orientation and margins (millimetres).
    virtual QPageLayout Pagina() const = 0;
    // Draws every page on the device, already set to Pagina(); returns the number of pages.
    // Raises on a failure (a dataset that cannot be read).
    virtual int Desenhar(QPagedPaintDevice& dispositivo) = 0;

    // Runs before each generation (the owner fills what the report shows, such as a logo).
    std::function<void()> BeforePrint;

    // What a print asked for (ImprimirRelatorio sets it for the print and clears it afterwards): the
    // pages (1-based, inclusive intervals; none: every page), the copies and their collation. The
    // preview and the PDF export always draw every page once.
    struct TSelecaoPaginas {
        QVector<QPair<int, int>> intervalos;
        int copias = 1;
        bool agrupar = true;
    };
    TSelecaoPaginas Selecao;

protected:
    // The pages Desenhar outputs, in order (0-based), for a report of `total` pages: the selection's;
    // raises rt::Error when the selection holds none of them.
    QVector<int> PaginasDaSaida(int total) const;
};

// The sequence of pages (0-based) a print outputs: the pages of `total` within the intervals (every page
// when there are none), each once and in order; then `copias` times, either the whole sequence after
// the whole sequence (`agrupar`) or each page that many times before the next.
QVector<int> SequenciaDePaginas(int total, const QVector<QPair<int, int>>& intervalos, int copias, bool agrupar);

// Writes the report to a PDF file (created or replaced) and returns its page count; raises rt::Error when
// it cannot be written.
int ExportarPdf(TRelatorio& relatorio, const QString& arquivo);
// Prints the report on a printer already chosen (its page set to the report's), as its print settings
// say: every page, a page range, or the current page (`paginaAtual`, 1-based, of the preview); the
// number of copies, collated or not. The copies are drawn by the report, so they come out the same on
// every kind of printer and on a file.
void ImprimirRelatorio(TRelatorio& relatorio, QPrinter& impressora, int paginaAtual = 1);

// Drawing in millimetres on a paged device, relative to the page's margins.
class TPaginaRelatorio {
public:
    TPaginaRelatorio(QPagedPaintDevice& dispositivo, QPainter& pintor);

    double px(double mm) const { return mm * dpi_ / 25.4; }
    QRectF rect(double x, double y, double w, double h) const { return {px(x), px(y), px(w), px(h)}; }
    // Height in millimetres of a text in a font, wrapped to a width (0: one line).
    double altura(const QFont& fonte, const QString& texto, double larguraMm = 0) const;
    // Width in millimetres of a one-line text.
    double larguraTexto(const QFont& fonte, const QString& texto) const;
    void texto(double x, double y, double w, double h, const QFont& fonte, int alinhamento, const QString& t,
               const QColor& cor = Qt::black);
    // A line of the given thickness in points.
    void linha(double x1, double y1, double x2, double y2, double pontos = 0.75);
    void moldura(double x, double y, double w, double h, double pontos);

    // The page's drawing area in millimetres.
    double largura() const { return largura_; }
    double alturaPagina() const { return altura_; }
    QPainter& pintor() { return p_; }

    // Cuts detail bands of the given heights into pages with `disponivel` millimetres each; a band
    // taller than a page gets a page of its own. Returns the first band of every page.
    static QVector<int> Paginar(const QVector<double>& alturas, double disponivel);

    // A growing band of text lines that may continue on the next page: the band's lines [primeira, fim)
    // on page `pagina`, `altura` millimetres with the band's own space (`extra`) included.
    struct TPedacoBanda {
        int pagina = 0;
        int banda = 0;
        int primeira = 0;
        int fim = 0;
        double altura = 0;
        bool operator==(const TPedacoBanda& o) const {
            return pagina == o.pagina && banda == o.banda && primeira == o.primeira && fim == o.fim &&
                   std::abs(altura - o.altura) < 1e-9;
        }
    };
    // Cuts bands of text lines (each line's height) into pages with `disponivel` millimetres each. A band
    // that does not fit in what is left of a page goes whole to the next page when it fits there; a band
    // taller than a page fills what is left and continues on the next pages, cut between lines (a single
    // line taller than a page gets a page of its own). A band without lines takes `extra`.
    static QVector<TPedacoBanda> PaginarLinhas(const QVector<QVector<double>>& linhas, double extra, double disponivel);

private:
    QPagedPaintDevice& d_;
    QPainter& p_;
    double dpi_;
    double largura_;
    double altura_;
};

// A font of the reports: family, points, bold, italic.
QFont FonteRelatorio(const QString& familia, double pontos, bool negrito = false, bool italico = false);

}  // namespace kv
