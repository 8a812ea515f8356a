#include "window/U_MensagemPadrao.h"

#include "devices/Rotinas.h"
#include "module/U_Datamodule_Library.h"
#include "module/application.h"

#include <runtime/errors.h>
#include <runtime/text.h>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>
#include <memory>

namespace kv {

namespace {

const QString kVariavelSomErro = QStringLiteral("KAVRO_SOM_ERRO");
const QString kChaveSomErro = QStringLiteral("Som/Erro");
const QString kArquivoSomPadrao = QStringLiteral("Erro.wav");

const QSize kTamanhoJanela(710, 295);
const QRect kAreaMensagem(14, 8, 682, 242);
const QSize kTamanhoBotao(90, 30);
constexpr int kTopoBotoes = 257;
constexpr int kAlturaMensagemPixels = 19;
constexpr int kAlturaBotaoPixels = 16;

// The families are tried in order: the workstation's usual faces first, then faces every Linux
// installation of the module has (DejaVu ships with the Qt packages' fonts).
QFont fonteMensagem() {
    QFont f;
    f.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(kAlturaMensagemPixels);
    f.setBold(true);
    return f;
}

QFont fonteBotaoOk() {
    QFont f;
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(kAlturaBotaoPixels);
    f.setBold(true);
    return f;
}

QPushButton* botao(QWidget* parent, const QString& nome, const QString& texto, int x) {
    auto* b = new QPushButton(texto, parent);
    b->setObjectName(nome);
    b->setGeometry(QRect(QPoint(x, kTopoBotoes), kTamanhoBotao));
    return b;
}

}  // namespace

QString ArquivoSomErro() {
    const QString doAmbiente = qEnvironmentVariable(kVariavelSomErro.toLatin1().constData()).trimmed();
    if (!doAmbiente.isEmpty()) return doAmbiente;
    const QString instalacao = InstallationSettings::defaultPath();
    if (QFileInfo(instalacao).isFile()) {
        const QSettings ini(instalacao, QSettings::IniFormat);
        const QString doArquivo = ini.value(kChaveSomErro).toString().trimmed();
        if (!doArquivo.isEmpty()) return QFileInfo(instalacao).absoluteDir().absoluteFilePath(doArquivo);
    }
    return PastaTemporaria() + kArquivoSomPadrao;
}

TF_MensagemPadrao::TF_MensagemPadrao(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("F_MensagemPadrao"));
    // A title without buttons, above every other window: the operator must answer with Ok.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Mensagem"));
    setFixedSize(kTamanhoJanela);

    pnlMsg = new QFrame(this);
    pnlMsg->setObjectName(QStringLiteral("pnlMsg"));
    pnlMsg->setFrameShape(QFrame::Panel);
    pnlMsg->setFrameShadow(QFrame::Sunken);
    pnlMsg->setLineWidth(3);
    pnlMsg->setGeometry(rect());

    lblMsg = new QLabel(pnlMsg);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setGeometry(kAreaMensagem);
    // Messages carry texts typed in the plant's records: shown as they are, never as markup.
    lblMsg->setTextFormat(Qt::PlainText);
    lblMsg->setAlignment(Qt::AlignCenter);
    lblMsg->setWordWrap(true);
    lblMsg->setFont(fonteMensagem());
    QPalette p = lblMsg->palette();
    p.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
    lblMsg->setPalette(p);

    const int centro = (kTamanhoJanela.width() - kTamanhoBotao.width()) / 2;
    btnOk = botao(pnlMsg, QStringLiteral("btnOk"), QStringLiteral("Ok"), centro);
    btnOk->setFont(fonteBotaoOk());
    btnOk->setDefault(true);
    btnSim = botao(pnlMsg, QStringLiteral("btnSim"), QStringLiteral("&Sim"), centro - kTamanhoBotao.width() / 2 - 5);
    btnNao = botao(pnlMsg, QStringLiteral("btnNao"), QStringLiteral("&Não"), centro + kTamanhoBotao.width() / 2 + 5);
    connect(btnOk, &QPushButton::clicked, this, guarded(this, [this] { done(QDialog::Accepted); }));
    connect(btnSim, &QPushButton::clicked, this, guarded(this, [this] { done(QMessageBox::Yes); }));
    connect(btnNao, &QPushButton::clicked, this, guarded(this, [this] { done(QMessageBox::No); }));

    arquivoSomErro = ArquivoSomErro();
}

TF_MensagemPadrao::~TF_MensagemPadrao() = default;

void TF_MensagemPadrao::showEvent(QShowEvent* e) {
    TForm::showEvent(e);
    if (!e->spontaneous()) FormShow();
}

void TF_MensagemPadrao::FormShow() {
    centralizarNaTela();
    // The player works on its own: the window is painted by the event loop while the sound plays.
    if (DisparaSomErro) TocarSomErro();
}

void TF_MensagemPadrao::centralizarNaTela() {
    QScreen* tela = nullptr;
    if (QWidget* ativa = QApplication::activeWindow(); ativa && ativa != this) tela = ativa->screen();
    if (!tela) tela = QGuiApplication::primaryScreen();
    if (!tela) return;
    QRect r(QPoint(), frameGeometry().size());
    r.moveCenter(tela->availableGeometry().center());
    move(r.topLeft());
}

void TF_MensagemPadrao::TocarSomErro() {
    SomErro som = SomErro::Bip;
    try {
        if (!arquivoSomErro.isEmpty() && QFileInfo(arquivoSomErro).isFile()) {
            som = SomErro::Arquivo;
            if (!PlayerErro) {
                PlayerErro = new QSoundEffect(this);
                PlayerErro->setObjectName(QStringLiteral("PlayerErro"));
            }
            // A file that is no sound, or no sound device, leaves the player in its error state: silence.
            PlayerErro->setSource(QUrl::fromLocalFile(QFileInfo(arquivoSomErro).absoluteFilePath()));
            PlayerErro->play();
        } else {
            QApplication::beep();
        }
    } catch (...) {
        // The sound is a courtesy: the message is shown whatever happens to it.
    }
    somErro_ = som;
    emit somErroTocado(som);
}

void TF_MensagemPadrao::keyPressEvent(QKeyEvent* e) {
    // No Cancel button: Escape does not take the message away; Enter answers it through Ok.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->accept();
        return;
    }
    TForm::keyPressEvent(e);
}

void TF_MensagemPadrao::done(int r) {
    if (PlayerErro) PlayerErro->stop();
    TForm::done(r);
}

void ExibirMensagemPadrao(const QString& texto, int tamanhoFonte, bool disparaSomErro) {
    if (const QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
        throw rt::Error(QStringLiteral("A mensagem ao operador só pode ser exibida pela thread da janela: %1")
                            .arg(rt::trim(texto)));
    // Released when the operator has answered, and also when showing it failed.
    std::unique_ptr<TF_MensagemPadrao> form(Application().createForm<TF_MensagemPadrao>());
    if (tamanhoFonte > 0) {
        QFont f = form->lblMsg->font();
        f.setPointSize(tamanhoFonte);
        form->lblMsg->setFont(f);
    }
    form->lblMsg->setText(rt::trim(texto));
    form->DisparaSomErro = disparaSomErro;
    form->btnSim->hide();
    form->btnNao->hide();
    form->btnOk->show();
    form->exec();
}

}  // namespace kv
