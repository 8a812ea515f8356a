#pragma once
// The error window: the module's application-wide handler of errors that escape the GUI thread's
// handlers. It shows the server's wording of the error (kavro.pkg_erro.mensagem_erro) and keeps the raw
// text as technical information for the clipboard. Errors of the server's on-line accounting
// ("CTB_ONLINE") show the list of accounting inconsistencies instead, which is then cleared.
//
// An error that arrives while one is being shown (from a timer or a queued call running inside the
// window's modal loop) is queued and shown when the current one closes, in order: the handler never
// recurses and no error is lost. When the wording cannot be fetched (connection lost), the raw text is
// shown and the failure is added to the technical information.
#include "form.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <exception>

namespace kv {

class TF_Erro : public TForm {
    Q_OBJECT
public:
    explicit TF_Erro(QWidget* parent = nullptr);
    // The application's exception handler (installed by DBSync).
    void Translate(QObject* Sender, const std::exception& E);

    QLabel* Image1;
    QLabel* Image2;
    QPlainTextEdit* Memo1;
    QPushButton* SpeedButton1;
    QMenu* PopupMenu1;
    QAction* Copiarinformaestcnicas1;
    QAction* Fechar1;

    void SpeedButton1Click();
    void Copiarinformaestcnicas1Click();
    // The five-part text that "Copiar informações técnicas" puts on the clipboard.
    QString InformacoesTecnicas() const;
    QString MensagemTecnica() const { return sMensagemTecnica; }
    // Errors waiting for the window (arrived while another was shown).
    int ErrosPendentes() const { return int(pendentes_.size()); }

signals:
    // The window is about to be shown with an error (for tools that watch it).
    void exibindo(const QString& mensagemTecnica);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void MostrarErro(const QString& mensagem);
    void ProcessarContabilizacao();
    static void ExecutarBloco(const QString& bloco);

    QString sMensagemTecnica;
    QStringList pendentes_;
    bool tratando_ = false;
};

extern TF_Erro* F_Erro;

}  // namespace kv
