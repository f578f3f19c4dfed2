/*
 * Presentation helpers shared by the desktop pages. They turn byte sizes and the program's texts
 * from the app layer's std::string into QString, shorten a path or give a failure look to a label,
 * and pick icons for the sidebar pages and the application. The icon helpers prefer the desktop
 * theme's icon and fall back to one from Qt's style or from the program's built-in resource.
 */
#include "Format.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <map>

#include "app/LocalizationServices.h"
#include "app/Quantities.h"

// The icon's resource lives in the window's static library: it is registered on first use.
static void registerIconResource() { Q_INIT_RESOURCE(clarimond_desktop); }

namespace clarimond::desktop {

QString humanBytes(int64_t bytes) { return QString::fromStdString(app::formatBytes(bytes)); }

QString localizedText(const std::string& key) {
    return QString::fromStdString(app::localized(key));
}

void setElidedPath(QLabel* label, const QString& path, int width) {
    // ElideMiddle keeps the start and end of the path and puts an ellipsis in the middle once it
    // is wider than width pixels in this font; a path that fits is shown whole.
    label->setText(label->fontMetrics().elidedText(path, Qt::ElideMiddle, width));
    label->setToolTip(path);
}

void setFailureLook(QLabel* label, bool failure) {
    QFont f = label->font();
    f.setBold(failure);
    label->setFont(f);
    // A failure reads in the theme's highlight of attention: red that suits both palettes.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText,
               failure ? (label->palette().color(QPalette::Window).lightness() < 128
                              ? QColor(0xff, 0x8a, 0x80)
                              : QColor(0xb3, 0x26, 0x1e))
                       : QPalette().color(QPalette::WindowText));
    label->setPalette(p);
}

QIcon pageIcon(const QString& page) {
    struct Choice {
        const char* theme;
        QStyle::StandardPixmap fallback;
    };
    // Built once on the first call; a page name missing from it gives an empty QIcon.
    static const std::map<QString, Choice> icons = {
        {"home", {"go-home", QStyle::SP_DirHomeIcon}},
        {"junk", {"user-trash-full", QStyle::SP_TrashIcon}},
        {"duplicates", {"edit-copy", QStyle::SP_FileDialogDetailedView}},
        {"similar", {"image-x-generic", QStyle::SP_FileDialogContentsView}},
        {"large-old", {"document-open-recent", QStyle::SP_FileDialogInfoView}},
        {"uninstall", {"system-software-install", QStyle::SP_DialogDiscardButton}},
        {"privacy", {"security-high", QStyle::SP_DesktopIcon}},
        {"hide", {"dialog-password", QStyle::SP_DirClosedIcon}},
        {"shred", {"edit-delete", QStyle::SP_DialogDiscardButton}},
        {"archives", {"package-x-generic", QStyle::SP_DirIcon}},
        {"info", {"dialog-information", QStyle::SP_MessageBoxInformation}},
        {"status", {"utilities-system-monitor", QStyle::SP_ComputerIcon}},
        {"maintenance", {"preferences-system", QStyle::SP_BrowserReload}},
        {"network", {"network-wireless", QStyle::SP_DriveNetIcon}},
    };
    auto it = icons.find(page);
    if (it == icons.end()) return {};
    return QIcon::fromTheme(it->second.theme,
                            QApplication::style()->standardIcon(it->second.fallback));
}

QIcon applicationIcon() {
    // The static's initializer runs only on the first call, so the resource is registered before
    // ":/icons/clarimond.svg" is first loaded.
    static const bool registered = (registerIconResource(), true);
    (void)registered;
    return QIcon::fromTheme("org.clarimond.Clarimond", QIcon(":/icons/clarimond.svg"));
}

}  // namespace clarimond::desktop
