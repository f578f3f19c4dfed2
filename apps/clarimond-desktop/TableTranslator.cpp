#include "TableTranslator.h"

#include <QCoreApplication>

#include "app/LocalizationServices.h"

namespace clarimond::desktop {

QString TableTranslator::translate(const char*, const char* source, const char*, int) const {
    if (!source || !*source) return {};
    std::string key(source);
    std::string text = app::localized(key);
    return text == key ? QString() : QString::fromStdString(text);
}

void installTableTranslator() {
    static TableTranslator* translator = nullptr;
    if (translator) return;
    translator = new TableTranslator(QCoreApplication::instance());
    QCoreApplication::installTranslator(translator);
}

}  // namespace clarimond::desktop
