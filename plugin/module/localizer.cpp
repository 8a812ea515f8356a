/*
 * Supplies widget texts by key, from a translation file when one is loaded and active, and
 * otherwise from a built-in table. loadFromFile fills one section per language, setLanguageIndex
 * picks the section and setActive turns translation on. Changes made while active emit changed(),
 * as does switching on or off, so that listeners can read their texts again. Callers without a
 * localizer at hand go through cxText, which uses the registered one or the built-in table.
 */
#include "localizer.h"

#include <QFile>
#include <QPointer>
#include <QTextStream>
#include <QtDebug>

namespace kv {

namespace {

struct BuiltIn {
    const char* key;
    const char* text;
};

// The widgets' own texts, as they read without a translation.
const BuiltIn kBuiltIn[] = {
    {"Grid.NoData", "<No data to display>"},
    {"DateEdit.Today", "Today"},
    {"DateEdit.Clear", "Clear"},
    {"DateEdit.Popup", "Open calendar"},
    {"Dialog.OK", "OK"},
    {"Dialog.Cancel", "Cancel"},
    {"Dialog.Yes", "Yes"},
    {"Dialog.No", "No"},
    {"Dialog.Abort", "Abort"},
    {"Dialog.Retry", "Retry"},
    {"Dialog.Ignore", "Ignore"},
    {"Dialog.Close", "Close"},
    {"Dialog.Warning", "Warning"},
    {"Dialog.Error", "Error"},
    {"Dialog.Information", "Information"},
    {"Dialog.Confirmation", "Confirm"},
};

// The QPointer turns null by itself when the registered localizer is destroyed, and cxText then
// falls back to the built-in texts. It does not own the object.
QPointer<TcxLocalizer>& current() {
    static QPointer<TcxLocalizer> p;
    return p;
}

}  // namespace

TcxLocalizer::TcxLocalizer(QObject* parent) : QObject(parent) {}

bool TcxLocalizer::loadFromFile(const QString& path) {
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    // Lines are gathered in a local list and moved into place at the end, so a file that cannot be
    // opened leaves the loaded texts as they were.
    QVector<Section> sections;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString raw = in.readLine();
        ++lineNo;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            sections.push_back({line.mid(1, line.size() - 2).trimmed(), {}});
            continue;
        }
        const int eq = line.indexOf(u'=');
        // Catches a line without '=' (-1), one with an empty key (0), and an entry that comes
        // before the first section.
        if (eq <= 0 || sections.isEmpty()) {
            qWarning().noquote() << QStringLiteral("Arquivo de tradução %1, linha %2 ignorada: esperado [Idioma] ou Chave=Texto.")
                                        .arg(path)
                                        .arg(lineNo);
            continue;
        }
        // Only the first '=' separates, so "Dialog.OK=A=B" stores "A=B" under DIALOG.OK. Keys are
        // stored in upper case because text() looks them up that way, and a repeated key keeps its
        // last text.
        sections.last().texts.insert(line.left(eq).trimmed().toUpper(), line.mid(eq + 1).trimmed());
    }
    sections_ = std::move(sections);
    if (active_) emit changed();
    return true;
}

void TcxLocalizer::clear() {
    sections_.clear();
    if (active_) emit changed();
}

QStringList TcxLocalizer::languages() const {
    QStringList out;
    for (const auto& s : sections_) out << s.name;
    return out;
}

void TcxLocalizer::setLanguageIndex(int index) {
    if (index == languageIndex_) return;
    languageIndex_ = index;
    if (active_) emit changed();
}

void TcxLocalizer::setActive(bool on) {
    if (on == active_) return;
    active_ = on;
    emit changed();
}

QString TcxLocalizer::text(const QString& key) const {
    if (active_ && languageIndex_ >= 0 && languageIndex_ < sections_.size()) {
        const auto& texts = sections_[languageIndex_].texts;
        auto it = texts.constFind(key.toUpper());
        if (it != texts.constEnd()) return it.value();
    }
    return builtIn(key);
}

QStringList TcxLocalizer::keys() {
    QStringList out;
    for (const auto& b : kBuiltIn) out << QString::fromLatin1(b.key);
    return out;
}

QString TcxLocalizer::builtIn(const QString& key) {
    for (const auto& b : kBuiltIn)
        if (key.compare(QLatin1String(b.key), Qt::CaseInsensitive) == 0) return QString::fromUtf8(b.text);
    // An unknown key is returned as it is, so the widget shows the key and not a blank.
    return key;
}

TcxLocalizer* cxLocalizer() { return current().data(); }
void setCxLocalizer(TcxLocalizer* localizer) { current() = localizer; }

QString cxText(const QString& key) {
    auto* l = cxLocalizer();
    return l ? l->text(key) : TcxLocalizer::builtIn(key);
}

}  // namespace kv
