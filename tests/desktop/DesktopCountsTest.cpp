// The result page's count of what is ticked, and the question before a clean, in each
// language's plural form: "1 item" in English, and Russian's and Polish's forms for 2 and 5.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>

#include "DesktopWait.h"
#include "MainWindow.h"
#include "ResultPage.h"
#include "ResultTreeModel.h"
#include "TableTranslator.h"
#include "app/LocalizationServices.h"
#include "platform/system/Layout.h"
#include "support/TempDir.h"

namespace clarimond::test {
namespace {

struct BackToEnglish {
    ~BackToEnglish() { app::LocalizationServices::shared().useLanguage("en"); }
};

// Each case switches the language and then ticks, so the summary is read in the language just
// chosen; English is restored by `back` even when an assertion stops the test early.
TEST(DesktopCounts, TickedCountTakesTheLanguagesPluralForm) {
    const std::string caches = platform::Layout::current().home() + "/Library/Caches";
    // Removes the whole caches folder when the test ends, also on an early stop.
    struct Removed {
        std::string path;
        ~Removed() { std::filesystem::remove_all(path); }
    } made{caches};
    const QStringList apps = {"app1", "app2", "app3", "app4", "app5"};
    // Five caches of 1000 bytes each appear as five entries under "User Cache Files". The
    // questions' byte totals follow from this, for example 2 ticked gives 2.00 KB.
    for (const auto& a : apps) makeFile(caches + "/" + a.toStdString() + "/data.bin", 1000);
    // The table translator is installed before the window is made, so its texts come from the
    // string tables that `useLanguage` switches.
    desktop::installTableTranslator();
    BackToEnglish back;
    desktop::MainWindow w;
    w.show();
    auto& page = *w.junkPage();
    ASSERT_TRUE(scanned(page));
    auto* m = page.model();
    QModelIndex cat;
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == "User Cache Files") cat = m->index(r, 0);
    ASSERT_TRUE(cat.isValid());
    ASSERT_EQ(m->rowCount(cat), apps.size());
    // Ticks the first n caches and nothing else.
    auto tick = [&](int n) {
        // Clicks each category until it reads unticked, whatever state it starts in. Then it ticks
        // only the first n caches. For example, after a case with 5 ticked, `tick(2)` clears all
        // five and ticks rows 0 and 1, so the count is exactly 2.
        for (int r = 0; r < m->rowCount(); ++r)
            while (m->stateAt(m->index(r, 0)) != TickState::unticked) m->click(m->index(r, 0));
        for (int r = 0; r < n; ++r) m->click(m->index(r, 0, cat));
    };
    // The counts 1, 2 and 5 are chosen because Russian and Polish use a different noun form for
    // each, while German and English have only singular and plural.
    const struct {
        const char* language;
        int ticked;
        QString start;
    } cases[] = {
        {"en", 1, "1 item ticked, "},          {"en", 2, "2 items ticked, "},
        {"en", 0, "0 items ticked, "},         {"de", 1, "Ausgewählt: 1 Objekt, "},
        {"de", 5, "Ausgewählt: 5 Objekte, "},  {"ru", 1, "Отмечено: 1 объект, "},
        {"ru", 2, "Отмечено: 2 объекта, "},    {"ru", 5, "Отмечено: 5 объектов, "},
        {"pl", 2, "Zaznaczono: 2 elementy, "}, {"pl", 5, "Zaznaczono: 5 elementów, "},
        {"ja", 1, "1 個の項目を選択、"},
    };
    for (const auto& c : cases) {
        app::LocalizationServices::shared().useLanguage(c.language);
        tick(c.ticked);
        EXPECT_TRUE(page.summaryText().startsWith(c.start))
            << c.language << " " << c.ticked << ": " << page.summaryText().toStdString();
    }

    // The page's own question, read and refused (Escape keeps everything).
    QString details;  // the question's lines per category
    // `AnswerWithKey` answers the message box with Escape, which refuses the clean. The lambda
    // keeps the box's informative text in `details` and returns its main text.
    auto question = [&] {
        AnswerWithKey answer(Qt::Key_Escape);
        page.cleanTicked();
        details = answer.informativeText;
        return answer.text;
    };
    const struct {
        const char* language;
        int ticked;
        QString text;

        // For Russian and Polish the line starts at the colon, because the category's title before
        // it is translated and not checked here.
        QString line;  // the category's line
    } questions[] = {
        {"en", 1, "Permanently remove 1 item (1.00 KB)?", "User Cache Files: 1 item, 1.00 KB"},
        {"en", 2, "Permanently remove 2 items (2.00 KB)?", "User Cache Files: 2 items, 2.00 KB"},
        {"ru", 2, "Окончательно удалить 2 объекта (2,00 КБ)?", ": 2 объекта, 2,00 КБ"},
        {"pl", 5, "Trwale usunąć 5 elementów (5,00 KB)?", ": 5 elementów, 5,00 KB"},
    };
    for (const auto& q : questions) {
        app::LocalizationServices::shared().useLanguage(q.language);
        tick(q.ticked);
        EXPECT_EQ(question(), q.text) << q.language << " " << q.ticked;
        EXPECT_TRUE(details.contains(q.line)) << details.toStdString();
        // The category is named in the reader's language.
        if (QString(q.language) != "en") {
            // A leftover English title would mean the category name was not looked up in the
            // reader's language.
            EXPECT_FALSE(details.contains("User Cache Files"));
        }
    }
    // Every question was refused with Escape, so all five files must still be there.
    for (const auto& a : apps)
        EXPECT_TRUE(std::filesystem::exists(caches + "/" + a.toStdString() + "/data.bin"));
}

// The progress line's count, and a category's count of entries left to the privileged helper.
TEST(DesktopCounts, ProgressAndHelperCountsTakeThePluralForm) {
    desktop::installTableTranslator();
    BackToEnglish back;
    const struct {
        const char* language;
        int64_t n;
        QString end;
    } progress[] = {
        {"en", 1, ": 1 item"},      {"en", 3, ": 3 items"},    {"ru", 1, ": 1 объект"},
        {"ru", 3, ": 3 объекта"},   {"ru", 5, ": 5 объектов"}, {"pl", 2, ": 2 elementy"},
        {"pl", 5, ": 5 elementów"}, {"de", 1, ": 1 Objekt"},   {"ja", 2, ": 2 個の項目"},
    };
    // `progressText` is checked on its own, with no window. The phase "Scanning" is expected back
    // unchanged in every language, and only the count after it takes the plural form.
    for (const auto& c : progress) {
        app::LocalizationServices::shared().useLanguage(c.language);
        platform::Progress p;
        p.phase = "Scanning";
        p.items = c.n;
        EXPECT_EQ(desktop::progressText(p), "Scanning" + c.end) << c.language << " " << c.n;
    }

    // The language is set back to English before the scan, so the category can be found below by
    // its English title.
    app::LocalizationServices::shared().useLanguage("en");
    const std::string caches = platform::Layout::current().home() + "/Library/Caches";
    struct Removed {
        std::string path;
        ~Removed() { std::filesystem::remove_all(path); }
    } made{caches};
    for (int i = 0; i < 5; ++i) makeFile(caches + "/app" + std::to_string(i) + "/data.bin", 1000);
    desktop::installTableTranslator();
    desktop::MainWindow w;
    w.show();
    auto& page = *w.junkPage();
    ASSERT_TRUE(scanned(page));
    auto* m = page.model();
    QModelIndex cat;
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == "User Cache Files") cat = m->index(r, 0);
    ASSERT_TRUE(cat.isValid());
    // As if the caches belonged to another user: only the helper may remove them.
    for (const auto& c : m->feature()->categoryInfo)
        for (const auto& d : c->details) d->canModify = false;
    auto tick = [&](int n) {
        for (int r = 0; r < m->rowCount(); ++r)
            while (m->stateAt(m->index(r, 0)) != TickState::unticked) m->click(m->index(r, 0));
        for (int r = 0; r < n; ++r) m->click(m->index(r, 0, cat));
    };
    const struct {
        const char* language;
        int ticked;
        QString line;
    } questions[] = {
        {"en", 1, "(1 through the privileged helper)"},
        {"ru", 2, "(2 объекта через привилегированного помощника)"},
        {"ru", 5, "(5 объектов через привилегированного помощника)"},
        {"pl", 2, "(2 elementy przez uprzywilejowanego pomocnika)"},
        {"de", 1, "(1 Objekt über das privilegierte Hilfsprogramm)"},
    };
    for (const auto& q : questions) {
        app::LocalizationServices::shared().useLanguage(q.language);
        tick(q.ticked);
        // Escape refuses each question here too, so the loop at the end finds all five files.
        AnswerWithKey answer(Qt::Key_Escape);
        page.cleanTicked();
        EXPECT_TRUE(answer.informativeText.contains(q.line))
            << q.language << " " << q.ticked << ": " << answer.informativeText.toStdString();
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(std::filesystem::exists(caches + "/app" + std::to_string(i) + "/data.bin"));
}

}  // namespace
}  // namespace clarimond::test
