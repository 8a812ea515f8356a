// The module's life as the host drives it: hand-over of the session, the production window's clock
// check, and the release of the singletons.
#include "autocloser.h"
#include "module_fixture.h"

#include <module/U_Erro.h>
#include <module/application.h>
#include <runtime/datetime.h>
#include <window/C_PesquisaGlobal.h>
#include <window/C_PesquisaGlobal2.h>
#include <window/C_PesquisaGlobal5.h>
#include <window/C_PesquisaGlobal5Report.h>
#include <window/U_ProducaoAutomatizada.h>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

using namespace kvtest;

namespace {

class HandOver : public ModuleFixture {};

TEST_F(HandOver, ParametersInOrderRowsConsumedLanguageApplied) {
    // The rows go in with the order values 2, 1, 3, so the expected list LANGUAGE, SERVER NAME, X
    // can come about only through the read's order by n_value, not through insertion order.
    addRow(QStringLiteral("*BDE*SERVER NAME"), QStringLiteral("planta"), 2);
    addRow(QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 1);
    // The marker also stands at the end of this name. The expected entry is X=valor, so it has to
    // be stripped there as well as at the front.
    addRow(QStringLiteral("*BDE*X*BDE*"), QStringLiteral("valor"), 3);
    addRow(QStringLiteral("OUTRA"), QStringLiteral("fica"), 0);
    // Recording starts after the rows are inserted and stops before the counting queries, so rec
    // holds just the statements DBSync ran.
    conn->setRecording(true);

    kv::DBSync(conn->handle());
    const auto rec = conn->recorded();
    conn->setRecording(false);

    EXPECT_EQ(dm().Database1.params(), QStringList({QStringLiteral("LANGUAGE=3"), QStringLiteral("SERVER NAME=planta"),
                                                    QStringLiteral("X=valor")}));
    EXPECT_EQ(dm().siLangDispatcher_Main->activeLanguage(), 3);
    EXPECT_EQ(dm().siLangDispatcher_Main->activeLanguageName(), QStringLiteral("English"));
    EXPECT_EQ(dm().Database1.handle(), conn->handle());
    EXPECT_EQ(count(QStringLiteral("select count(*) from kavro.kavro_session where name like '*BDE*%'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from kavro.kavro_session")), 1);  // not a hand-over row

    // Attaching runs none of the module's own after-connect statements: only the hand-over's two.
    ASSERT_EQ(rec.size(), 2);
    // The read has to come before the delete, which removes the same rows. In the other order the
    // parameters would be lost.
    EXPECT_EQ(rec[0].sql,
              QStringLiteral("select * from kavro.kavro_session where name like '*BDE*%' order by n_value"));
    EXPECT_EQ(rec[1].sql, QStringLiteral("delete kavro.kavro_session where name like '*BDE*%'"));
}

TEST_F(HandOver, LanguageParameter) {
    const struct {
        const char* value;  // nullptr: no LANGUAGE row
        int expected;
    } cases[] = {{"3", 3}, {"2", 2}, {"abc", 1}, {"", 1}, {nullptr, 1}, {"7", 7}};
    for (const auto& c : cases) {
        // The language is set to 2 before each case, so an expected 1 shows that the hand-over
        // resets it instead of keeping what was there. "abc" and a missing row both end at 1,
        // while 7 is taken as given.
        dm().siLangDispatcher_Main->setActiveLanguage(2);
        if (c.value) addRow(QStringLiteral("*BDE*LANGUAGE"), QString::fromLatin1(c.value), 1);
        // The hand-over deletes the row it read, so the next case starts without a LANGUAGE row
        // left over from this one.
        kv::DBSync(conn->handle());
        EXPECT_EQ(dm().siLangDispatcher_Main->activeLanguage(), c.expected) << (c.value ? c.value : "(none)");
    }
}

TEST_F(HandOver, SecondSyncWithoutRowsGivesEmptyListAndLanguageOne) {
    addRow(QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 1);
    kv::DBSync(conn->handle());
    ASSERT_EQ(dm().siLangDispatcher_Main->activeLanguage(), 3);
    // The first call consumed the row, so this one finds nothing. The parameter list must be
    // replaced, not added to, and the language must fall from 3 back to 1 while the connection
    // stays attached.
    kv::DBSync(conn->handle());
    EXPECT_TRUE(dm().Database1.params().isEmpty());
    EXPECT_EQ(dm().siLangDispatcher_Main->activeLanguage(), 1);
    EXPECT_TRUE(dm().Database1.connected());
}

TEST_F(HandOver, UnknownHandleIsRefused) {
    // The address of a plain int is a non-null pointer that belongs to no connection, so a check
    // for null alone would not refuse it.
    int notAConnection = 0;
    EXPECT_THROW(kv::DBSync(&notAConnection), rt::Error);
    EXPECT_FALSE(dm().Database1.connected());
    // The host's own connection is untouched and still works for a later hand-over.
    sync();
    EXPECT_EQ(dm().Database1.handle(), conn->handle());
}

TEST_F(HandOver, FailingReadKeepsPreviousParametersAndLanguage) {
    addRow(QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("2"), 1);
    kv::DBSync(conn->handle());
    const QStringList before = dm().Database1.params();
    // The engine keeps kavro.kavro_session under the name kavro__kavro_session. Dropping that
    // table makes the hand-over's first statement fail.
    conn->execute(QStringLiteral("drop table kavro__kavro_session"), {});
    // The error must leave DBSync before the list or the language is replaced. Both still hold the
    // values of the earlier successful call, and the handle stays attached.
    EXPECT_THROW(kv::DBSync(conn->handle()), rt::Error);
    EXPECT_EQ(dm().Database1.params(), before);
    EXPECT_EQ(dm().siLangDispatcher_Main->activeLanguage(), 2);
    EXPECT_EQ(dm().Database1.handle(), conn->handle());
}

// --- clock check ---------------------------------------------------------------------------------

TEST(ClockCheck, BoundsAreInclusiveToTheMillisecond) {
    const double base = rt::encodeDateTime(2026, 12, 14, 10, 0, 0);
    // Date-times are counted in days, so one millisecond is 1/86400000 of a day.
    const double ms = 1.0 / 86400000.0;
    const struct {
        // In days: 0.125 is 3 hours or 180 minutes, the bound in both directions. 179/1440 is
        // about 0.1243 and passes, -181/1440 is about -0.1257 and fails, and 10/24 is far outside.
        double serverMinusLocal;
        bool ok;
    } cases[] = {{0, true},
                 {0.125, true},
                 {-0.125, true},
                 {0.125 + ms, false},
                 {-0.125 - ms, false},
                 {179.0 / 1440, true},
                 {-181.0 / 1440, false},
                 {10.0 / 24, false}};
    for (const auto& c : cases)
        EXPECT_EQ(kv::relogiosCompativeis(base + c.serverMinusLocal, base), c.ok)
            << c.serverMinusLocal * 1440 << " min";
}

class ProductionWindow : public ModuleFixture {};

TEST_F(ProductionWindow, ModalCallChecksTheServerClock) {
    const struct {
        int offsetMinutes;
        bool opens;
    } cases[] = {{179, true}, {180, true}, {-181, false}, {0, true}};
    sync();
    for (const auto& c : cases) {
        // Minutes become days here: 180 / 1440 = 0.125, exactly the bound, which must still open
        // the window.
        engine().setClockOffsetDays(c.offsetMinutes / 1440.0);
        QString caption, station, firstLine, date;
        // The fields are read while the window is on screen, because it is destroyed before the
        // modal call returns. For a message box the cast gives null and the strings stay empty.
        AutoCloser closer([&](QWidget* w) {
            if (auto* f = qobject_cast<kv::TF_ProducaoAutomatizada*>(w)) {
                caption = f->windowTitle();
                station = f->edtestacao->text();
                firstLine = f->DBLookupComboBox1->itemText(0);
                date = f->cxDateEdit1->text();
            }
        });
        kv::Ex_F_ProducaoAutomatizada(true);
        SCOPED_TRACE(c.offsetMinutes);
        EXPECT_EQ(kv::F_ProducaoAutomatizada, nullptr);  // destroyed after the modal run
        // One window per call: either the production window or the warning, not both. The
        // assertion also guards first() below.
        ASSERT_EQ(closer.shown().size(), 1);
        const auto& s = closer.shown().first();
        if (c.opens) {
            // The class name carries its namespace, so just its end is compared.
            EXPECT_TRUE(s.className.endsWith(QLatin1String("TF_ProducaoAutomatizada")));
            EXPECT_TRUE(caption.startsWith(QStringLiteral("Produção Automática - ")));
            EXPECT_EQ(station, kv::NomeEstacao());
            EXPECT_FALSE(firstLine.isEmpty());
            // The date must come from the server's clock. With the server 179 minutes ahead, 22:00
            // here is already 00:59 of the next day there.
            EXPECT_EQ(date, rt::dateToStr(rt::dateOf(engine().sysdate())));
        } else {
            EXPECT_EQ(s.className, QStringLiteral("QMessageBox"));
            EXPECT_EQ(s.text, QStringLiteral("Data/hora do servidor é muito diferente do computador local."));
            EXPECT_EQ(s.icon, QMessageBox::Warning);
            EXPECT_EQ(s.buttons.size(), 1);
        }
    }
}

TEST_F(ProductionWindow, ModelessCallIgnoresTheClockAndFreesItselfOnClose) {
    sync();
    // Ten hours is well beyond the three that the modal call tolerates, so a clock check on this
    // path would stop the window from opening.
    engine().setClockOffsetDays(10.0 / 24);
    AutoCloser closer;
    kv::Ex_F_ProducaoAutomatizada(false);
    // The QPointer turns null when the object dies, while the global has to be cleared by the
    // module. The test checks both.
    QPointer<kv::TF_ProducaoAutomatizada> w = kv::F_ProducaoAutomatizada;
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(closer.shown().isEmpty());
    w->close();
    // Closing schedules a deferred delete, which normally waits for the event loop. No loop runs
    // here, so the pending deletion is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w);
    EXPECT_EQ(kv::F_ProducaoAutomatizada, nullptr);
}

TEST_F(ProductionWindow, ServerClockFailurePropagatesAndNothingIsShown) {
    sync();
    // Closed after sync(), so the module is attached to a connection that no longer answers. The
    // failed clock read must reach the caller with neither a window nor a warning shown.
    conn->close();  // the host's connection is gone
    AutoCloser closer;
    EXPECT_THROW(kv::Ex_F_ProducaoAutomatizada(true), rt::Error);
    EXPECT_TRUE(closer.shown().isEmpty());
    EXPECT_EQ(kv::F_ProducaoAutomatizada, nullptr);
}

TEST_F(ProductionWindow, HandlerErrorsGoToTheModuleHandlerNotTheEventLoop) {
    sync();
    QString memo, tecnica;
    AutoCloser closer([&](QWidget* janela) {
        if (janela != kv::F_Erro) return;
        memo = kv::F_Erro->Memo1->toPlainText();
        tecnica = kv::F_Erro->MensagemTecnica();
    });
    kv::Ex_F_ProducaoAutomatizada(false);
    auto* w = kv::F_ProducaoAutomatizada;
    ASSERT_TRUE(w);
    // A handler that fails: its error must surface in the module's error window, in the server's words.
    QObject::connect(w->btnatualizar, &QToolButton::clicked, w, kv::guarded(w, [] {
                         throw rt::Error(QStringLiteral("ORA-00942: table or view does not exist"));
                     }));
    // click() emits the signal synchronously, so the error window has been shown and closed by the
    // time this returns.
    w->btnatualizar->click();
    ASSERT_EQ(closer.shown().size(), 1);
    EXPECT_EQ(closer.shown()[0].className, QStringLiteral("kv::TF_Erro"));
    // The memo shows the translated sentence, while the technical message keeps the raw ORA text.
    EXPECT_TRUE(memo.startsWith(QStringLiteral("Tabela ou visão inexistente no banco de dados"))) << memo.toStdString();
    EXPECT_EQ(tecnica, QStringLiteral("ORA-00942: table or view does not exist"));
    w->close();
}

// --- release --------------------------------------------------------------------------------------

class Release : public ModuleFixture {
protected:
    struct Freed {
        QString name;
        // True when the module's global pointer was already null as the object died, so nothing
        // could reach a half-destroyed object through it.
        bool referenceClearedFirst;
    };
    QVector<Freed> freed;
    // Takes the global pointer by reference, so the lambda reads its value at the moment of
    // destruction and not the one it had when watching began.
    template <class T>
    void watch(T*& ref, const QString& name) {
        ASSERT_NE(ref, nullptr) << name.toStdString();
        QObject::connect(ref, &QObject::destroyed, [this, &ref, name] { freed.push_back({name, ref == nullptr}); });
    }
    void watchAll() {
        watch(kv::F_PesquisaGlobal, QStringLiteral("F_PesquisaGlobal"));
        watch(kv::F_PesquisaGlobal2, QStringLiteral("F_PesquisaGlobal2"));
        watch(kv::F_PesquisaGlobal5, QStringLiteral("F_PesquisaGlobal5"));
        watch(kv::F_PesquisaGlobal5Report, QStringLiteral("F_PesquisaGlobal5Report"));
        watch(kv::F_Erro, QStringLiteral("F_Erro"));
        watch(kv::DataModule_Library, QStringLiteral("DataModule_Library"));
    }
    // The signals arrive in the order of deletion, so position i in freed must match position i in
    // order. The size check comes first because the loop indexes both lists.
    void expectAllFreedInOrder() {
        const QStringList order = {QStringLiteral("F_PesquisaGlobal"),
                                   QStringLiteral("F_PesquisaGlobal2"),
                                   QStringLiteral("F_PesquisaGlobal5"),
                                   QStringLiteral("F_PesquisaGlobal5Report"),
                                   QStringLiteral("F_Erro"),
                                   QStringLiteral("DataModule_Library")};
        ASSERT_EQ(freed.size(), order.size());
        for (int i = 0; i < order.size(); ++i) {
            EXPECT_EQ(freed[i].name, order[i]);
            EXPECT_TRUE(freed[i].referenceClearedFirst) << order[i].toStdString();
        }
    }
};

TEST_F(Release, SingletonsAreCreatedHiddenAndFreedInOrder) {
    // The element type is spelled out because the windows have different classes and the list
    // needs their common base.
    for (QWidget* w : std::initializer_list<QWidget*>{kv::F_PesquisaGlobal, kv::F_PesquisaGlobal2,
                                                      kv::F_PesquisaGlobal5, kv::F_PesquisaGlobal5Report, kv::F_Erro})
        EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(rt::formatSettings().shortDateFormat, QStringLiteral("dd/mm/yyyy"));
    watchAll();
    kv::LibExit();
    expectAllFreedInOrder();
}

TEST_F(Release, LibExitAfterAWindowWasOpenedAndOneIsStillOpen) {
    sync();
    {
        // The inner scope ends this closer before the next window opens. Otherwise it would close
        // the window that has to be still open when LibExit runs.
        AutoCloser closer;
        kv::Ex_F_ProducaoAutomatizada(true);
        EXPECT_EQ(closer.count(QStringLiteral("TF_ProducaoAutomatizada")), 1);
    }
    kv::Ex_F_ProducaoAutomatizada(false);
    QPointer<kv::TF_ProducaoAutomatizada> open = kv::F_ProducaoAutomatizada;
    ASSERT_TRUE(open);
    // The open production window is not watched, so freed still expects six entries. Its own end
    // is checked through the QPointer.
    watchAll();
    kv::LibExit();
    expectAllFreedInOrder();
    EXPECT_FALSE(open);
    EXPECT_EQ(kv::F_ProducaoAutomatizada, nullptr);
    // The host's connection outlives the module.
    EXPECT_TRUE(conn->isOpen());
    EXPECT_EQ(count(QStringLiteral("select count(*) from dual")), 1);
}

}  // namespace
