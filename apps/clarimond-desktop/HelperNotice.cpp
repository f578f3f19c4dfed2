/*
 * Shows a helper failure as wrapped, selectable text with an optional install button. The widget
 * stays hidden until showFailure or offerInstall, and clear hides it again. install runs the app
 * layer's per-user install in the background and reports the outcome through installFinished.
 */
#include "HelperNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Background.h"
#include "Format.h"
#include "app/HelperAdvice.h"

namespace clarimond::desktop {

HelperNotice::HelperNotice(QWidget* parent) : QWidget(parent) {
    text_ = new QLabel;
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    install_ = new QPushButton(tr("Install helper"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(text_, 1);
    row->addWidget(install_, 0, Qt::AlignTop);
    connect(install_, &QPushButton::clicked, this, &HelperNotice::install);
    setVisible(false);
}

void HelperNotice::showFailure(const std::string& error) {
    app::HelperAdvice advice = app::adviceForHelperFailure(error);
    text_->setText(QString::fromStdString(advice.text));
    setFailureLook(text_, true);
    // The app's advice decides whether installing is the remedy; the button is re-enabled in case
    // an earlier install left it disabled.
    install_->setVisible(advice.offerInstall);
    install_->setEnabled(true);
    setVisible(true);
}

void HelperNotice::offerInstall(const QString& text) {
    text_->setText(text);
    setFailureLook(text_, true);
    install_->setVisible(true);
    install_->setEnabled(true);
    setVisible(true);
}

void HelperNotice::clear() {
    text_->clear();
    setVisible(false);
}

QString HelperNotice::text() const { return text_->text(); }

void HelperNotice::install() {
    // Disabled at once so a second click cannot start another install while this one runs.
    install_->setEnabled(false);
    text_->setText(
        tr("Installing the privileged helper; an administrator's password may be "
           "asked…"));
    setFailureLook(text_, false);
    runInBackground<std::string>(
        this, [] { return app::installHelperForThisUser(); },
        [this](std::string why) {
            // The install returns an empty string on success and the reason otherwise. After
            // success the button is hidden; after a failure it stays enabled for another try, with
            // the reason shown in the failure look.
            bool ok = why.empty();
            text_->setText(ok ? tr("The privileged helper is installed for you. Try again.")
                              : QString::fromStdString(why));
            setFailureLook(text_, !ok);
            install_->setEnabled(!ok);
            install_->setVisible(!ok);
            emit installFinished(ok);
        });
}

}  // namespace clarimond::desktop
