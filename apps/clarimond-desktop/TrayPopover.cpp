/*
 * A Qt::Popup frame showing four plain-text figure lines and two buttons under the tray icon.
 * toggleAt() refreshes the figures, sizes the frame, places it within the screen's available area
 * and shows it. showEvent and hideEvent start and stop the 3-second timer, so the figures refresh
 * only while the popover is open. retranslate() sets the button texts and re-reads the figures; it
 * runs in the constructor and on each LanguageChange event.
 */
#include "TrayPopover.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "MachineFigures.h"

namespace clarimond::desktop {

TrayPopover::TrayPopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setFrameShape(QFrame::StyledPanel);
    title_ = new QLabel;
    processor_ = new QLabel;
    memory_ = new QLabel;
    disk_ = new QLabel;
    lastClean_ = new QLabel;
    // Plain text, so a figure string is never read as markup; the title is left out because it
    // uses bold markup.
    for (auto* l : {processor_, memory_, disk_, lastClean_}) l->setTextFormat(Qt::PlainText);
    open_ = new QPushButton;
    details_ = new QPushButton;
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(details_);
    buttons->addStretch(1);
    buttons->addWidget(open_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(processor_);
    layout->addWidget(memory_);
    layout->addWidget(disk_);
    layout->addWidget(lastClean_);
    layout->addLayout(buttons);
    timer_ = new QTimer(this);
    timer_->setInterval(3000);
    connect(timer_, &QTimer::timeout, this, &TrayPopover::refresh);
    // The popover hides before the signal, so the window it opens is not covered by the popup.
    connect(open_, &QPushButton::clicked, this, [this] {
        hide();
        emit openWindow();
    });
    connect(details_, &QPushButton::clicked, this, [this] {
        hide();
        emit openStatus();
    });
    retranslate();
}

void TrayPopover::toggleAt(const QPoint& anchor) {
    if (isVisible()) {
        hide();
        return;
    }
    // Refreshing and adjusting the size first makes width() and height() match the current texts
    // before the position is worked out.
    refresh();
    adjustSize();
    // Centred under the anchor, 4 pixels below: an anchor at (500, 20) with a width of 200 puts
    // the corner at (400, 24).
    QPoint at(anchor.x() - width() / 2, anchor.y() + 4);
    // Without a screen at the anchor the position is used unadjusted.
    if (QScreen* screen = QGuiApplication::screenAt(anchor)) {
        QRect area = screen->availableGeometry();
        // When the panel would pass the bottom of the available area, it flips above the anchor.
        if (at.y() + height() > area.bottom()) at.setY(anchor.y() - height() - 4);
        // The max keeps the upper bound no lower than the lower bound when the panel is wider than
        // the screen, as std::clamp requires.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::max(at.y(), area.top()));
    }
    move(at);
    show();
}

QString TrayPopover::figuresText() const {
    // The four figure lines, one per line; the title is not included.
    return QStringList{processor_->text(), memory_->text(), disk_->text(), lastClean_->text()}.join(
        '\n');
}

void TrayPopover::refresh() {
    processor_->setText(processorFiguresText());
    memory_->setText(memoryFiguresText());
    disk_->setText(diskFiguresText());
    lastClean_->setText(lastCleanText());
}

void TrayPopover::showEvent(QShowEvent* e) {
    timer_->start();
    QFrame::showEvent(e);
}

void TrayPopover::hideEvent(QHideEvent* e) {
    timer_->stop();
    QFrame::hideEvent(e);
}

void TrayPopover::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QFrame::changeEvent(e);
}

void TrayPopover::retranslate() {
    // The title is fixed markup and goes through no translation.
    title_->setText("<b>Clarimond</b>");
    open_->setText(tr("Open Clarimond"));
    details_->setText(tr("Status"));
    refresh();
}

}  // namespace clarimond::desktop
