/*
 * Holds the active language number and signals when it changes; setting the same number again
 * emits nothing.
 */
#include "language_dispatcher.h"

namespace kv {

TsiLangDispatcher::TsiLangDispatcher(const QStringList& languages, QObject* parent)
    : QObject(parent), languages_(languages) {}

void TsiLangDispatcher::setActiveLanguage(int number) {
    if (number == active_) return;
    active_ = number;
    emit languageChanged(number);
}

QString TsiLangDispatcher::activeLanguageName() const {
    if (languages_.isEmpty()) return {};
    // Numbers start at 1 and the list at 0, so language 2 reads entry 1.
    if (active_ >= 1 && active_ <= languages_.size()) return languages_.at(active_ - 1);
    return languages_.first();
}

}  // namespace kv
