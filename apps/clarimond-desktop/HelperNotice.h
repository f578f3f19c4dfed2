// A helper failure a person can act on: what went wrong and what to do, in words, and an
// "Install helper" button where installing the helper for this user is the remedy (it runs the
// command line's install, through the administrator prompt).
#pragma once

#include <QWidget>
#include <string>

class QLabel;
class QPushButton;

namespace clarimond::desktop {

class HelperNotice : public QWidget {
    Q_OBJECT
  public:
    explicit HelperNotice(QWidget* parent = nullptr);

    // Shows the advice for the helper's message (hidden again by clear()).
    void showFailure(const std::string& error);
    // Offers the install with the page's own words for why it is needed.
    void offerInstall(const QString& text);
    void clear();
    QString text() const;
    QPushButton* installButton() const { return install_; }

  public slots:
    // Installs the helper off the interface thread; the prompt is the authorizer's.
    void install();

  signals:
    void installFinished(bool ok);

  private:
    QLabel* text_;
    QPushButton* install_;
};

}  // namespace clarimond::desktop
