#include "relatorio.h"

#include <runtime/errors.h>
#include <QFile>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QPrinter>
#include <memory>

namespace kv {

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

void ImprimirRelatorio(TRelatorio& relatorio, QPrinter& impressora) {
    impressora.setDocName(relatorio.Titulo());
    impressora.setPageLayout(relatorio.Pagina());
    relatorio.Desenhar(impressora);
}

TPaginaRelatorio::TPaginaRelatorio(QPagedPaintDevice& dispositivo, QPainter& pintor)
    : d_(dispositivo), p_(pintor), dpi_(dispositivo.logicalDpiY()) {
    const QRectF area = dispositivo.pageLayout().paintRect(QPageLayout::Millimeter);
    largura_ = area.width();
    altura_ = area.height();
}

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
    p_.setFont(QFont(fonte, &d_));
    p_.setPen(cor);
    p_.drawText(rect(x, y, w, h), alinhamento, t);
    p_.restore();
}

void TPaginaRelatorio::linha(double x1, double y1, double x2, double y2, double pontos) {
    p_.save();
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

QVector<int> TPaginaRelatorio::Paginar(const QVector<double>& alturas, double disponivel) {
    QVector<int> inicios{0};
    double usado = 0;
    for (int i = 0; i < alturas.size(); ++i) {
        if (usado > 0 && usado + alturas[i] > disponivel + 1e-6) {
            inicios << i;
            usado = 0;
        }
        usado += alturas[i];
    }
    return inicios;
}

}  // namespace kv
