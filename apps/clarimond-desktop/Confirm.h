// The one question asked before the window destroys anything (a clean, a shred). The refusing
// button is the default and the escape button: Return or Escape on the question removes
// nothing; only a deliberate choice of the accepting button does.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace clarimond::desktop {

struct DestructiveQuestion {
    QString title;
    QString text;
    QString informative;  // shown below the question when not empty
    QString detailed;     // behind the "Show Details" button when not empty
    // The refusing button: No for "remove these?", Cancel where the question names an action.
    QMessageBox::StandardButton refuse = QMessageBox::No;
};

// Builds the question's box, not yet shown; tests look at its buttons.
QMessageBox* destructiveQuestionBox(const DestructiveQuestion& q, QWidget* parent);

// Asks q modally; true only when the person chose Yes.
bool confirmDestructive(const DestructiveQuestion& q, QWidget* parent);

}  // namespace clarimond::desktop
