// Small presentation helpers shared by the pages.
#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <string>

class QLabel;

namespace clarimond::desktop {

// Sizes as the command line writes them ("800 KB", "1.50 MB", decimal units), in the current
// language.
QString humanBytes(int64_t bytes);

// What a person reads for one of the program's own texts (a key of the string tables: catalog
// titles, the services' messages): its text in the current language, or the key itself.
QString localizedText(const std::string& key);

// A path shortened in its middle to fit width pixels of the label's font (the name at its end
// stays readable); the whole path goes to the tooltip.
void setElidedPath(QLabel* label, const QString& path, int width);

// Marks a message label as a failure: bold, in a red chosen for the palette's lightness (so it
// reads on light and dark themes alike); or back to the palette's own text colour.
void setFailureLook(QLabel* label, bool failure);

// The sidebar's icon of a page (by its name, as MainWindow::pages() lists them): the desktop
// theme's icon where the theme has one, else one that comes with Qt's style.
QIcon pageIcon(const QString& page);

// The application's icon: the theme's, else the one built into the program.
QIcon applicationIcon();

}  // namespace clarimond::desktop
