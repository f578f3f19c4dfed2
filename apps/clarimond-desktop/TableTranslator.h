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
    // The key a text shown was made from, when this translator made it (in any language used
    // in this run); empty otherwise. A switch of language reads it to put the new text in.
    static QString sourceOf(const QString& shown);
};

// Installs one TableTranslator for the application (once).
void installTableTranslator();

// Switches the program's language (a code of the table), stores the choice, and has every
// widget re-apply its texts: Qt's language-change event goes to all of them, and the texts
// this translator made are replaced where they are shown. Returns a message on failure.
QString switchLanguage(const QString& code);

// Replaces the texts under root that the translator made by their text in the language now in
// force (labels, buttons, group titles, placeholders, list and combo entries, menus, tabs).
void reapplyTexts(QWidget* root);

}  // namespace clarimond::desktop
