/*
 * Builds the warning box for an action that removes something, and asks it modally. The refusing
 * button is made both the default and the escape button, so Return or Escape declines.
 */
#include "Confirm.h"

#include <QPushButton>
#include <memory>

namespace clarimond::desktop {

QMessageBox* destructiveQuestionBox(const DestructiveQuestion& q, QWidget* parent) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, q.title, q.text, QMessageBox::Yes | q.refuse, parent);
    if (!q.informative.isEmpty()) box->setInformativeText(q.informative);
    if (!q.detailed.isEmpty()) box->setDetailedText(q.detailed);
    box->setDefaultButton(q.refuse);
    box->setEscapeButton(q.refuse);
    // A Yes that takes the focus would also take Return.
    if (auto* yes = qobject_cast<QPushButton*>(box->button(QMessageBox::Yes)))
        yes->setAutoDefault(false);
    return box;
}

bool confirmDestructive(const DestructiveQuestion& q, QWidget* parent) {
    // The box is owned here and deleted once exec returns, instead of living on under its parent
    // until the parent goes.
    std::unique_ptr<QMessageBox> box(destructiveQuestionBox(q, parent));
    return box->exec() == QMessageBox::Yes;
}

}  // namespace clarimond::desktop
