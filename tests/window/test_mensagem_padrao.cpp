// The operator's standard message window, shown through ExibirMensagemPadrao as the module shows it and
// answered from the keyboard: its text, size and wrapping, the Enter key, its borders, and what it does
// for the error sound with no sound card on the machine.
#include <window/U_MensagemPadrao.h>

#include <module/application.h>
#include <runtime/errors.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDataStream>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <functional>
#include <thread>

using kv::TF_MensagemPadrao;

namespace {

// Runs `inspecionar` on the message window once it is shown, then makes sure it closes. Returns how many
// modal windows were shown meanwhile (the message alone: 1).
int exibirEInspecionar(const QString& texto, int tamanho, bool som,
                       std::function<void(TF_MensagemPadrao*)> inspecionar) {
    // Counts modal windows of whatever kind, so a second window, such as a complaint about the
    // sound, makes the result 2 and fails the caller's check for 1.
    int janelas = 0;
    // The last window handled. As a QPointer it turns null when that window is destroyed, so a
    // later one that happens to get the same address is still counted.
    QPointer<QWidget> vista;
    // ExibirMensagemPadrao does not return until the window is answered, so the inspection has to
    // run from a timer inside the window's own event loop. It must be started before the call.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        // A window is taken once it is visible, and one already handled but still up at the next
        // tick is neither inspected nor counted again.
        if (!w || !w->isVisible() || w == vista) return;
        vista = w;
        ++janelas;
        if (auto* d = qobject_cast<TF_MensagemPadrao*>(w)) inspecionar(d);
        // Whatever the inspection leaves open is closed here; otherwise the call below would not
        // return and the test would hang. A modal window of another type takes this path too,
        // counted but not inspected.
        if (w->isVisible()) qobject_cast<QDialog*>(w) ? qobject_cast<QDialog*>(w)->reject() : (void)w->close();
    });
    poll.start();
    kv::ExibirMensagemPadrao(texto, tamanho, som);
    return janelas;
}

// Sends the key where the keyboard would: to the child that holds the window's focus, or to the
// window itself when no child does.
void teclar(TF_MensagemPadrao* d, Qt::Key tecla) {
    QWidget* alvo = d->focusWidget() ? d->focusWidget() : d;
    QTest::keyClick(alvo, tecla);
}

// A short mono 16-bit PCM tone.
void gravarWav(const QString& caminho) {
    // 800 samples at 8000 a second last a tenth of a second.
    const quint32 taxa = 8000, amostras = 800;
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QDataStream s(&f);
    // WAV numbers are little-endian while QDataStream writes big-endian by default.
    s.setByteOrder(QDataStream::LittleEndian);
    // Tags go out with writeRawData because streaming a C string with << would put a length in
    // front of it.
    s.writeRawData("RIFF", 4);
    // The size of all that follows these first 8 bytes: 36 of header and 1600 of samples, 1636 in
    // a file of 1644.
    s << quint32(36 + amostras * 2);
    s.writeRawData("WAVEfmt ", 8);
    // The format block: 16 bytes long, PCM, one channel, 8000 samples and 16000 bytes a second, 2
    // bytes per sample of 16 bits.
    s << quint32(16) << quint16(1) << quint16(1) << taxa << quint32(taxa * 2) << quint16(2) << quint16(16);
    s.writeRawData("data", 4);
    s << quint32(amostras * 2);
    for (quint32 i = 0; i < amostras; ++i) s << qint16(8000 * std::sin(2 * M_PI * 440 * i / taxa));
}

class MensagemPadrao : public ::testing::Test {
protected:
    void SetUp() override {
        kv::Application().ensureHandle();
        // The environment belongs to the whole process. It is cleared before a test, so the
        // machine's own settings do not decide the result, and again in TearDown, so one test's
        // values do not reach the next.
        qunsetenv("KAVRO_SOM_ERRO");
        qunsetenv("KAVRO_SETTINGS");
    }
    void TearDown() override {
        qunsetenv("KAVRO_SOM_ERRO");
        qunsetenv("KAVRO_SETTINGS");
    }
};

const QString kLonga = QStringLiteral(
    "Erro na impressão da etiqueta: a impressora da linha não respondeu. Verifique se ela está ligada, "
    "com papel e ribbon, e pressione Ok para continuar o processo.");

// Spaces, tabs and line breaks around the text are dropped, so the label must hold exactly kLonga.
// The inspection answers the window itself, and the checks after it see what is left once the call
// has returned.
TEST_F(MensagemPadrao, TrimmedLargeRedBoldTextWrappedInsideTheLabelAndEnterAnswersOk) {
    bool okClicado = false;
    const int janelas = exibirEInspecionar(
        QStringLiteral(" \t\r\n") + kLonga + QStringLiteral("  \r\n"), 20, false, [&](TF_MensagemPadrao* d) {
            QLabel* l = d->lblMsg;
            EXPECT_EQ(l->text(), kLonga);
            EXPECT_EQ(l->font().pointSize(), 20);
            // font() tells what was asked for, QFontInfo what the platform really gave; the
            // tolerance of 0.6 leaves room for a size rounded to whole pixels.
            const QFontInfo fi(l->font());
            EXPECT_TRUE(fi.bold());
            EXPECT_NEAR(fi.pointSizeF(), 20.0, 0.6);
            EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(Qt::red));

            // The text is wider than the label: it wraps onto several lines that still fit in it.
            const QFontMetrics fm(l->font());
            EXPECT_GT(fm.horizontalAdvance(kLonga), l->width());
            // The height the wrapped text needs at the label's real width: at least three lines,
            // and no more than the label offers, or the end of the message would be cut off.
            const int altura = l->heightForWidth(l->width());
            EXPECT_GE(altura, 3 * fm.height());
            EXPECT_LE(altura, l->height());
            EXPECT_EQ(l->size(), QSize(682, 242));
            EXPECT_TRUE(d->pnlMsg->geometry().contains(l->geometry()));
            EXPECT_EQ(d->size(), QSize(710, 295));

            EXPECT_TRUE(d->btnOk->isVisible());
            EXPECT_FALSE(d->btnSim->isVisible());
            EXPECT_FALSE(d->btnNao->isVisible());
            EXPECT_EQ(d->somErro(), TF_MensagemPadrao::SomErro::Nenhum);

            // Listening to the button shows that Enter answers through Ok and does not merely
            // close the window.
            QObject::connect(d->btnOk, &QPushButton::clicked, [&] { okClicado = true; });
            teclar(d, Qt::Key_Escape);  // no Cancel button: the message stays
            EXPECT_TRUE(d->isVisible());
            teclar(d, Qt::Key_Return);
            EXPECT_FALSE(d->isVisible());
        });
    EXPECT_EQ(janelas, 1);
    EXPECT_TRUE(okClicado);
    EXPECT_EQ(QApplication::topLevelWidgets().count(), 0) << "the window is released once answered";
}

TEST_F(MensagemPadrao, StaysOnTopWithoutTitleButtonsCentredOnTheScreen) {
    exibirEInspecionar(QStringLiteral("Mensagem curta"), 12, false, [&](TF_MensagemPadrao* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Mensagem"));
        // Read from the native window, which exists by now because the window is shown; these are
        // the flags the platform received.
        const Qt::WindowFlags f = d->windowHandle()->flags();
        EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(f & Qt::WindowTitleHint);
        for (Qt::WindowType botao : {Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                     Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint})
            EXPECT_FALSE(f & botao) << botao;
        EXPECT_TRUE(d->isModal());
        const QPoint centro = d->screen()->availableGeometry().center();
        // The centre of a rectangle is rounded to whole pixels, hence the 2 pixels of slack.
        EXPECT_LE((d->frameGeometry().center() - centro).manhattanLength(), 2);
        teclar(d, Qt::Key_Enter);  // the keypad's Enter answers too
        EXPECT_FALSE(d->isVisible());
    });
}

// The error sound on a machine without a sound card: the window decides between the file, the beep and
// silence, and none of them holds the window up or shows anything else.
struct CasoSom {
    const char* nome;
    bool dispara;
    enum Arquivo { Ausente, Valido, Danificado } arquivo;
    // The decision taken when the window is shown, with `dispara` passed as the sound argument.
    TF_MensagemPadrao::SomErro esperado;
};

// googletest finds this by the argument's type and prints the case name instead of the struct's
// raw bytes.
void PrintTo(const CasoSom& c, std::ostream* os) { *os << c.nome; }

class SomErro : public MensagemPadrao, public ::testing::WithParamInterface<CasoSom> {};

TEST_P(SomErro, PlaysTheFileBeepsWithoutItAndIsSilentWhenOff) {
    const CasoSom c = GetParam();
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    // Just a path in a fresh folder: in the Ausente cases nothing is ever written there.
    const QString wav = pasta.filePath(QStringLiteral("Erro.wav"));
    if (c.arquivo == CasoSom::Valido) gravarWav(wav);
    if (c.arquivo == CasoSom::Danificado) {
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is given because the text holds zero bytes, at which the form without a
        // length would stop. The file begins like a WAV but has no format block or samples.
        f.write("RIFF\x10\0\0\0WAVEjunk that is no sound at all", 40);
    }
    qputenv("KAVRO_SOM_ERRO", wav.toUtf8());

    // Filled by the replay alone: the signal is connected after the window is up, when the first
    // decision has already been made.
    QVector<TF_MensagemPadrao::SomErro> emitidos;
    const int janelas =
        exibirEInspecionar(QStringLiteral("Impressora desligada"), 20, c.dispara, [&](TF_MensagemPadrao* d) {
            EXPECT_EQ(d->arquivoSomErro, wav);
            EXPECT_EQ(d->somErro(), c.esperado);
            EXPECT_EQ(d->PlayerErro != nullptr, c.esperado == TF_MensagemPadrao::SomErro::Arquivo);
            if (d->PlayerErro) {
                EXPECT_EQ(d->PlayerErro->source(), QUrl::fromLocalFile(wav));
            }
            QObject::connect(d, &TF_MensagemPadrao::somErroTocado, [&](auto s) { emitidos << s; });
            d->TocarSomErro();  // played again by hand: same decision, told through the signal
            // Let the player load (or fail on) the file while the window is up.
            QTest::qWait(150);
            EXPECT_TRUE(d->isVisible());
            teclar(d, Qt::Key_Return);
            EXPECT_FALSE(d->isVisible());
        });
    EXPECT_EQ(janelas, 1) << "no message about the sound";
    // Playing by hand ignores the sound argument and looks at the file only. In
    // desligadoComArquivo the window opens with Nenhum, yet the replay gives Arquivo.
    const auto aMao =
        c.arquivo == CasoSom::Ausente ? TF_MensagemPadrao::SomErro::Bip : TF_MensagemPadrao::SomErro::Arquivo;
    // Exactly one signal: a damaged file is not followed by a beep when its loading fails.
    EXPECT_EQ(emitidos, QVector<TF_MensagemPadrao::SomErro>{aMao});
}

// The choice between file and beep rests on the file being there, not on its contents, so the
// damaged one still counts as Arquivo.
INSTANTIATE_TEST_SUITE_P(
    Casos, SomErro,
    ::testing::Values(CasoSom{"desligadoComArquivo", false, CasoSom::Valido, TF_MensagemPadrao::SomErro::Nenhum},
                      CasoSom{"desligadoSemArquivo", false, CasoSom::Ausente, TF_MensagemPadrao::SomErro::Nenhum},
                      CasoSom{"arquivoAusente", true, CasoSom::Ausente, TF_MensagemPadrao::SomErro::Bip},
                      CasoSom{"arquivoValido", true, CasoSom::Valido, TF_MensagemPadrao::SomErro::Arquivo},
                      CasoSom{"arquivoDanificado", true, CasoSom::Danificado, TF_MensagemPadrao::SomErro::Arquivo}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(MensagemPadrao, SoundFileFromTheEnvironmentThenTheInstallationFileThenTheWorkingFolder) {
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QString ini = pasta.filePath(QStringLiteral("kavro.ini"));
    {
        // The inner block closes the file, so its contents are on disk before they are read.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Database]\nServer=plant.db\n[Som]\nErro=sons/alarme.wav\n");
    }
    EXPECT_TRUE(kv::ArquivoSomErro().endsWith(QStringLiteral("/Erro.wav"))) << kv::ArquivoSomErro().toStdString();
    qputenv("KAVRO_SETTINGS", ini.toUtf8());
    // A relative path in the installation file is taken from that file's own folder. The sound
    // file does not exist here, and the path is returned all the same.
    EXPECT_EQ(kv::ArquivoSomErro(), pasta.filePath(QStringLiteral("sons/alarme.wav")));
    // KAVRO_SETTINGS is still set, so this shows that the direct variable wins over it.
    qputenv("KAVRO_SOM_ERRO", "/opt/planta/sirene.wav");
    EXPECT_EQ(kv::ArquivoSomErro(), QStringLiteral("/opt/planta/sirene.wav"));
}

// Widgets belong to the GUI thread. The refusal is an rt::Error that carries the message text, so
// what was to be said is not lost.
TEST_F(MensagemPadrao, RefusedOffTheGuiThreadWithoutShowingAnything) {
    QString erro;
    std::thread t([&] {
        // Caught inside the thread, because an exception leaving a thread function ends the
        // program.
        try {
            kv::ExibirMensagemPadrao(QStringLiteral("Balança desconectada"), 20, true);
        } catch (const rt::Error& e) {
            erro = e.message();
        }
    });
    // Joining first makes it valid to read `erro` from this thread.
    t.join();
    EXPECT_TRUE(erro.contains(QStringLiteral("Balança desconectada"))) << erro.toStdString();
    EXPECT_EQ(QApplication::topLevelWidgets().count(), 0);
}

}  // namespace
