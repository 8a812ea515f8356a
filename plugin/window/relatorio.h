#pragma once
// The module's reports: banded reports drawn with QPainter on any paged device (the preview's printer,
// a real printer, a PDF file). A report knows its page and draws all of its pages; TPaginaRelatorio
// helps with millimetres, fonts measured on the device and the cutting of detail bands into pages.
#include <QFont>
#include <QPageLayout>
#include <QPainter>
#include <QString>
#include <QVector>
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
};

// Writes the report to a PDF file (created or replaced) and returns its page count; raises rt::Error when
// it cannot be written.
int ExportarPdf(TRelatorio& relatorio, const QString& arquivo);
// Prints the report on a printer already chosen (its page set to the report's).
void ImprimirRelatorio(TRelatorio& relatorio, QPrinter& impressora);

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
