// The window's pages as a reader meets them: every visible label, button, group title, tab and
// column header fits at the window's default size in English, German and Japanese; no visible
// text of a German or Japanese window is still the English text of a translated key; sizes and
// counted texts in the language's own style; the autostart entries switched and removed, the
// file-info history handing an item to the shredder, and helper failures that say what to do.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <set>

#include "DesktopWait.h"
#include "Format.h"
#include "HelperNotice.h"
#include "InfoPage.h"
#include "MainWindow.h"
#include "MaintenancePage.h"
#include "NetworkPage.h"
#include "ShredPage.h"
#include "StatusPage.h"
#include "TableTranslator.h"
#include "app/HelperAdvice.h"
#include "app/LocalizationServices.h"
#include "app/Quantities.h"
#include "app/StatusFigures.h"
#include "helper/XPCUtil.h"
#include "platform/formats/StringsFile.h"
#include "platform/fs/FileIO.h"
#include "platform/system/Bundle.h"
#include "platform/system/Layout.h"
#include "platform/system/ServiceManager.h"
#include "status/System.h"
#include "support/HelperSession.h"
#include "support/TempDir.h"

namespace clarimond::test {
namespace {

// The language for one test, back to English after it.
struct InLanguage {
    explicit InLanguage(const std::string& code) {
        desktop::installTableTranslator();
        app::LocalizationServices::shared().useLanguage(code);
    }
    ~InLanguage() { app::LocalizationServices::shared().useLanguage("en"); }
};

// The layout of the process's fake machine, back after a test that uses another.
struct KeepLayout {
    platform::Layout saved = platform::Layout::current();
    ~KeepLayout() { platform::Layout::setCurrent(saved); }
};

bool showing(const QWidget* w, const QWidget* window) {
    return w->isVisibleTo(window) && w->width() > 0 && w->height() > 0;
}

// Widgets inside a list or tree's viewport scroll; what is cut there can be scrolled to.
bool inScrolledViewport(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p) && !qobject_cast<const QHeaderView*>(w))
            return true;
    return false;
}

QString plain(QString text) {
    text.remove('&');
    return text.trimmed();
}

// Every text of the page that does not fit its place, as "what: text".
QStringList cutTexts(QWidget* page, QWidget* window) {
    QStringList cut;
    const QRect inside = window->rect();
    auto outside = [&](const QWidget* w) {
        QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        return !inside.contains(r);
    };
    for (auto* l : page->findChildren<QLabel*>()) {
        if (!showing(l, window) || l->text().isEmpty() || !l->pixmap().isNull()) continue;
        if (inScrolledViewport(l)) continue;
        bool fits = l->wordWrap() ? l->heightForWidth(l->width()) <= l->height()
                                  : l->sizeHint().width() <= l->width();
        if (!fits || outside(l)) cut << "label: " + l->text();
    }
    for (auto* b : page->findChildren<QAbstractButton*>()) {
        if (!showing(b, window) || b->text().isEmpty() || inScrolledViewport(b)) continue;
        if (qobject_cast<QTabBar*>(b->parentWidget())) continue;
        if (b->width() < b->sizeHint().width() || outside(b)) cut << "button: " + b->text();
    }
    for (auto* g : page->findChildren<QGroupBox*>()) {
        if (!showing(g, window) || g->title().isEmpty()) continue;
        int needed = g->fontMetrics().horizontalAdvance(g->title()) + 16;
        if (g->width() < needed || outside(g)) cut << "group: " + g->title();
    }
    for (auto* t : page->findChildren<QTabBar*>()) {
        if (!showing(t, window)) continue;
        for (int i = 0; i < t->count(); ++i)
            if (t->tabRect(i).width() < t->fontMetrics().horizontalAdvance(t->tabText(i)) + 8 ||
                outside(t))
                cut << "tab: " + t->tabText(i);
    }
    for (auto* h : page->findChildren<QHeaderView*>()) {
        if (!showing(h, window) || h->isHidden()) continue;
        const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int i = 0; i < h->count(); ++i) {
            if (h->isSectionHidden(i)) continue;
            QString text = h->model()->headerData(i, h->orientation()).toString();
            if (text.isEmpty()) continue;
            int needed = h->fontMetrics().horizontalAdvance(text) + margin;
            if (h->sectionSize(i) < needed) cut << "column: " + text;
        }
    }
    return cut;
}

// Every visible text of the page a reader sees: labels, buttons, group titles, tabs, column
// headers and the rows of lists and tables.
QStringList visibleTexts(QWidget* page, QWidget* window) {
    QStringList texts;
    for (auto* l : page->findChildren<QLabel*>())
        if (showing(l, window)) texts << l->text();
    for (auto* b : page->findChildren<QAbstractButton*>())
        if (showing(b, window)) texts << b->text();
    for (auto* g : page->findChildren<QGroupBox*>())
        if (showing(g, window)) texts << g->title();
    for (auto* c : page->findChildren<QComboBox*>())
        if (showing(c, window))
            for (int i = 0; i < c->count(); ++i) texts << c->itemText(i);
    for (auto* t : page->findChildren<QTabBar*>())
        if (showing(t, window))
            for (int i = 0; i < t->count(); ++i) texts << t->tabText(i);
    for (auto* v : page->findChildren<QAbstractItemView*>()) {
        if (!showing(v, window) || !v->model()) continue;
        auto* m = v->model();
        for (int c = 0; c < m->columnCount(); ++c)
            texts << m->headerData(c, Qt::Horizontal).toString();
        for (int r = 0; r < std::min(m->rowCount(), 50); ++r)
            for (int c = 0; c < m->columnCount(); ++c) texts << m->index(r, c).data().toString();
    }
    QStringList out;
    for (const auto& t : texts)
        if (!plain(t).isEmpty()) out << plain(t);
    return out;
}

platform::StringTable table(const std::string& code) {
    return platform::readStringsFile(platform::Bundle::main().resourcePath() + "/" + code +
                                     ".lproj/Localizable.strings");
}

// English texts of the keys the language translates (its text differs from the English one).
std::map<QString, QString> translatedEnglish(const std::string& code) {
    auto english = table("en");
    auto other = table(code);
    std::map<QString, QString> out;
    for (const auto& [key, text] : english) {
        auto it = other.find(key);
        if (it == other.end() || it->second == text) continue;
        // A counted text's forms are each an English text.
        for (const auto& form : QString::fromStdString(text).split('|'))
            out[plain(QString(form).replace("%n", "1"))] = QString::fromStdString(key);
    }
    return out;
}

// Opens every page of a fresh window at the default size and hands it to check.
void forEveryPage(
    const std::function<void(const QString& name, QWidget* page, QWidget* window)>& check) {
    desktop::MainWindow w;
    w.resize(1100, 720);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* stack = w.findChild<QStackedWidget*>();
    ASSERT_TRUE(stack);
    auto* sidebar = w.findChild<QListWidget*>();
    for (const auto& [name, title] : desktop::MainWindow::pages()) {
        ASSERT_TRUE(w.showPage(name));
        if (name == "status") waitFor([&] { return w.statusPage()->diskReady(); }, 20000);
        if (name == "network") waitFor([&] { return w.networkPage()->loaded(); }, 20000);
        QTest::qWait(50);
        check(name, stack->currentWidget(), &w);
    }
    // The sidebar's titles are read too.
    check("sidebar", sidebar, &w);
}

// ---- Fitting and translating ----

TEST(DesktopPages, NoTextIsCutAtTheDefaultSize) {
    for (const char* code : {"en", "de", "ja"}) {
        InLanguage lang(code);
        forEveryPage([&](const QString& name, QWidget* page, QWidget* window) {
            QStringList cut = cutTexts(page, window);
            EXPECT_TRUE(cut.isEmpty())
                << code << " " << name.toStdString() << ": " << cut.join(" | ").toStdString();
        });
    }
}

TEST(DesktopPages, GermanAndJapaneseShowNoEnglishTextOfATranslatedKey) {
    for (const char* code : {"de", "ja"}) {
        InLanguage lang(code);
        auto english = translatedEnglish(code);
        ASSERT_FALSE(english.empty());
        forEveryPage([&](const QString& name, QWidget* page, QWidget* window) {
            QStringList left;
            for (const auto& text : visibleTexts(page, window)) {
                auto it = english.find(text);
                if (it != english.end()) left << text;
            }
            left.removeDuplicates();
            EXPECT_TRUE(left.isEmpty())
                << code << " " << name.toStdString() << ": " << left.join(" | ").toStdString();
        });
    }
}

// The window fits an 800-pixel-wide screen with every page, in the longest language too.
TEST(DesktopPages, EveryPageFitsEightHundredPixels) {
    for (const char* code : {"en", "de"}) {
        InLanguage lang(code);
        forEveryPage([&](const QString& name, QWidget*, QWidget* window) {
            EXPECT_LE(window->minimumSizeHint().width(), 800) << code << " " << name.toStdString();
        });
    }
}

// ---- Sizes and counts ----

TEST(DesktopTexts, SizesAndCountsFollowTheLanguage) {
    struct Case {
        const char* language;
        int64_t bytes;
        const char* size;
    };
    const Case sizes[] = {
        {"en", 1, "1 byte"},
        {"en", 999, "999 bytes"},
        {"en", 800000, "800 KB"},
        {"en", 1500000, "1.50 MB"},
        {"en", 12300000000, "12.3 GB"},
        {"de", 1, "1 Byte"},
        {"de", 1500000, "1,50 MB"},
        {"fr", 2, "2 octets"},
        {"fr", 800000, "800 Ko"},
        {"ru", 3, "3 байта"},
        {"ru", 5, "5 байт"},
        {"ru", 21, "21 байт"},
        {"ru", 1500000, "1,50 МБ"},
        {"ja", 1, "1 バイト"},
    };
    for (const auto& c : sizes) {
        InLanguage lang(c.language);
        EXPECT_EQ(desktop::humanBytes(c.bytes).toStdString(), c.size) << c.language;
        EXPECT_EQ(app::formatBytes(c.bytes), c.size) << c.language;
    }
    struct Count {
        const char* language;
        int n;
        const char* text;
    };
    // Through Qt's %n, as the pages ask: the table's form for the language's plural category.
    const Count counts[] = {
        {"en", 1, "1 file"},         {"en", 0, "0 files"},   {"en", 2, "2 files"},
        {"de", 1, "1 Datei"},        {"fr", 0, "0 fichier"}, {"ru", 1, "1 файл"},
        {"ru", 2, "2 файла"},        {"ru", 5, "5 файлов"},  {"ru", 11, "11 файлов"},
        {"ru", 21, "21 файл"},       {"pl", 22, "22 pliki"}, {"pl", 12, "12 plików"},
        {"ja", 1, "1 個のファイル"},
    };
    for (const auto& c : counts) {
        InLanguage lang(c.language);
        EXPECT_EQ(QObject::tr("%n files", nullptr, c.n).toStdString(), c.text) << c.language;
        EXPECT_EQ(app::localizedCount("%n files", c.n), c.text) << c.language;
    }
}

// ---- Status ----

TEST(DesktopStatus, SharesComeWithTheirBytesAndTheCoresAreSaidPlainly) {
    desktop::StatusPage page;
    page.resize(1100, 720);
    page.show();
    page.start();
    waitFor([&] { return page.diskReady(); }, 20000);
    page.refresh();
    QStringList texts;
    for (auto* l : page.findChildren<QLabel*>()) texts << l->text();
    const QString all = texts.join("\n");
    EXPECT_FALSE(all.contains("Cores: ")) << all.toStdString();
    EXPECT_FALSE(all.contains("[")) << all.toStdString();
    if (status::System::figuresAvailable()) {
        EXPECT_TRUE(all.contains("logical")) << all.toStdString();
    }
    // The disk's breakdown: each share with the bytes it stands for.
    if (!app::diskFigures(status::SystemStatusService::shared()).empty()) {
        EXPECT_TRUE(
            all.contains(QRegularExpression("Available [0-9.,]+ (KB|MB|GB|TB) \\([0-9.]+%\\)")))
            << all.toStdString();
    }
}

// ---- Maintenance: autostart entries ----

std::string entry(const std::string& name, bool hidden = false) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/usr/bin/" + name +
           (hidden ? "\nHidden=true" : "") + "\n";
}

TEST(DesktopMaintenance, AutostartEntriesAreSwitchedAndYourOwnRemoved) {
    KeepLayout keep;
    HelperSession s;
    // The Linux layout of the session's root, for the helper and the page alike.
    platform::Layout::setCurrent(platform::Layout::linux(s.root(), platform::currentLoginName()));
    const auto& layout = platform::Layout::current();
    const std::string mine = writeText(layout.userAutostart() + "/notes.desktop", entry("Notes"));
    writeText(layout.userAutostart() + "/chat.desktop", entry("Chat", true));
    const std::string system =
        writeText(layout.systemAutostart() + "/updater.desktop", entry("Updater"));

    desktop::MaintenancePage page;
    ASSERT_TRUE(waitFor([&] { return page.items().size() == 3; }));
    auto* table = page.autostartEntries();
    auto row = [&](const QString& name) {
        for (int i = 0; i < table->topLevelItemCount(); ++i)
            if (table->topLevelItem(i)->text(0) == name) return table->topLevelItem(i);
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    ASSERT_TRUE(row("Chat") && row("Notes") && row("Updater"));
    EXPECT_EQ(row("Chat")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(row("Notes")->checkState(0), Qt::Checked);

    // A system entry cannot be removed: it is refused before any question.
    QStringList asked;
    page.setRemoveConfirmer([&](const QStringList& names) {
        asked = names;
        return false;
    });
    row("Updater")->setSelected(true);
    page.removeSelectedItems();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(exists(system));

    // Unticking the user's own entry writes Hidden=true in it, with no helper.
    std::optional<bool> switched;
    QObject::connect(&page, &desktop::MaintenancePage::itemSwitched,
                     [&](bool ok) { switched = ok; });
    row("Notes")->setCheckState(0, Qt::Unchecked);
    ASSERT_TRUE(waitFor([&] { return switched.has_value() && !page.busy(); }));
    EXPECT_TRUE(*switched) << page.statusText().toStdString();
    EXPECT_NE(platform::readWholeFile(mine).value_or("").find("Hidden=true"), std::string::npos);

    // A system entry is switched by the helper, which writes the user's copy; the system's own
    // file is left as it was.
    ASSERT_TRUE(waitFor([&] { return row("Updater") != nullptr && !page.busy(); }));
    switched.reset();
    row("Updater")->setCheckState(0, Qt::Unchecked);
    ASSERT_TRUE(waitFor([&] { return switched.has_value() && !page.busy(); }, 60000));
    EXPECT_TRUE(*switched) << page.statusText().toStdString()
                           << page.helperNotice()->text().toStdString();
    EXPECT_EQ(platform::readWholeFile(system).value_or(""), entry("Updater"));
    ASSERT_TRUE(waitFor([&] {
        return !page.items().empty() && row("Updater") &&
               row("Updater")->checkState(0) == Qt::Unchecked;
    }));

    // Remove: the question names the entry, and Cancel leaves it; Yes removes it.
    table->clearSelection();
    row("Notes")->setSelected(true);
    page.removeSelectedItems();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.front().contains("Notes"));
    EXPECT_TRUE(exists(mine));
    std::optional<bool> removed;
    QObject::connect(&page, &desktop::MaintenancePage::itemsRemoved,
                     [&](bool ok) { removed = ok; });
    page.setRemoveConfirmer([](const QStringList&) { return true; });
    page.removeSelectedItems();
    ASSERT_TRUE(waitFor([&] { return removed.has_value(); }));
    EXPECT_TRUE(*removed) << page.statusText().toStdString();
    EXPECT_FALSE(exists(mine));
    EXPECT_TRUE(exists(system));
}

// ---- File info: history and the hand-off to the shredder ----

TEST(DesktopInfo, ItemsLookedAtStayListedAndShredTakesTheShownOne) {
    TempDir dir;
    const std::string a = writeText(dir.path() + "/a.txt", "one two\n");
    const std::string b = writeText(dir.path() + "/b.txt", "three\n");
    desktop::MainWindow w;
    w.show();
    auto* info = w.infoPage();
    auto look = [&](const std::string& path) {
        bool shown = false;
        auto c = QObject::connect(info, &desktop::InfoPage::infoShown, [&] { shown = true; });
        info->showInfo(QString::fromStdString(path));
        waitFor([&] { return shown && !info->busy(); });
        QObject::disconnect(c);
    };
    look(a);
    look(b);
    look(a);
    EXPECT_EQ(info->history(), (QStringList{QString::fromStdString(a), QString::fromStdString(b)}));
    // Choosing a listed item shows it again.
    bool shown = false;
    QObject::connect(info, &desktop::InfoPage::infoShown, [&] { shown = true; });
    auto* second = info->historyList()->item(1);
    info->historyList()->itemClicked(second);
    ASSERT_TRUE(waitFor([&] { return shown && !info->busy(); }));
    EXPECT_EQ(info->current(), QString::fromStdString(b));

    ASSERT_TRUE(info->shredButton()->isEnabled());
    QTest::mouseClick(info->shredButton(), Qt::LeftButton);
    EXPECT_EQ(w.shredPage()->items(), QStringList{QString::fromStdString(b)});
    EXPECT_TRUE(w.shredPage()->isVisible());
    EXPECT_TRUE(exists(b));
}

// ---- Helper failures ----

TEST(DesktopHelper, AHelperOfAnotherUserIsNamedAndInstallRunsThroughThePrompt) {
    KeepLayout keep;
    HelperSession s;
    // An installed helper that serves uid 65534.
    auto files = s.files();
    writeText(files.serviceDescription, "[Service]\nExecStart=" + files.tool +
                                            " --serve --socket " + files.socket +
                                            " --uid 65534 --label " + s.label() + "\n");
    const std::string served = platform::loginOfUser(65534);
    ASSERT_FALSE(served.empty());
    EXPECT_EQ(app::helperServedLogin(), served);

    desktop::HelperNotice notice;
    notice.showFailure("the helper serves another user");
    EXPECT_TRUE(notice.text().contains(QString::fromStdString(served)))
        << notice.text().toStdString();
    ASSERT_TRUE(notice.installButton()->isVisibleTo(&notice));

    // The administrator prompt is dismissed: nothing is installed, and the button stays.
    s.authorizer->script(platform::ScriptedAuthorizer::Outcome::cancel);
    std::optional<bool> ok;
    QObject::connect(&notice, &desktop::HelperNotice::installFinished, [&](bool r) { ok = r; });
    QTest::mouseClick(notice.installButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return ok.has_value(); }));
    EXPECT_FALSE(*ok);
    EXPECT_EQ(s.authorizer->prompts(), 1);
    EXPECT_TRUE(notice.installButton()->isVisibleTo(&notice));

    // Consent given: the command line's install runs, for this user.
    s.authorizer->script(platform::ScriptedAuthorizer::Outcome::succeed);
    ok.reset();
    QTest::mouseClick(notice.installButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return ok.has_value(); }, 60000));
    EXPECT_TRUE(*ok) << notice.text().toStdString();
    EXPECT_EQ(s.authorizer->prompts(), 2);
    EXPECT_TRUE(exists(files.tool));
    EXPECT_NE(app::helperServedLogin(), served);
    EXPECT_FALSE(notice.installButton()->isVisibleTo(&notice));
}

TEST(DesktopHelper, MessagesThatSendYouToTheInstallOfferIt) {
    struct Case {
        std::string error;
        bool offer;
    };
    const Case cases[] = {
        {"HelperTool as? HelperProtocol", true},
        {"the client is not a program of this installation", true},
        {"Get admain authorization fail!", true},
        {"blessError: kSMErrorToolNotValid", true},
        {"Permission denied; `clarimond helper install` would let the privileged helper remove it",
         true},
        {"Shred Fail", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::adviceForHelperFailure(c.error).offerInstall, c.offer) << c.error;
}

// One file the helper never overwrote (its install refused): the count names that one file,
// not "0 of 0", and the page offers the install.
TEST(DesktopShred, AFailedSingleFileCountsThatFile) {
    KeepLayout keep;
    HelperSession s;
    s.authorizer->script(platform::ScriptedAuthorizer::Outcome::cancel);
    const std::string file = writeText(s.root() + "/Users/alice/secret.txt", "the secret");
    desktop::ShredPage page;
    page.addItems({QString::fromStdString(file)});
    ASSERT_TRUE(waitFor([&] { return page.list()->item(0)->text().contains("1 file"); }));
    page.setConfirmer([](const QString&, const QStringList&) { return true; });
    std::optional<bool> ok;
    QObject::connect(&page, &desktop::ShredPage::shredFinished, [&](bool r) { ok = r; });
    page.shred();
    ASSERT_TRUE(waitFor([&] { return ok.has_value(); }, 60000));
    EXPECT_FALSE(*ok);
    EXPECT_TRUE(page.statusText().contains(": 0 of 1 file")) << page.statusText().toStdString();
    EXPECT_TRUE(exists(file));
    EXPECT_TRUE(page.helperNotice()->installButton()->isVisibleTo(&page));
}

}  // namespace
}  // namespace clarimond::test
