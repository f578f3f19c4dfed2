/*
 * Tests the shared SQLite wrapper against a small Firefox-history fixture database. query returns
 * each row as a map from column name to text, and exec returns a map keyed by success, with an
 * error message under false. Bound parameters are passed as values. The fixture opens the shared
 * instance in SetUp, and TearDown closes its raw handle and nulls it so the next test opens
 * afresh; the locked-database test does that cleanup itself.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "privacy/SQLiteUtil.h"
#include "support/BrowserFixtures.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::test;

namespace {

class SQLiteUtilTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = tmp / "db.sqlite";
        FixtureDb db(path, "firefox_places");
        // Place 7 gets visit 70, so the place id and the visit id differ, which the join test
        // relies on.
        addFirefoxVisit(db, 7, 70, "https://a.example/", "A", 100);
        // Place 8 has a NULL title and no visit row, and sorts after place 7 by id.
        db.run(
            "insert into moz_places(id, url, title, guid) values (8, 'https://b.example/', NULL, "
            "'g8')",
            {});
        ASSERT_TRUE(util().open(path));
    }
    void TearDown() override {
        // The instance is shared and outlives the test, so its handle is closed and cleared here
        // rather than left for the next open.
        sqlite3_close(util().db);
        util().db = nullptr;
    }
    static SQLiteUtil& util() { return SQLiteUtil::shared(); }
    TempDir tmp;
    std::string path;
};

TEST_F(SQLiteUtilTest, QueryGivesTextRowsKeyedByColumnName) {
    auto rows = util().query("select id, title, visit_count from moz_places order by id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value("id"), "7");
    EXPECT_EQ(rows[0].value("title"), "A");
    // NULL is present, as the empty text.
    EXPECT_TRUE(rows[1].contains("title"));
    EXPECT_EQ(rows[1].value("title"), "");
    EXPECT_EQ(rows[1].value("visit_count"), "0");
}

TEST_F(SQLiteUtilTest, JoinedTablesSharingANameKeepTheLaterColumn) {
    auto rows = util().query(
        "select * from moz_places inner join moz_historyvisits on moz_historyvisits.place_id = "
        "moz_places.id");
    ASSERT_EQ(rows.size(), 1u);
    // select * yields two columns named id; the row map keeps the later one, the visit's 70, over
    // the place's 7.
    EXPECT_EQ(rows[0].value("id"), "70");  // the visit's id, not the place's
    EXPECT_EQ(rows[0].value("url"), "https://a.example/");
}

TEST_F(SQLiteUtilTest, FailuresAreEmptyListsOrMessages) {
    EXPECT_TRUE(util().query("select * from no_such_table").empty());
    EXPECT_TRUE(util().query("").empty());
    auto ok = util().exec("delete from moz_historyvisits where id = 70");
    EXPECT_EQ(ok.count(false), 0u);
    // Success is reported under true with an empty message.
    EXPECT_EQ(ok.at(true), "");
    auto bad = util().exec("delete from no_such_table");
    ASSERT_EQ(bad.count(false), 1u);
    EXPECT_NE(bad.at(false).find("no such table"), std::string::npos) << bad.at(false);
}

TEST_F(SQLiteUtilTest, BoundValuesAreNeverSQL) {
    const std::string hostile = "x'); delete from moz_places; --";
    auto r = util().exec("insert into moz_places(id, url, title, guid) values (9, ?, ?, 'g9')",
                         {hostile, hostile});
    ASSERT_EQ(r.count(false), 0u) << r[false];
    // Three rows, not zero: the quoted delete inside the bound text was stored, not run.
    EXPECT_EQ(util().query("select * from moz_places").size(), 3u);
    auto rows = util().query("select title from moz_places where url = ?", {hostile});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value("title"), hostile);
}

TEST(SQLiteUtilOpen, AMissingFileIsNotCreated) {
    TempDir tmp;
    // Opening a path that does not exist fails, leaves db null and does not create the file.
    EXPECT_FALSE(SQLiteUtil::shared().open(tmp / "History"));
    EXPECT_EQ(SQLiteUtil::shared().db, nullptr);
    EXPECT_FALSE(exists(tmp / "History"));
}

TEST(SQLiteUtilOpen, ALockedDatabaseReportsALockedCode) {
    TempDir tmp;
    std::string path = tmp / "Cookies";
    { FixtureDb db(path, "chrome_cookies"); }
    // While the lock is held, open still succeeds, but the query fails and the last result code is
    // one that isLockedCode accepts.
    DatabaseLock lock(path);
    auto& util = SQLiteUtil::shared();
    ASSERT_TRUE(util.open(path));
    EXPECT_TRUE(util.query("select * from cookies").empty());
    EXPECT_TRUE(SQLiteUtil::isLockedCode(util.lastResultCode()));
    sqlite3_close(util.db);
    util.db = nullptr;
}

}  // namespace
