/*
 * Builds the welcome page shown on first launch: a large bold title, wrapped explanatory text and
 * two buttons whose clicks are passed on as the page's own startScan and openWelcome signals. The
 * widgets are created without text; retranslate sets every visible string, once from the
 * constructor and again on each language change.
 */
#include "FirstLaunchPage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace clarimond::desktop {

FirstLaunchPage::FirstLaunchPage(QWidget* parent) : QWidget(parent) {
    title_ = new QLabel;
    QFont big = title_->font();
    // The title is 1.8 times the label's inherited point size, so it grows with the person's font
    // settings.
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    title_->setFont(big);
    title_->setWordWrap(true);
    text_ = new QLabel;
    text_->setWordWrap(true);
    start_ = new QPushButton;
    start_->setDefault(true);
    welcome_ = new QPushButton;
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(welcome_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    // The stretch above (1) and below (2) split spare height one to two, so the content sits above
    // the middle.
    layout->addStretch(1);
    layout->addWidget(title_);
    layout->addWidget(text_);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    layout->addStretch(2);
    layout->setContentsMargins(40, 20, 40, 20);
    connect(start_, &QPushButton::clicked, this, &FirstLaunchPage::startScan);
    connect(welcome_, &QPushButton::clicked, this, &FirstLaunchPage::openWelcome);
    retranslate();
}

void FirstLaunchPage::changeEvent(QEvent* e) {
    // Rewriting the texts here keeps the page in the new language when a translator is installed
    // while it runs.
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

void FirstLaunchPage::retranslate() {
    title_->setText(tr("Welcome to Clarimond"));
    text_->setText(
        tr("Clarimond finds what takes space for nothing: caches, logs, duplicates, large and "
           "old files, the leftovers of removed applications and the browsers' traces. Nothing "
           "is removed until you have seen the list and confirmed it."));
    start_->setText(tr("Scan this computer"));
    welcome_->setText(tr("Read the introduction"));
}

}  // namespace clarimond::desktop
