#pragma once
// The localizer of the module's grid and editor widgets: every built-in text that the grid, the date
// editor and the standard dialogs show comes from here. When a translation file is loaded and the
// localizer is active, a text of the selected language replaces the built-in one.
//
// Translation file (UTF-8, "traducaodevexpress.ini" beside the host program's executable): one section
// per language, in the order the languages are numbered (the first section is language 0); each line
// of a section is  Key=Text. Lines starting with ";" or "#" are comments. Keys are listed in
// TcxLocalizer::keys(); a key a section does not carry keeps its built-in text. Example: translation/
// traducaodevexpress.ini beside this module's sources.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kv {

class TcxLocalizer : public QObject {
    Q_OBJECT
public:
    explicit TcxLocalizer(QObject* parent = nullptr);

    // Reads a translation file. Returns false when there is none; a line that is neither a section, a
    // comment nor Key=Text is skipped with a warning. Loading alone changes no text.
    bool loadFromFile(const QString& path);
    void clear();

    QStringList languages() const;        // section names in file order
    int languageIndex() const { return languageIndex_; }
    void setLanguageIndex(int index);     // 0-based; an index the file does not have means built-in texts
    bool active() const { return active_; }
    void setActive(bool on);

    // The text for a key: the selected language's when active and present, else the built-in text.
    QString text(const QString& key) const;

    static QStringList keys();
    static QString builtIn(const QString& key);

signals:
    void changed();

private:
    struct Section {
        QString name;
        QHash<QString, QString> texts;  // upper-case key -> text
    };
    QVector<Section> sections_;
    int languageIndex_ = 0;
    bool active_ = false;
};

// The localizer the module's widgets read (the data module's); null before the module is loaded.
TcxLocalizer* cxLocalizer();
void setCxLocalizer(TcxLocalizer* localizer);
// Shortcut: the current text of a key (built-in when there is no localizer).
QString cxText(const QString& key);

}  // namespace kv
