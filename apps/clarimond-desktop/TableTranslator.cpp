#include "TableTranslator.h"

#include <QCoreApplication>

#include "app/LocalizationServices.h"
#include "app/Quantities.h"

namespace clarimond::desktop {

QString TableTranslator::translate(const char*, const char* source, const char*, int n) const {
    if (!source || !*source) return {};
    std::string key(source);
    std::string text = app::localized(key);
    // A counted text ("%n files") holds the language's plural forms; Qt fills in %n.
    if (n >= 0 && text.find('|') != std::string::npos)
        return QString::fromStdString(app::pluralForm(text, n));
    return text == key ? QString() : QString::fromStdString(text);
}

void installTableTranslator() {
    static TableTranslator* translator = nullptr;
    if (translator) return;
    translator = new TableTranslator(QCoreApplication::instance());
    QCoreApplication::installTranslator(translator);
}

}  // namespace clarimond::desktop
