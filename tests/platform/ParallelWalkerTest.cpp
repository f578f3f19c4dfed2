/*
 * Tests walkTree, the threaded tree walk, against a serial DirectoryEnumerator pass over the same
 * tree, with 1 to 8 worker threads. Reports arrive through a callback that each test guards with a
 * mutex, because several workers may report at once. The tests also cover hidden-item skipping and
 * folder pruning, links that are never followed, several and missing roots, a stop token, folder
 * numbers that rebuild every path, and a 2000-level tree walked under a 32-descriptor limit in a
 * child process. FolderReader is then checked to read byte ranges by name and refuse items swapped
 * for links, FIFOs or folders.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/fs/FileSystem.h"
#include "platform/fs/ParallelWalker.h"
#include "support/TempDir.h"

using namespace clarimond::platform;
using namespace clarimond::test;

namespace {

// Shared by all workers of one walk: every insert happens under mutex, and both maps are keyed by
// the path below the root.
struct Seen {
    std::mutex mutex;
    std::map<std::string, int> levels;  // path below the root -> level
    std::map<std::string, ResourceValues> values;
};

// Strips the root and the slash after it, so "/tmp/x/a0/b0" under root "/tmp/x" is stored as
// "a0/b0". Because emplace returns false for an existing key, any entry reported twice fails the
// test.
WalkSummary walkInto(Seen& seen, const std::string& root, WalkOptions options = {}) {
    return walkTree({root}, options, [&](const WalkEntry& e) {
        std::lock_guard lock(seen.mutex);
        std::string rel = e.values.path.substr(root.size() + 1);
        EXPECT_TRUE(seen.levels.emplace(rel, e.level).second) << "reported twice: " << rel;
        seen.values.emplace(rel, e.values);
    });
}

// A tree wide and deep enough to spread over workers: 20 folders of 30 files, 3 levels, with
// hidden items, a package, empty folders and links.
void makeWideTree(const TempDir& t) {
    // 5 × 4 = 20 folders, each holding 30 files sized 0 to 29 plus a hidden ".hid".
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 4; ++b) {
            std::string dir = t / ("a" + std::to_string(a) + "/b" + std::to_string(b));
            for (int f = 0; f < 30; ++f) makeFile(dir + "/f" + std::to_string(f), f);
            makeFile(dir + "/.hid", 1);
        }
    makeDir(t / "empty/also-empty");
    makeFile(t / ".hidden-dir/x", 3);
    // App.app is the package the pruning test drops through isPackage.
    makeFile(t / "App.app/Contents/bin", 9);
    // a1/to-a0 links to a0 and must be reported as a link, never entered.
    makeLink(t / "a0", t / "a1/to-a0");
}

}  // namespace

TEST(ParallelWalker, ReportsTheSameEntriesAsASerialWalk) {
    TempDir t;
    makeWideTree(t);
    std::map<std::string, int> serial;
    std::map<std::string, ResourceValues> serialValues;
    // The serial walk is the reference: the same relative paths, levels and values must come from
    // every thread count.
    DirectoryEnumerator e(t.path(), 0);
    while (const ResourceValues* v = e.next()) {
        serial[v->path.substr(t.path().size() + 1)] = e.level();
        serialValues[v->path.substr(t.path().size() + 1)] = *v;
    }
    // Entries must match the serial walk whatever the number of workers, including 1.
    for (unsigned threads : {1u, 2u, 8u}) {
        Seen seen;
        WalkOptions options;
        options.threads = threads;
        WalkSummary s = walkInto(seen, t.path(), options);
        EXPECT_EQ(seen.levels, serial) << threads << " threads";
        EXPECT_EQ(s.entries, serial.size());
        EXPECT_FALSE(s.stopped);
        EXPECT_TRUE(s.errors.empty());
        for (const auto& [rel, v] : seen.values) {
            const ResourceValues& w = serialValues[rel];
            EXPECT_EQ(v.name, w.name);
            EXPECT_EQ(v.fileSize, w.fileSize) << rel;
            EXPECT_EQ(v.inode, w.inode) << rel;
            EXPECT_EQ(v.isDirectory, w.isDirectory) << rel;
            EXPECT_EQ(v.isSymbolicLink, w.isSymbolicLink) << rel;
        }
    }
}

TEST(ParallelWalker, SkipsHiddenAndPrunesFolders) {
    TempDir t;
    makeWideTree(t);
    Seen seen;
    WalkOptions options;
    options.skipHidden = true;
    // Pruning keeps the folder itself in the report but skips everything below it.
    options.pruneFolder = [](const WalkEntry& e) {
        return e.values.name == "a2" || e.values.isPackage;
    };
    WalkSummary s = walkInto(seen, t.path(), options);
    EXPECT_TRUE(s.errors.empty());
    EXPECT_EQ(seen.levels.count("a2"), 1u);  // a pruned folder is still reported
    EXPECT_EQ(seen.levels.count("App.app"), 1u);
    for (const auto& [rel, level] : seen.levels) {
        // With skipHidden, no component anywhere may start with a dot, whether at the top or
        // deeper down.
        EXPECT_EQ(rel.find("/."), std::string::npos) << rel;
        EXPECT_NE(rel[0], '.') << rel;
        // rfind(prefix, 0) returns 0 only when rel begins with prefix, so nothing under a2 or
        // App.app may appear.
        EXPECT_NE(rel.rfind("a2/", 0), 0u) << rel;
        EXPECT_NE(rel.rfind("App.app/", 0), 0u) << rel;
    }
    // Children of the root are level 1, so a0 is 1, b0 is 2 and f3 is 3.
    EXPECT_EQ(seen.levels.at("a0/b0/f3"), 3);
}

TEST(ParallelWalker, NeverFollowsSymbolicLinks) {
    TempDir t;
    makeFile(t / "outside/secret", 5);
    makeFile(t / "root/file", 1);
    makeLink(t / "outside", t / "root/to-outside");
    // Following this link would loop forever, and following to-outside would expose the secret
    // file.
    makeLink(t / "root", t / "root/sub/loop");                  // a loop back to the root
    makeLink(t / "outside/secret", t / "root/to-secret");       // a link to a file
    makeLink(t / "root/dangling-target", t / "root/dangling");  // a broken link
    Seen seen;
    WalkSummary s = walkInto(seen, t / "root");
    EXPECT_TRUE(s.errors.empty());
    std::set<std::string> names;
    for (const auto& [rel, v] : seen.values) {
        names.insert(rel);
        // Only file and sub are real items; every other reported name must be the link itself.
        if (rel != "file" && rel != "sub") {
            EXPECT_TRUE(v.isSymbolicLink) << rel;
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"file", "sub", "sub/loop", "to-outside", "to-secret",
                                            "dangling"}));

    // A root that is itself a link is reported as the link, not entered.
    std::vector<std::string> paths;
    std::mutex m;
    // A root that is itself a link is reported once, at level 0, and nothing behind it is read.
    WalkSummary r = walkTree({t / "root/to-outside"}, {}, [&](const WalkEntry& e) {
        std::lock_guard lock(m);
        paths.push_back(e.values.path);
        EXPECT_EQ(e.level, 0);
        EXPECT_TRUE(e.values.isSymbolicLink);
    });
    EXPECT_EQ(paths, std::vector<std::string>{t / "root/to-outside"});
    EXPECT_EQ(r.entries, 1u);
}

TEST(ParallelWalker, SeveralRootsAndAMissingOne) {
    TempDir t;
    makeFile(t / "one/a", 1);
    makeFile(t / "two/b", 1);
    makeFile(t / "lone", 2);
    std::mutex m;
    std::map<std::string, size_t> roots;
    WalkSummary s =
        walkTree({t / "one/", t / "two", t / "lone", t / "absent"}, {}, [&](const WalkEntry& e) {
            std::lock_guard lock(m);
            roots[e.values.path] = e.rootIndex;
        });
    // rootIndex is the root's position in the list, and a file given as a root ("lone") is
    // reported as itself.
    EXPECT_EQ(roots,
              (std::map<std::string, size_t>{{t / "one/a", 0}, {t / "two/b", 1}, {t / "lone", 2}}));
    // The missing root yields exactly one NotFound error while the other roots are still walked.
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0].code, ErrorCode::NotFound);
    EXPECT_EQ(s.errors[0].path, t / "absent");
}

TEST(ParallelWalker, NothingIsReportedAfterTheStop) {
    TempDir t;
    // 40 folders of 50 files give 2040 entries, far more than the 300 at which the stop is
    // requested.
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 50; ++f)
            makeFile(t / ("d" + std::to_string(d) + "/f" + std::to_string(f)), 0);
    const uint64_t stopAt = 300;
    for (unsigned threads : {1u, 4u}) {
        WalkOptions options;
        options.threads = threads;
        options.stop = StopToken::make();
        std::atomic<uint64_t> count{0}, late{0};
        WalkSummary s = walkTree({t.path()}, options, [&](const WalkEntry&) {
            // late counts reports that began after the stop had already been requested.
            if (options.stop.stopRequested()) ++late;
            if (++count == stopAt) options.stop.requestStop();
        });
        EXPECT_TRUE(s.stopped);
        EXPECT_EQ(s.entries, count.load());
        // With one worker the stop takes effect before the next report, so exactly 300 arrive and
        // none of them late.
        if (threads == 1) {
            EXPECT_EQ(count.load(), stopAt);
            EXPECT_EQ(late.load(), 0u);
        } else {
            // Only reports that had already begun on other workers may finish.
            EXPECT_LE(count.load(), stopAt + threads - 1);
            EXPECT_LE(late.load(), threads - 1);
        }
    }
    // A stop set before the walk reports nothing.
    WalkOptions options;
    options.stop = StopToken::make();
    options.stop.requestStop();
    // Any report at all fails the test.
    WalkSummary s = walkTree({t.path()}, options, [](const WalkEntry&) { ADD_FAILURE(); });
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.entries, 0u);
}

// 2000 nested folders walked with only a handful of descriptors allowed: a walker that kept
// one descriptor per level would fail.
TEST(ParallelWalkerDeathTest, DeepTreeWithFewDescriptors) {
    // The threadsafe style re-executes the test binary for the child, which matters because the
    // walk starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir t;
    const int depth = 2000;
    // The chain is built with mkdirat and openat relative to a descriptor, so no long path is ever
    // passed, and at most two descriptors are held at a time.
    int fd = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
    }
    int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(fd);

    const std::string root = t.path();
    auto walkWithFewDescriptors = [&] {
        // The 32-descriptor limit applies only inside the child; a failed setrlimit exits with 3
        // so that it differs from a failed walk, which exits with 1.
        rlimit lim{32, 32};
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) std::_Exit(3);
        WalkOptions options;
        options.threads = 4;
        std::atomic<int> deepest{0}, files{0};
        WalkSummary s = walkTree({root}, options, [&](const WalkEntry& e) {
            if (e.values.isRegularFile) {
                ++files;
                deepest = e.level;
            }
        });
        // 2000 folders plus the one file make 2001 entries, and because the first folder is level
        // 1, the file sits at level 2001.
        bool ok = s.errors.empty() && s.entries == static_cast<uint64_t>(depth) + 1 && files == 1 &&
                  deepest == depth + 1;
        if (!ok)
            for (const auto& err : s.errors) fprintf(stderr, "%s\n", err.message().c_str());
        // std::_Exit ends the child at once, without destructors or atexit handlers, so the exit
        // code alone carries the result.
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(walkWithFewDescriptors(), ::testing::ExitedWithCode(0), "");
}

// Every entry names its folder by a number the folder itself was reported with, so the whole
// path can be rebuilt from (folder, name) pairs alone.
TEST(ParallelWalker, FolderNumbersRebuildEveryPath) {
    // Roots take the numbers 0 and 1, directories get ids from 2 upward, non-directories have id
    // 0, and each entry's folder is the id of the folder it sits in, or its root's number.
    TempDir t, other;
    makeWideTree(t);
    const std::string lone = other / "lone";
    makeFile(lone, 4);
    std::mutex mutex;
    std::map<uint32_t, std::pair<uint32_t, std::string>> folders;         // id -> (parent, name)
    std::vector<std::tuple<uint32_t, std::string, std::string>> entries;  // folder, name, path
    walkTree({t.path(), lone}, {}, [&](const WalkEntry& e) {
        std::lock_guard lock(mutex);
        entries.emplace_back(e.folder, e.values.name, e.values.path);
        if (e.values.isDirectory) {
            EXPECT_GE(e.id, 2u) << "numbers below the root count are the roots'";
            EXPECT_TRUE(folders.emplace(e.id, std::make_pair(e.folder, e.values.name)).second);
        } else {
            EXPECT_EQ(e.id, 0u);
        }
        EXPECT_EQ(e.folder == 1, e.values.path == lone) << e.values.path;
    });
    // Climbs parent links until a root number is reached. For a0/b0/f3, the folder id of b0 gives
    // "b0", its parent a0 gives "a0", and then root 0 prefixes t's path.
    auto rebuild = [&](uint32_t folder, const std::string& name) {
        std::string path = name;
        while (folder >= 2) {
            auto& [parent, own] = folders.at(folder);
            path = own + "/" + path;
            folder = parent;
        }
        return folder == 0 ? t.path() + "/" + path : path;
    };
    for (const auto& [folder, name, path] : entries) {
        // lone is a root itself and lies outside t, so it has no chain to rebuild.
        if (path == lone) continue;
        EXPECT_EQ(rebuild(folder, name), path);
    }
}

// The reader opens files by name inside a folder it opened once: an item swapped for a link,
// a FIFO or a folder since the walk is refused without blocking, and a folder on the way
// swapped for a link is not followed.
TEST(FolderReader, ReadsRangesAndRefusesWhatWasSwappedIn) {
    TempDir t;
    writeText(t / "in/dir/data", "0123456789abcdef");
    writeText(t / "outside/secret", "secret");
    makeLink(t / "outside/secret", t / "in/dir/link");
    ASSERT_EQ(::mkfifo((t / "in/dir/fifo").c_str(), 0600), 0);
    makeDir(t / "in/dir/sub");
    // The reader opens "dir" inside "in" once; error() is 0 on success and an errno value
    // otherwise.
    FolderReader reader(t / "in", "dir");
    ASSERT_EQ(reader.error(), 0);
    // Returns the error code with the bytes delivered, and checks that the reported byte count
    // matches them.
    auto read = [&](const std::string& name, std::vector<FolderReader::Range> ranges) {
        std::string got;
        uint64_t bytes = 0;
        int err = reader.read(
            name, ranges.data(), ranges.size(),
            [&](const unsigned char* d, size_t n) {
                got.append(reinterpret_cast<const char*>(d), n);
            },
            {}, bytes);
        EXPECT_EQ(bytes, got.size());
        return std::make_pair(err, got);
    };
    // Ranges 0..4 and 12..16 of "0123456789abcdef" give "0123" and "cdef"; a range with the third
    // field set reads the whole file, as the next check shows.
    EXPECT_EQ(read("data", {{0, 4, false}, {12, 4, false}}),
              std::make_pair(0, std::string("0123cdef")));
    EXPECT_EQ(read("data", {{0, 0, true}}), std::make_pair(0, std::string("0123456789abcdef")));
    // The link inside the opened folder is refused with ELOOP instead of being read through.
    EXPECT_EQ(read("link", {{0, 0, true}}).first, ELOOP);
    EXPECT_NE(read("fifo", {{0, 0, true}}).first, 0);  // nobody writes, and no wait
    EXPECT_NE(read("sub", {{0, 0, true}}).first, 0);
    EXPECT_EQ(read("gone", {{0, 0, true}}).first, ENOENT);

    // The folder itself swapped for a link to another one.
    ASSERT_EQ(::rename((t / "in/dir").c_str(), (t / "in/old").c_str()), 0);
    makeLink(t / "outside", t / "in/dir");
    // "dir" is now a link to "outside", so opening it fails and no byte of secret may be
    // delivered.
    FolderReader swapped(t / "in", "dir");
    EXPECT_NE(swapped.error(), 0);
    uint64_t bytes = 0;
    FolderReader::Range all{0, 0, true};
    EXPECT_NE(swapped.read(
                  "secret", &all, 1, [](const unsigned char*, size_t) {}, {}, bytes),
              0);
    EXPECT_EQ(bytes, 0u);
}
