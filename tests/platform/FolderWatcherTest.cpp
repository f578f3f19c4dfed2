// The folder watch over real folders, and the AppImage recognition the Trash watcher uses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/formats/AppImage.h"
#include "platform/fs/FolderWatcher.h"
#include "platform/run/Dispatch.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::platform;
using namespace clarimond::test;

namespace {

// Collects every batch the watcher hands over, in arrival order. It is declared before the watcher
// in each test, so it outlives the handler that captures this.
struct Recorder {
    std::vector<FolderEvent> events;
    FolderWatcher::Handler handler() {
        return [this](const std::vector<FolderEvent>& batch) {
            events.insert(events.end(), batch.begin(), batch.end());
        };
    }
    // Any event for the path that carries any of the given flag bits counts, so ~0u matches every
    // kind.
    bool sawPath(const std::string& path, uint32_t flag) const {
        for (const auto& e : events)
            if (e.path == path && (e.flags & flag)) return true;
        return false;
    }
    // Drives the main queue for up to five seconds, rechecking after each run; false means the
    // event never came.
    bool waitFor(const std::string& path, uint32_t flag) {
        return MainQueue::shared().runUntil([&] { return sawPath(path, flag); },
                                            std::chrono::seconds(5));
    }
};

TEST(FolderWatcher, ReportsTheFoldersOwnEntriesOnly) {
    TempDir tmp;
    makeDir(tmp / "Trash");
    makeDir(tmp / "outside/Foo.app/Contents");
    Recorder rec;
    FolderWatcher watcher(tmp / "Trash", rec.handler());
    ASSERT_TRUE(watcher.start()) << watcher.error();
    // The folder exists from the start, so it is watched at once.
    EXPECT_TRUE(watcher.watchingFolder());

    // A folder renamed in from outside is reported by its top entry, marked as a folder.
    std::filesystem::rename(tmp / "outside/Foo.app", tmp / "Trash/Foo.app");
    ASSERT_TRUE(rec.waitFor(tmp / "Trash/Foo.app", FolderEvent::movedIn));
    EXPECT_TRUE(rec.sawPath(tmp / "Trash/Foo.app", FolderEvent::isFolder));

    // Only entries directly in the watched folder are reported, so a file made inside Foo.app
    // gives no event; the wait for note.txt, written afterwards, gives such an event time to
    // arrive.
    writeText(tmp / "Trash/Foo.app/Contents/Info.plist", "x");  // deeper: not reported
    writeText(tmp / "Trash/note.txt", "x");
    ASSERT_TRUE(rec.waitFor(tmp / "Trash/note.txt", FolderEvent::created));
    EXPECT_FALSE(rec.sawPath(tmp / "Trash/Foo.app/Contents/Info.plist", ~0u));

    // Renaming out and deleting are reported separately, as movedOut and removed.
    std::filesystem::rename(tmp / "Trash/Foo.app", tmp / "outside/Foo.app");
    ASSERT_TRUE(rec.waitFor(tmp / "Trash/Foo.app", FolderEvent::movedOut));
    std::remove((tmp / "Trash/note.txt").c_str());
    ASSERT_TRUE(rec.waitFor(tmp / "Trash/note.txt", FolderEvent::removed));

    watcher.stop();
    rec.events.clear();
    writeText(tmp / "Trash/late.txt", "x");
    // Runs the main queue for 200 ms so that any delivery still queued would land; after stop,
    // nothing may arrive.
    MainQueue::shared().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(rec.events.empty());
}

TEST(FolderWatcher, WaitsForAMissingFolderAndAnnouncesWhatItHolds) {
    TempDir tmp;
    Recorder rec;
    FolderWatcher watcher(tmp / "home/.local/share/Trash/files", rec.handler());
    ASSERT_TRUE(watcher.start()) << watcher.error();
    // start succeeds on a missing folder, but the watcher only waits for the folder to appear.
    EXPECT_FALSE(watcher.watchingFolder());

    // The folder appears with an application already in it (made elsewhere, renamed in place).
    makeDir(tmp / "staging/files/Tool.app");
    makeDir(tmp / "home/.local/share/Trash");
    // The folder arrives whole by rename, so Tool.app was made before there was anything to watch.
    // The watcher must list what the folder holds and report it as created.
    std::filesystem::rename(tmp / "staging/files", tmp / "home/.local/share/Trash/files");
    ASSERT_TRUE(rec.waitFor(tmp / "home/.local/share/Trash/files/Tool.app", FolderEvent::created));
    EXPECT_TRUE(watcher.watchingFolder());

    writeText(tmp / "home/.local/share/Trash/files/after.txt", "x");
    ASSERT_TRUE(rec.waitFor(tmp / "home/.local/share/Trash/files/after.txt", FolderEvent::created));

    // Removed and made again (some file managers empty the Trash so): still watched.
    std::filesystem::remove_all(tmp / "home/.local/share/Trash/files");
    // The results of these waits are not checked; the final event for again.txt is what shows the
    // new folder is watched.
    MainQueue::shared().runUntil([&] { return !watcher.watchingFolder(); },
                                 std::chrono::seconds(5));
    makeDir(tmp / "home/.local/share/Trash/files");
    MainQueue::shared().runUntil([&] { return watcher.watchingFolder(); }, std::chrono::seconds(5));
    writeText(tmp / "home/.local/share/Trash/files/again.txt", "x");
    EXPECT_TRUE(rec.waitFor(tmp / "home/.local/share/Trash/files/again.txt", FolderEvent::created));
}

TEST(AppImage, KnownByItsMarkOrItsName) {
    TempDir tmp;
    auto elf = [&](const std::string& name, char type) {
        // The length of 10 is given explicitly because the header holds a zero byte, which would
        // otherwise end the string. "AI" follows the ELF start, the type byte sits at offset 10,
        // and 64 zero bytes of padding follow.
        std::string head(
            "\x7F"
            "ELF\x02\x01\x01\x00"
            "AI",
            10);
        head += type;
        head += std::string(64, '\0');
        return writeText(tmp / name, head);
    };
    // Type bytes 1 and 2 are accepted; 0 and 3 are not.
    EXPECT_TRUE(isAppImage(elf("editor", '\x02')));
    EXPECT_TRUE(isAppImage(elf("old-editor", '\x01')));
    EXPECT_FALSE(isAppImage(elf("plain-elf", '\x00')));  // an ordinary executable
    EXPECT_FALSE(isAppImage(elf("other-type", '\x03')));
    // A name ending in .AppImage, matched without regard to case, is enough even when the contents
    // are not ELF or are empty.
    EXPECT_TRUE(isAppImage(writeText(tmp / "Tool-x86_64.AppImage", "not even ELF")));
    EXPECT_TRUE(isAppImage(writeText(tmp / "tool.appimage", "")));
    // A file too short to hold the mark is refused.
    EXPECT_FALSE(isAppImage(writeText(tmp / "short",
                                      "\x7F"
                                      "ELF")));
    makeDir(tmp / "Folder.AppImage");
    EXPECT_FALSE(isAppImage(tmp / "Folder.AppImage"));  // a folder is no AppImage
    ASSERT_EQ(::mkfifo((tmp / "pipe.AppImage").c_str(), 0600), 0);
    EXPECT_FALSE(isAppImage(tmp / "pipe.AppImage"));  // and reading it does not hang
    EXPECT_FALSE(isAppImage(tmp / "missing"));
    // The suffix alone is not an AppImage name.
    EXPECT_TRUE(hasAppImageName("x.AppImage"));
    EXPECT_FALSE(hasAppImageName(".AppImage"));
}

}  // namespace
