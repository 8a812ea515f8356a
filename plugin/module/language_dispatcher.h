#pragma once
// The module's language dispatcher: the languages the module's texts exist in, in their fixed order,
// and the active one (numbered from 1). A number outside the list is kept as it was given; the texts
// then stay in the first language.
#include <QObject>
#include <QStringList>

namespace kv {

class TsiLangDispatcher : public QObject {
    Q_OBJECT
public:
    explicit TsiLangDispatcher(const QStringList& languages, QObject* parent = nullptr);

    const QStringList& languages() const { return languages_; }
    int activeLanguage() const { return active_; }
    void setActiveLanguage(int number);
    // Name of the active language; the first language's name for a number outside the list.
    QString activeLanguageName() const;

signals:
    void languageChanged(int number);

private:
    QStringList languages_;
    int active_ = 1;
};

}  // namespace kv
