/*
 * Serves Qt's tr() from the program's string tables and records each text it returns against its
 * key, so that text already on screen can be swapped when the language changes. translate() looks
 * the key up and stores the shown text and its key in a process-wide map guarded by a mutex;
 * sourceOf() reads that map back. switchLanguage() changes the table language, then runs every
 * top-level widget through reapplyTexts, reapplyOne and again(), which map each shown text back to
 * its key and translate it anew. Only after that is the translator removed and installed again.
 */
#include "TableTranslator.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMutex>
#include <QRegularExpression>
#include <QTabWidget>
#include <QWidget>

#include "app/LocalizationServices.h"
#include "app/Quantities.h"

namespace clarimond::desktop {

namespace {

QMutex& shownMutex() {
    static QMutex m;
    return m;
}
// Every text the translator produced, with the key it came from.
QHash<QString, QString>& shownTexts() {
    // The map is never cleared, so texts from every language used in the run stay mapped; when two
    // keys yield the same text, the later insert replaces the earlier key.
    static QHash<QString, QString> map;
    return map;
}

void remember(const QString& shown, const char* source) {
    QMutexLocker lock(&shownMutex());
    shownTexts().insert(shown, QString::fromUtf8(source));
}

// Set once by installTableTranslator, with the application object as parent.
TableTranslator* gTranslator = nullptr;

// The text in the language now in force for a text shown before; the text itself when the
// translator did not make it. Rich text has its plain runs replaced one by one.
QString again(const QString& text) {
    if (text.isEmpty()) return text;
    QString key = TableTranslator::sourceOf(text);
    // A text the translator made as a whole is translated again from its key through Qt, which
    // asks the installed translators.
    if (!key.isEmpty()) return QCoreApplication::translate("", key.toUtf8().constData());
    if (!text.contains('<')) return text;
    // Captures text between tags, as "Memory" in "<b>Memory</b>"; runs containing angle brackets
    // are not matched.
    static const QRegularExpression run(">([^<>]+)<");
    QString out = text;
    auto it = run.globalMatch(text);
    qsizetype shift = 0;
    while (it.hasNext()) {
        auto m = it.next();
        QString k = TableTranslator::sourceOf(m.captured(1));
        if (k.isEmpty()) continue;
        QString now = QCoreApplication::translate("", k.toUtf8().constData());
        // Match positions refer to the unchanged text, so shift carries the length change so far:
        // "Disk" (4) replaced by a 10-character text moves every later run 6 places right.
        out.replace(m.capturedStart(1) + shift, m.capturedLength(1), now);
        shift += now.size() - m.capturedLength(1);
    }
    return out;
}

void reapplyActions(const QList<QAction*>& actions) {
    for (QAction* a : actions) {
        a->setText(again(a->text()));
        a->setToolTip(again(a->toolTip()));
        if (QMenu* m = a->menu()) {
            m->setTitle(again(m->title()));
            // Submenus are walked recursively, so nested menu titles and actions change too.
            reapplyActions(m->actions());
        }
    }
}

void reapplyOne(QWidget* w) {
    if (!w->windowTitle().isEmpty()) w->setWindowTitle(again(w->windowTitle()));
    if (!w->toolTip().isEmpty()) w->setToolTip(again(w->toolTip()));
    // Only the first matching widget type is handled; the menu title and the widget's own actions
    // are handled after the chain for any widget.
    if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(again(l->text()));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(again(b->text()));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(again(g->title()));
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setPlaceholderText(again(e->placeholderText()));
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < c->count(); ++i) c->setItemText(i, again(c->itemText(i)));
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setText(again(list->item(i)->text()));
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) tabs->setTabText(i, again(tabs->tabText(i)));
    }
    if (auto* m = qobject_cast<QMenu*>(w)) m->setTitle(again(m->title()));
    reapplyActions(w->actions());
}

}  // namespace

QString TableTranslator::translate(const char*, const char* source, const char*, int n) const {
    // A null or empty source yields an empty result, which tells Qt to keep the source.
    if (!source || !*source) return {};
    std::string key(source);
    std::string text = app::localized(key);
    // A counted text ("%n files") holds the language's plural forms; Qt fills in %n.
    if (n >= 0 && text.find('|') != std::string::npos)
        return QString::fromStdString(app::pluralForm(text, n));
    // The table returned the key itself: the source is remembered under its own text so a later
    // switch can still find its key, and the empty result lets Qt show the source.
    if (text == key) {
        remember(QString::fromUtf8(source), source);
        return {};
    }
    QString shown = QString::fromStdString(text);
    remember(shown, source);
    return shown;
}

QString TableTranslator::sourceOf(const QString& shown) {
    QMutexLocker lock(&shownMutex());
    return shownTexts().value(shown);
}

void installTableTranslator() {
    if (gTranslator) return;
    gTranslator = new TableTranslator(QCoreApplication::instance());
    QCoreApplication::installTranslator(gTranslator);
}

void reapplyTexts(QWidget* root) {
    if (!root) return;
    reapplyOne(root);
    // findChildren searches all descendants, not only direct children.
    for (QWidget* w : root->findChildren<QWidget*>()) reapplyOne(w);
}

QString switchLanguage(const QString& code) {
    std::string error = app::LocalizationServices::shared().switchLanguage(code.toStdString());
    // On failure nothing on screen is re-applied and the message is returned.
    if (!error.empty()) return QString::fromStdString(error);
    // Every top-level window (the main window, its dialogs, the status popover) takes the new
    // texts; then Qt's language-change event lets each page re-apply the texts it composes.
    for (QWidget* w : QApplication::topLevelWidgets()) reapplyTexts(w);
    if (gTranslator) {
        QCoreApplication::removeTranslator(gTranslator);
        QCoreApplication::installTranslator(gTranslator);
    }
    return {};
}

}  // namespace clarimond::desktop
