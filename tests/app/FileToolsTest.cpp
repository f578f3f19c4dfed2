#include <gtest/gtest.h>

#include "app/FileTools.h"
#include "support/TempDir.h"

using namespace clarimond;
using test::makeFile;
using test::makeLink;

// What a shred overwrites: regular files only, hidden ones included, never what a link points
// at; a file alone is itself; an item that is not there is nothing.
TEST(ShredMeasure, CountsTheRegularFilesTheShredderOverwrites) {
    test::TempDir tmp;
    makeFile(tmp / "outside/big", 1000);
    makeFile(tmp / "d/a", 10);
    makeFile(tmp / "d/.hidden", 20);
    makeFile(tmp / "d/sub/b", 30);
    makeLink(tmp / "outside/big", tmp / "d/link");
    makeLink(tmp / "outside", tmp / "d/folderLink");

    auto folder = app::measureShred(tmp / "d");
    EXPECT_EQ(folder.count(), 3);
    EXPECT_EQ(folder.bytes, 60);
    for (const auto& [path, size] : folder.files)
        EXPECT_EQ(path.find("outside"), std::string::npos);

    auto file = app::measureShred(tmp / "d/sub/b");
    ASSERT_EQ(file.count(), 1);
    EXPECT_EQ(file.files[0], (std::pair<std::string, int64_t>{tmp / "d/sub/b", 30}));

    EXPECT_EQ(app::measureShred(tmp / "missing").count(), 0);
}
