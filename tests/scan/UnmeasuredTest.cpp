// A stop between listing a location and sizing its folders leaves those folders out of the
// totals and marks them unmeasured, instead of counting them as empty.
#include <gtest/gtest.h>

#include "scan/FolderServices.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

TEST(Unmeasured, FoldersLeftUnsizedByAStopAreMarkedNotCounted) {
    test::TempDir t;
    test::makeFile(t / "loc/big/a", 1000);
    test::makeFile(t / "loc/other/b", 2000);
    test::makeFile(t / "loc/file", 30);
    auto stop = platform::StopToken::make();
    int seen = 0;
    std::vector<DetailInfoPtr> details;
    Folder totals = FolderServices::walk(
        platform::FileURL::fromPath(t / "loc", true), TickState::ticked, 7, stop,
        [&](const platform::ResourceValues&, platform::DirectoryEnumerator*) {
            // The stop comes as the last item is listed, before any folder is sized.
            if (++seen == 3) stop.requestStop();
            return true;
        },
        [&](FolderServices::Found f) { details.push_back(f.detail); }, {});
    EXPECT_EQ(totals.folderNumber, 0);
    EXPECT_EQ(totals.folderSize, 0);
    EXPECT_EQ(totals.fileNumber, 1);
    EXPECT_EQ(totals.fileSize, 30);
    ASSERT_EQ(details.size(), 3u);
    int unmeasured = 0;
    for (const auto& d : details) {
        if (d->measured) continue;
        ++unmeasured;
        EXPECT_EQ(d->size, 0);
        EXPECT_EQ(d->state,
                  TickState::unticked);  // never removed without the user ticking it knowingly
    }
    EXPECT_EQ(unmeasured, 2);
}

}  // namespace
}  // namespace clarimond
