#include "relatorio_avulso.h"

#include "U_Preview.h"
#include "relatorio_erros.h"
#include "relatorio_turno.h"

#include <module/application.h>
#include <module/database_utilities.h>
#include <runtime/errors.h>
#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace kv {

namespace {

// Saves the first modal window that shows up once it has settled, then closes it; a window that opens
// after it (a second error) is saved beside it as NAME-2.png, and so on.
class Fotografo : public QObject {
public:
    explicit Fotografo(const QString& arquivo) : arquivo_(arquivo) {
        connect(&timer_, &QTimer::timeout, this, [this] { olhar(); });
        timer_.start(50);
    }

private:
    void olhar() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        if (w != atual_) {
            atual_ = w;
            visto_ = 0;
            return;
        }
        if (++visto_ < 6) return;  // 300 ms for the window to draw its content
        QString nome = arquivo_;
        if (++fotos_ > 1)
            nome.insert(nome.lastIndexOf(QLatin1Char('.')) < 0 ? nome.size() : nome.lastIndexOf(QLatin1Char('.')),
                        QStringLiteral("-%1").arg(fotos_));
        w->grab().save(nome);
        atual_ = nullptr;
        w->close();
    }

public:
    int fotos() const { return fotos_; }

private:
    QString arquivo_;
    QTimer timer_;
    QPointer<QWidget> atual_;
    int visto_ = 0;
    int fotos_ = 0;
};

// A report to a PDF file (its page count returned), or in the preview (0), its picture taken when asked.
int ExportarOuMostrar(TRelatorio& relatorio, const QString& pdf, const QString& imagem) {
    if (!pdf.isEmpty()) return ExportarPdf(relatorio, pdf);
    Application().ensureHandle();
    std::unique_ptr<Fotografo> fotografo;
    if (!imagem.isEmpty()) fotografo = std::make_unique<Fotografo>(imagem);
    TF_Preview preview;
    preview.Execute(relatorio);
    return 0;
}

}  // namespace

int AbrirRelatorioAvulso(const QString& nome, const QString& pdf, const QString& imagem) {
    if (nome.trimmed().toLower() != QLatin1String("erros"))
        throw rt::Error(QStringLiteral("Relatório desconhecido: \"%1\" (use erros ou turno).").arg(nome));
    db::Query Q_ListError(QStringLiteral("Data_Base"));
    Q_ListError.setSql(SqlListaErros());
    Q_ListError.open();
    TRelatorioListaErros relatorio(Q_ListError);
    relatorio.BeforePrint = [&relatorio] {
        auto logo = LogotipoEmpresa();
        relatorio.ppImage2 = logo ? *logo : QImage();
    };
    return ExportarOuMostrar(relatorio, pdf, imagem);
}

int AbrirRelatorioTurno(const QString& data, int linha, const QString& de, const QString& ate, const QString& pdf,
                        const QString& imagem) {
    // Everything the command line gave is checked before the database is read.
    const TFiltroEstatisticas filtro = FiltroTurno(DataDoTexto(data), linha, de, ate);
    const QString descricao = DescricaoLinha(linha);
    TEstatisticasLinha dados = CalcularEstatisticasLinha(filtro);
    TRelatorioTurno relatorio(dados, descricao);
    return ExportarOuMostrar(relatorio, pdf, imagem);
}

int MostrarErroAvulso(const QString& texto, const QString& imagem) {
    Application().ensureHandle();
    std::unique_ptr<Fotografo> fotografo;
    if (!imagem.isEmpty()) fotografo = std::make_unique<Fotografo>(imagem);
    runGuarded(nullptr, [&] { throw rt::Error(texto); });
    return fotografo ? fotografo->fotos() : 0;
}

}  // namespace kv
