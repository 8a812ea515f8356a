#pragma once
// The operator's standard message: one large red message on top of every window, optionally with the
// error sound.
//
// The error sound is a WAV file, looked for in this order:
//   1. the environment variable KAVRO_SOM_ERRO (a path to the file);
//   2. the key Erro of the [Som] section of the installation file (kavro.ini beside the host program,
//      or $KAVRO_SETTINGS); a relative path is taken from that file's folder;
//   3. Erro.wav in the module's working folder (PastaTemporaria).
// When the file is missing the window sounds the system beep instead; a file or sound device that does
// not play gives silence, never a message (a workstation without a sound card shows its messages all
// the same).
#include "module/form.h"

#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QSoundEffect;

namespace kv {

// The message window, created anew for each message.
class TF_MensagemPadrao : public TForm {
    Q_OBJECT
public:
    // What the window did for the error sound when it appeared.
    enum class SomErro {
        Nenhum,   // the sound was not asked for (or the window has not been shown yet)
        Arquivo,  // the sound file was handed to the player (it plays while the window is shown)
        Bip,      // no sound file: the system beep
    };
    Q_ENUM(SomErro)

    explicit TF_MensagemPadrao(QWidget* parent = nullptr);
    ~TF_MensagemPadrao() override;

    QFrame* pnlMsg = nullptr;
    QLabel* lblMsg = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnSim = nullptr;
    QPushButton* btnNao = nullptr;
    // Created by the first TocarSomErro; none while the window stays silent.
    QSoundEffect* PlayerErro = nullptr;

    // Play the error sound when the window appears.
    bool DisparaSomErro = false;
    // The sound file this window plays (ArquivoSomErro() when the window was created).
    QString arquivoSomErro;

    void TocarSomErro();
    SomErro somErro() const { return somErro_; }

signals:
    // Emitted by TocarSomErro with what it did.
    void somErroTocado(kv::TF_MensagemPadrao::SomErro som);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void done(int r) override;

private:
    void FormShow();
    void centralizarNaTela();

    SomErro somErro_ = SomErro::Nenhum;
};

// Where the error sound file is (see above).
QString ArquivoSomErro();

// Shows `texto` (surrounding blanks removed) at `tamanhoFonte` points, modally, and returns when the
// operator has closed it.
//
// GUI thread only: the window is a modal dialog. A worker thread (the label generator, the line's
// worker) hands the call over to the GUI thread and waits there until the operator has closed the
// window; called on any other thread this raises an error and shows nothing.
void ExibirMensagemPadrao(const QString& texto, int tamanhoFonte, bool disparaSomErro);

}  // namespace kv
