// Qt's tr() through the program's own string tables: the window's texts are keys of the same
// tables as every other text, so the language chosen for the program is the window's too.
#pragma once

#include <QTranslator>

namespace clarimond::desktop {

class TableTranslator : public QTranslator {
  public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    // The table's text for source in the current language; empty (Qt keeps the source) when
    // the table has none.
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override;
};

// Installs one TableTranslator for the application (once).
void installTableTranslator();

}  // namespace clarimond::desktop
