#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs/OutsidePath.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::test;
using Status = platform::ConfinedPath::Status;

namespace {

// A copied machine below root, with a link that leads out of it and one that stays inside,
// and a file beside it on the machine the program runs on.
class OutsidePath : public ::testing::Test {
  protected:
    OutsidePath() {
        makeFile(machine / "Users/alice/Downloads/a.pdf", 10);
        makeFile(host / "victim.txt", 10);
        makeLink(host.path(), machine / "Users/alice/Downloads/escape");
        makeLink(machine / "Users/alice/Downloads", machine / "Users/alice/dl");
        makeLink("/etc/passwd", machine / "Users/alice/Downloads/last-link");
        root = std::filesystem::canonical(machine.path()).string();
        home = root + "/Users/alice";
    }
    TempDir machine, host;
    std::string root, home;
};

TEST_F(OutsidePath, PathsFromTheStoresStayInTheScannedTree) {
    const std::string downloads = "/Users/alice/Downloads";
    struct Case {
        std::string text;
        Status status;
        std::string path;  // below root, when inside
    } cases[] = {
        {downloads + "/a.pdf", Status::Inside, downloads + "/a.pdf"},
        {"~/Downloads/a.pdf", Status::Inside, downloads + "/a.pdf"},
        {"//Users/./alice//Downloads/a.pdf", Status::Inside, downloads + "/a.pdf"},
        // A link among the folders is resolved; one that stays inside is fine.
        {"/Users/alice/dl/a.pdf", Status::Inside, downloads + "/a.pdf"},
        // The last component is never followed: the link itself is the item.
        {downloads + "/last-link", Status::Inside, downloads + "/last-link"},
        {downloads + "/escape/victim.txt", Status::Outside, ""},
        {"/Users/alice/../../../../../../etc/passwd", Status::Outside, ""},
        {"~/../bob/secret", Status::Outside, ""},
        {"Downloads/a.pdf", Status::Outside, ""},
        {"", Status::Outside, ""},
        // Nothing of the copied machine is there, or the text names its top.
        {"/nowhere/a.pdf", Status::Missing, ""},
        {"/", Status::Missing, ""},
    };
    for (const auto& c : cases) {
        auto got = platform::confineOutsidePath(c.text, root, home);
        EXPECT_EQ(got.status, c.status) << c.text;
        if (c.status == Status::Inside) {
            EXPECT_EQ(got.path, root + c.path) << c.text;
        }
    }
    // The host's own file, named by its real path, is taken inside the copy, where it is not.
    auto real = std::filesystem::canonical(host / "victim.txt").string();
    EXPECT_NE(platform::confineOutsidePath(real, root, home).path, real);
}

TEST_F(OutsidePath, TheWholeMachineTakesPathsAsTheyAre) {
    auto real = std::filesystem::canonical(host / "victim.txt").string();
    for (const std::string& top : {std::string(), std::string("/")}) {
        auto got = platform::confineOutsidePath(real, top, home);
        EXPECT_EQ(got.status, Status::Inside);
        EXPECT_EQ(got.path, real);
        EXPECT_EQ(platform::confineOutsidePath(real + "/../x", top, home).status, Status::Outside);
    }
    // "~" with no home folder to serve names nothing that may be used.
    EXPECT_EQ(platform::confineOutsidePath("~/a", "", "").status, Status::Outside);
}

}  // namespace
