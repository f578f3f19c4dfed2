/*
 * Drives the hide command of the built clarimond binary through its standard input, on a fake home
 * under a fresh temporary folder. Each test goes through the fixture: hide() puts hide before the
 * arguments, runs them against the macOS layout under the temporary root with the resources from
 * the source tree, and feeds in the passcode lines given as input. read() and list() then inspect
 * the files and the JSON records. A passcode must be set before anything is added. The store file,
 * the records and the encrypted copies live in the support folder, which the tests read directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "platform/formats/crypto/RNCryptor.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"
#include "platform/system/CommandRunner.h"
#include "support/Cli.h"
#include "support/TempDir.h"

using namespace clarimond;

namespace {

class HideCli : public ::testing::Test {
  protected:
    // A fresh temporary folder for each test, so no store, passcode or record carries over from
    // one test to the next.
    test::TempDir tmp;
    std::string home = tmp.path() + "/Users/alice";
    std::string docs = home + "/Documents";
    std::string support = home + "/Library/Application Support/com.clarimond.Clarimond";

    void SetUp() override { std::filesystem::create_directories(home); }

    // args is taken by value so that hide can put its own word first; input becomes the command's
    // standard input, one line for each answer the command reads.
    platform::CommandResult hide(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), "hide");
        auto all = test::onMachine("macos", tmp.path(), std::move(args));
        platform::CommandOptions opt;
        opt.input = input;  // never a terminal: the passcode comes from here
        // The macro names the source tree at build time, and the adjacent string literals join
        // into a single environment entry.
        opt.environment = {"CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR "/resources"};
        return platform::runCommand(CLARIMOND_BINARY_DIR "/apps/clarimond/clarimond", all, opt);
    }
    // Yields the text <missing> when the file cannot be read, so a missing file shows up in the
    // failure message as that text.
    std::string read(const std::string& path) {
        return platform::readWholeFile(path).value_or("<missing>");
    }
    // Lists with the passcode 7777 unless another is given; a failed run is reported, but its
    // output is still parsed.
    nlohmann::json list(const std::string& passcode = "7777") {
        auto r = hide({"list", "--json", "--passcode-stdin"}, passcode + "\n");
        EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
        return nlohmann::json::parse(r.output);
    }
};

TEST_F(HideCli, FullCycleThroughTheCommandLine) {
    test::writeText(docs + "/report.pdf", "quarterly figures");
    test::writeText(docs + "/diary.txt", "dear diary");

    // Adding before any passcode is set fails with exit 1, names the passcode set-up in the error
    // and leaves the file where it is.
    auto r = hide({"add", "--passcode-stdin", docs + "/report.pdf"}, "7777\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errorOutput.find("hide passcode set"), std::string::npos) << r.errorOutput;
    EXPECT_EQ(read(docs + "/report.pdf"), "quarterly figures");

    // Two differing lines are refused, and the warning about a lost passcode still appears on
    // standard output.
    r = hide({"passcode", "set", "--passcode-stdin"}, "7777\n7778\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errorOutput.find("The two passcodes do not match: please enter them again"),
              std::string::npos)
        << r.errorOutput;
    EXPECT_NE(r.output.find("A lost passcode cannot be recovered"), std::string::npos)
        << "the set-up warns before the passcode is typed";
    // A single empty line gets the request for a passcode again.
    r = hide({"passcode", "set", "--passcode-stdin"}, "\n");
    EXPECT_NE(r.errorOutput.find("Please enter the passcode"), std::string::npos);
    r = hide({"passcode", "set", "--passcode-stdin"}, "7777\n7777\n");
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    // The store file opens with the passcode that was just set.
    EXPECT_TRUE(platform::RNCryptor::decrypt(read(support + "/hide"), "7777"));
    // With a passcode already set, another set that is given only the line other fails with exit
    // 1.
    EXPECT_EQ(hide({"passcode", "set", "--passcode-stdin"}, "other\n").exitCode, 1);

    ASSERT_EQ(hide({"label", "add", "Work", "--passcode-stdin"}, "7777\n").exitCode, 0);
    r = hide({"label", "add", "Work", "--passcode-stdin"}, "7777\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errorOutput.find("A label with that name already exists"), std::string::npos);
    // An unknown label stops the add before the file is touched.
    r = hide({"add", "--label", "Nope", "--passcode-stdin", docs + "/report.pdf"}, "7777\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(read(docs + "/report.pdf"), "quarterly figures");

    r = hide({"add", "--kind", "hide", "--label", "Work", "--passcode-stdin", docs + "/report.pdf"},
             "7777\n");
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    // report.pdf is hidden already, so this add fails with exit 1, yet diary.txt is still
    // encrypted where it lies.
    r = hide(
        {"add", "--kind", "encrypt", "--passcode-stdin", docs + "/diary.txt", docs + "/report.pdf"},
        "7777\n");
    EXPECT_EQ(r.exitCode, 1);  // report.pdf is hidden already
    EXPECT_NE(r.errorOutput.find("The file is already hidden or encrypted."), std::string::npos)
        << r.errorOutput;
    EXPECT_FALSE(test::exists(docs + "/report.pdf"));
    EXPECT_NE(read(docs + "/diary.txt"), "dear diary");

    auto j = list();
    ASSERT_EQ(j["records"].size(), 2u);
    // Hidden records get ids that start with h and encrypted ones ids that start with e, each
    // numbered from 0; the labels of hidden files are listed under Hide.
    EXPECT_EQ(j["records"][0]["id"], "h0");
    EXPECT_EQ(j["records"][0]["label"], "Work");
    EXPECT_EQ(j["records"][0]["originalPath"], docs + "/report.pdf");
    EXPECT_EQ(j["records"][1]["id"], "e0");
    EXPECT_EQ(j["labels"]["Hide"], nlohmann::json::array({"Work"}));

    // A wrong passcode opens nothing and says so.
    r = hide({"list", "--passcode-stdin"}, "1234\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errorOutput.find("wrong passcode"), std::string::npos);
    EXPECT_EQ(r.output.find("report"), std::string::npos);
    r = hide({"restore", "--all", "--passcode-stdin"}, "1234\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(test::exists(docs + "/report.pdf"));

    // Unknown IDs stop the command before anything is restored.
    r = hide({"restore", "h0", "h9", "--passcode-stdin"}, "7777\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(test::exists(docs + "/report.pdf"));
    EXPECT_EQ(hide({"restore", "x1", "--passcode-stdin"}, "7777\n").exitCode, 2);
    EXPECT_EQ(hide({"restore", "--passcode-stdin"}, "7777\n").exitCode, 2);

    // A new file now sits at the original path, so restoring h0 writes report 0.pdf and leaves the
    // new report untouched.
    test::writeText(docs + "/report.pdf", "a new report");
    r = hide({"restore", "h0", "--passcode-stdin"}, "7777\n");
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_EQ(read(docs + "/report 0.pdf"), "quarterly figures");
    EXPECT_EQ(read(docs + "/report.pdf"), "a new report");

    r = hide({"restore", "--all", "--passcode-stdin"}, "7777\n");
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_EQ(read(docs + "/diary.txt"), "dear diary");
    // With every record restored, the list is empty and the temporary plist in the support folder
    // is gone.
    EXPECT_TRUE(list()["records"].empty());
    EXPECT_FALSE(test::exists(support + "/tempHide.plist"));
}

TEST_F(HideCli, ThePasscodeIsNeverPrintedOrStoredInTheClear) {
    // A passcode unlike any path or content here, so finding it anywhere means it was written out.
    const std::string secret = "s3cr3t-passcode";
    ASSERT_EQ(hide({"passcode", "set", "--passcode-stdin"}, secret + "\n").exitCode, 0);
    test::writeText(docs + "/a.txt", "a");
    std::string all;
    // The order matters: the file is added first and restored last, and each step's output and
    // errors are joined into all.
    for (auto args : {std::vector<std::string>{"add", "--passcode-stdin", docs + "/a.txt"},
                      std::vector<std::string>{"list", "--passcode-stdin"},
                      std::vector<std::string>{"list", "--json", "--passcode-stdin"},
                      std::vector<std::string>{"restore", "--all", "--passcode-stdin"}}) {
        auto r = hide(args, secret + "\n");
        EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
        all += r.output + r.errorOutput;
    }
    EXPECT_EQ(all.find(secret), std::string::npos);
    auto prefs =
        platform::readWholeFile(home + "/Library/Preferences/com.clarimond.Clarimond.plist");
    // The preferences file may not exist, and it is searched only when it does.
    if (prefs) {
        EXPECT_EQ(prefs->find(secret), std::string::npos);
    }
    EXPECT_EQ(read(support + "/hide").find(secret), std::string::npos);
}

TEST_F(HideCli, ConcurrentAddsWaitForEachOtherAndLoseNoRecord) {
    ASSERT_EQ(hide({"passcode", "set", "--passcode-stdin"}, "7777\n").exitCode, 0);
    // Two batches of 15 distinct files, each batch added by one command.
    std::vector<std::string> batches[2];
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 15; ++i) {
            std::string path =
                docs + "/batch" + std::to_string(b) + "-" + std::to_string(i) + ".txt";
            test::writeText(path, "content of " + path);
            batches[b].push_back(path);
        }
    platform::CommandResult results[2];
    std::thread runs[2];
    for (int b = 0; b < 2; ++b)
        runs[b] = std::thread([&, b] {
            std::vector<std::string> args = {"add", "--passcode-stdin"};
            args.insert(args.end(), batches[b].begin(), batches[b].end());
            results[b] = hide(args, "7777\n");
        });
    for (auto& t : runs) t.join();
    for (const auto& r : results) EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    auto j = list();
    // 30 records and no orphans: neither add overwrote the records of the other.
    EXPECT_EQ(j["records"].size(), 30u);
    EXPECT_TRUE(j["orphans"].empty()) << j["orphans"].dump();
    ASSERT_EQ(hide({"restore", "--all", "--passcode-stdin"}, "7777\n").exitCode, 0);
    // Every file comes back with its own content.
    for (const auto& batch : batches)
        for (const auto& path : batch) EXPECT_EQ(read(path), "content of " + path);
}

TEST_F(HideCli, OrphansAreListedAndRecoveredIntoAFolder) {
    ASSERT_EQ(hide({"passcode", "set", "--passcode-stdin"}, "7777\n").exitCode, 0);
    // What a hide stopped between writing its copy and saving its record leaves behind.
    auto copy = platform::RNCryptor::encrypt("orphaned bytes", "7777");
    // Written straight into the support folder with no record: one copy under the store's
    // passcode, and one under another passcode.
    test::writeText(support + "/123456", *copy);
    test::writeText(support + "/999", *platform::RNCryptor::encrypt("foreign", "other"));
    auto j = list();
    EXPECT_EQ(j["orphans"], nlohmann::json::array({support + "/123456", support + "/999"}));
    // The text listing names the orphan and points to hide recover.
    auto r = hide({"list", "--passcode-stdin"}, "7777\n");
    EXPECT_NE(r.output.find("hide recover"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(support + "/123456"), std::string::npos) << r.output;

    std::string out = tmp.path() + "/rescued";
    // Exit 1 because 999 does not open with 7777; 123456 is decrypted into the output folder under
    // its own name and leaves the store, while 999 stays and is named in the errors.
    r = hide({"recover", out, "--passcode-stdin"}, "7777\n");
    EXPECT_EQ(r.exitCode, 1);  // one of them does not open with the passcode
    EXPECT_EQ(read(out + "/123456"), "orphaned bytes");
    EXPECT_FALSE(test::exists(support + "/123456"));
    EXPECT_TRUE(test::exists(support + "/999"));
    EXPECT_NE(r.errorOutput.find(support + "/999"), std::string::npos) << r.errorOutput;
    EXPECT_EQ(list()["orphans"], nlohmann::json::array({support + "/999"}));
    // With the foreign copy removed, a second recover finds nothing and succeeds.
    ASSERT_EQ(platform::removeItem(support + "/999"), "");
    r = hide({"recover", out, "--passcode-stdin"}, "7777\n");
    EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_NE(r.output.find("No encrypted copies without a record."), std::string::npos);
}

}  // namespace

// A restored file is the file that was protected: its bytes, mode, modification and access
// times, whether it was hidden (moved into the store) or encrypted where it lay.
TEST_F(HideCli, RestoreKeepsTimesAndMode) {
    ASSERT_EQ(hide({"passcode", "set", "--passcode-stdin"}, "7777\n").exitCode, 0);
    struct Case {
        const char* kind;
        const char* name;
        mode_t mode;
    };
    // One file for each kind, each with its own mode.
    const Case cases[] = {{"hide", "ledger.txt", 0600}, {"encrypt", "plan.txt", 0640}};
    // Times with nanoseconds, far from now, so that a rewrite cannot match them by chance.
    const timespec accessed = {1500000000, 123456789}, modified = {1400000000, 987654321};
    for (const auto& c : cases) {
        const std::string path = docs + "/" + c.name;
        test::writeText(path, std::string("contents of ") + c.name);
        // The mode and the times are set after the bytes are written, since writing would move the
        // times.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const timespec times[2] = {accessed, modified};
        // utimensat takes the access time first and the modification time second, and with flag 0
        // it follows a link at the path.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        auto r = hide({"add", "--kind", c.kind, "--passcode-stdin", path}, "7777\n");
        ASSERT_EQ(r.exitCode, 0) << c.kind << r.errorOutput;
    }
    auto r = hide({"restore", "--all", "--passcode-stdin"}, "7777\n");
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    for (const auto& c : cases) {
        const std::string path = docs + "/" + c.name;
        // The times before the bytes: reading may move the access time.
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << c.kind;
        // The mask 07777 keeps the permission, set-id and sticky bits and drops the file-type bits
        // from st_mode.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.kind;
        EXPECT_EQ(st.st_mtim.tv_sec, modified.tv_sec) << c.kind;
        EXPECT_EQ(st.st_mtim.tv_nsec, modified.tv_nsec) << c.kind;
        EXPECT_EQ(st.st_atim.tv_sec, accessed.tv_sec) << c.kind;
        EXPECT_EQ(st.st_atim.tv_nsec, accessed.tv_nsec) << c.kind;
        EXPECT_EQ(read(path), std::string("contents of ") + c.name) << c.kind;
    }
}
