/*
 * Turns each error text handed to Translate into one modal step, taken in order from the queue
 * pendentes_. The outermost Translate call drains that queue, while calls that arrive during it
 * only append. The content of a text picks its path: MostrarErro asks the database for a wording
 * and runs this window, ProcessarContabilizacao runs a server block, shows another window and
 * empties the list. sMensagemTecnica keeps the raw text of the error last shown by MostrarErro,
 * and InformacoesTecnicas joins it with the memo for the clipboard.
 */
#include "U_Erro.h"

#include "U_ProcessarContabilizacaoInconsistencia.h"
#include "application.h"

#include <database/query.h>
#include <runtime/errors.h>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyle>
#include <memory>

namespace kv {

TF_Erro* F_Erro = nullptr;

namespace {

// Searched for anywhere in the error text and with exact case, so the marker may follow a prefix.
const QString kMarcaContabil = QStringLiteral("CTB_ONLINE");

// rt::Error carries its message as a QString; what() of other exceptions is read as UTF-8, so
// bytes in another encoding would lose their accents.
QString textoDoErro(const std::exception& e) {
    if (const auto* re = dynamic_cast<const rt::Error*>(&e)) return re->message();
    return QString::fromUtf8(e.what());
}

// The window's background: white, with a navy band on the left under the icon.
QPixmap fundo(QSize tamanho) {
    QPixmap p(tamanho);
    p.fill(Qt::white);
    QPainter g(&p);
    QLinearGradient faixa(0, 0, 0, tamanho.height());
    faixa.setColorAt(0, QColor(0x1f, 0x3a, 0x7a));
    faixa.setColorAt(1, QColor(0x0a, 0x1a, 0x4a));
    // The band's 80 pixels hold the whole icon, which spans x = 13 to 66, and end before the memo
    // at x = 110.
    g.fillRect(QRect(0, 0, 80, tamanho.height()), faixa);
    g.setPen(QPen(QColor(0x0a, 0x1a, 0x4a), 2));
    // The outline is inset by one pixel because the pen is two wide: for a width of 479 it runs
    // from x = 1 to 478, and the stroke covers 0 to 479 without being cut off.
    g.drawRect(QRect(QPoint(1, 1), tamanho - QSize(2, 2)));
    return p;
}

}  // namespace

TF_Erro::TF_Erro(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(479, 208);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    f.setStyleHint(QFont::SansSerif);
    setFont(f);

    // Sibling widgets stack in order of creation, so the full-window background must be created
    // before the icon, memo and button or it would cover them.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 479, 208);
    Image1->setPixmap(fundo(QSize(479, 208)));
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(13, 24, 53, 57);
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(110, 30, 305, 90);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    QPalette pm = Memo1->palette();
    pm.setColor(QPalette::Text, QColor(0, 0, 128));
    pm.setColor(QPalette::Base, Qt::white);
    Memo1->setPalette(pm);
    // Replaces the memo's built-in menu: a right click now only emits the signal that opens
    // PopupMenu1.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    Memo1->installEventFilter(this);

    SpeedButton1 = new QPushButton(QStringLiteral("&OK"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(360, 160, 75, 25);
    SpeedButton1->setFlat(true);
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    SpeedButton1->setStyleSheet(QStringLiteral("QPushButton { color: navy; font-weight: bold; }"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Copiarinformaestcnicas1 = PopupMenu1->addAction(QStringLiteral("Copiar informações técnicas"));
    Copiarinformaestcnicas1->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    Fechar1 = PopupMenu1->addAction(QStringLiteral("Fechar"));
    Fechar1->setObjectName(QStringLiteral("Fechar1"));
    Fechar1->setShortcut(QKeySequence(Qt::Key_Return));
    Fechar1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut's scope is the widget that holds the action, so adding it to the memo is what
    // makes Return work while the memo has the focus.
    Memo1->addAction(Fechar1);

    connect(SpeedButton1, &QPushButton::clicked, this, guarded(this, [this] { SpeedButton1Click(); }));
    connect(Fechar1, &QAction::triggered, this, guarded(this, [this] { SpeedButton1Click(); }));
    connect(Copiarinformaestcnicas1, &QAction::triggered, this,
            guarded(this, [this] { Copiarinformaestcnicas1Click(); }));
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->exec(Memo1->mapToGlobal(p)); });
}

bool TF_Erro::eventFilter(QObject* watched, QEvent* e) {
    // Enter in the memo is the menu's "Fechar" (the memo is read-only and takes no line break).
    if (watched == Memo1 && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad. Returning true ends the
        // key press here, so the memo does not handle it as well.
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            SpeedButton1Click();
            return true;
        }
    }
    return TForm::eventFilter(watched, e);
}

// Ends the exec() in MostrarErro, which lets Translate go on to the next text in the queue.
void TF_Erro::SpeedButton1Click() { done(QDialog::Accepted); }

QString TF_Erro::InformacoesTecnicas() const {
    const QString crlf = QStringLiteral("\r\n");
    QString memo;
    // toPlainText separates lines with a bare line feed, while the clipboard text uses CR LF. Each
    // memo line ends with its own break and the loop below adds one per item, so a memo of "Falha"
    // is followed by two blank lines before the second heading.
    for (const QString& linha : Memo1->toPlainText().split(QLatin1Char('\n'))) memo += linha + crlf;
    const QStringList itens{QStringLiteral("****** Mensagem Exibida ******"), memo, QString(),
                            QStringLiteral("****** Mensagem Técnica ******"), sMensagemTecnica};
    QString texto;
    for (const QString& item : itens) texto += item + crlf;
    return texto;
}

void TF_Erro::Copiarinformaestcnicas1Click() { QApplication::clipboard()->setText(InformacoesTecnicas()); }

// Only the text of E is kept, and it is taken first, because a queued entry outlives the exception
// object.
void TF_Erro::Translate(QObject* /*Sender*/, const std::exception& E) {
    const QString mensagem = textoDoErro(E);
    if (tratando_) {
        // Arrived while another error is in hand (inside its window's modal loop): its turn comes next.
        pendentes_ << mensagem;
        return;
    }
    // Puts the flag back to false on every way out, the rethrow at the end included; left true, it
    // would make later errors queue up without being shown.
    QScopedValueRollback<bool> emTratamento(tratando_, true);
    pendentes_ << mensagem;
    std::exception_ptr falha;
    // The queue is tested again on each round because both branches can run a modal loop, and
    // errors raised there are appended meanwhile.
    while (!pendentes_.isEmpty()) {
        const QString m = pendentes_.takeFirst();
        try {
            if (m.contains(kMarcaContabil))
                ProcessarContabilizacao();
            else
                MostrarErro(m);
        } catch (...) {
            // The clean-up of the accounting list failed: raised once the queue is done.
            if (!falha) falha = std::current_exception();
        }
    }
    // When the caller is TApplication::handleException, this ends in its plain error box, below
    // the original text.
    if (falha) std::rethrow_exception(falha);
}

void TF_Erro::MostrarErro(const QString& mensagem) {
    sMensagemTecnica = mensagem;
    QString texto;
    try {
        db::Query q(QStringLiteral("Data_Base"));
        q.setSql(QStringLiteral("select kavro.pkg_erro.mensagem_erro(:1) mensagem from dual"));
        // Bound as a parameter, so quotes inside the error text cannot break the statement.
        q.paramByName(QStringLiteral("1")).setAsString(mensagem);
        q.open();
        texto = q.fieldByName(QStringLiteral("mensagem")).asString();
        if (texto.isEmpty()) texto = mensagem;  // the server had no wording for it
    } catch (const std::exception& e) {
        // Without the server's wording the operator still gets the error itself.
        texto = mensagem;
        // The failed lookup is added to the technical text and not queued as an error, since each
        // queued error would need another lookup and could fail the same way.
        sMensagemTecnica +=
            QStringLiteral("\r\n\r\nA mensagem para o usuário não pôde ser obtida do servidor: ") + textoDoErro(e);
    }
    Memo1->setPlainText(texto);
    Memo1->moveCursor(QTextCursor::Start);
    // Emitted before the test for a graphical application, so a watcher also hears of errors for
    // which no window opens.
    emit exibindo(sMensagemTecnica);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    Memo1->setFocus();
    // Centred on the screen.
    if (auto* tela = QGuiApplication::primaryScreen()) move(tela->availableGeometry().center() - rect().center());
    exec();
}

void TF_Erro::ExecutarBloco(const QString& bloco) {
    db::Query q(QStringLiteral("Data_Base"));
    q.setSql(bloco);
    q.execSQL();
}

// Runs in three steps: the server block, the window, the emptying. If the first block fails the
// method leaves at once, and neither of the other two steps runs.
void TF_Erro::ProcessarContabilizacao() {
    ExecutarBloco(QStringLiteral("BEGIN") +
                  QStringLiteral("  KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;") +
                  QStringLiteral("END;"));
    try {
        auto janela = std::make_unique<TF_ProcessarContabilizacaoInconsistencia>();
        // The window's constructor has already run the query. Running it again needs CarregarGrade
        // afterwards, because the grid shows copies and not the live rows.
        janela->Q_Inconsistencia.close();
        janela->Q_Inconsistencia.open();
        janela->CarregarGrade();
        if (!janela->Q_Inconsistencia.isEmpty()) janela->exec();
    } catch (const std::exception& e) {
        // Whatever happened to the window, the list is emptied below; the window's failure is shown
        // afterwards like any other error.
        pendentes_ << textoDoErro(e);
    } catch (...) {
        pendentes_ << QStringLiteral("Erro desconhecido ao exibir as inconsistências contábeis.");
    }
    ExecutarBloco(QStringLiteral("BEGIN") +
                  QStringLiteral("  KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;") +
                  QStringLiteral("  DELETE KAVRO_FIS.INCONSISTENCIA_CONTABILIZACAO;") + QStringLiteral("END;"));
}

}  // namespace kv
