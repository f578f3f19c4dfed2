// The helper as a hostile local program meets it: a client that is not one of the
// installation's programs, paths outside what the served user may clean, frames nested too
// deep, floods of length prefixes, silent and surplus connections, and a socket path bound
// again by a newer helper.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "helper/HelperProtocol.h"
#include "platform/fs/NoFollowRemove.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/system/CommandRunner.h"
#include "support/HelperReplies.h"
#include "support/HelperSession.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

using platform::PlistValue;
using test::exists;
using test::makeFile;
using test::statusOf;
using namespace std::chrono_literals;

using test::ServedHelper;

// Opens a bare Unix stream socket to the helper's path, bypassing the XPCConnection framing, so a
// test can write raw bytes that the normal client would never send. When connect fails, the
// descriptor is closed and -1 is returned.
int rawConnect(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the peer closes the connection within the time given.
bool closedByPeer(int fd, std::chrono::milliseconds within) {
    // Splits the wait into seconds and microseconds for SO_RCVTIMEO. For example, 5000ms gives {5,
    // 0} and 1500ms gives {1, 500000}.
    timeval tv{static_cast<time_t>(within.count() / 1000),
               static_cast<suseconds_t>((within.count() % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    // Anything the peer sends is read and discarded. Only an orderly close (recv returns 0) or a
    // reset counts as closed. A receive timeout fails with another errno, so it returns false.
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET;
    }
}

// One request over a fresh connection; the final reply, or nullopt when refused or lost.
std::optional<PlistValue> ask(const std::string& socket, const PlistValue& message,
                              std::string* error = nullptr) {
    // The socket's file shows up just before the helper listens on it.
    auto conn = platform::XPCConnection::create(socket);
    // A zero wait tells at once whether the connection came up. The loop retries with a fresh
    // connection every 10ms, up to 300 times (about three seconds), because the helper may not be
    // listening yet when its socket file appears.
    bool connected = conn->resume(0ms);
    for (int i = 0; i < 300 && !connected; ++i) {
        std::this_thread::sleep_for(10ms);
        conn = platform::XPCConnection::create(socket);
        connected = conn->resume(0ms);
    }
    if (!connected) return std::nullopt;
    // The reply and error handlers may run on another thread. So last and done are shared under m,
    // and the polling loop reads done only while holding the lock.
    std::mutex m;
    std::optional<PlistValue> last;
    bool done = false;
    conn->send(
        message,
        [&](const PlistValue& r) {
            std::lock_guard l(m);
            // Messages carrying neither key are ignored. Only a reply with "result" (a removal) or
            // "version" (a version request) is kept and ends the wait.
            if (r.get("result")) last = r;
            if (r.get("version")) last = r;
            done = last.has_value();
        },
        [&](const std::string& e) {
            std::lock_guard l(m);
            if (error) *error = e;
            done = true;
        });
    // Polls every 5ms for at most ten seconds. On timeout, last may still be empty, which the
    // caller sees as nullopt, just like a refusal.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        {
            std::lock_guard l(m);
            if (done) break;
        }
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(5ms);
    }
    conn->invalidate();
    std::lock_guard l(m);
    return last;
}

// Needs only the op name. The tests use it as a liveness probe after they have abused the helper.
PlistValue versionRequest() {
    PlistValue r = PlistValue::dict();
    r.set("op", "getVersionWithReply");
    return r;
}

// Each path maps to a two-element array [0, i], where i is the path's position in the request.
// Type 1 and module 0 are the form these tests use for removal; no identity element is sent.
PlistValue removalRequest(const std::vector<std::string>& paths) {
    PlistValue::Dict folders;
    int64_t i = 0;
    for (const auto& p : paths)
        folders.emplace_back(p, PlistValue(PlistValue::Array{
                                    PlistValue(0LL), PlistValue(static_cast<long long>(i++))}));
    PlistValue r = PlistValue::dict();
    r.set("op", "operationWithFolders");
    r.set("folders", PlistValue(folders));
    r.set("type", 1);
    r.set("moduleIndex", 0);
    return r;
}

// With this ServedHelper setup the connection is refused with an error message and no reply. The
// victim must still exist afterward, showing that nothing was removed.
TEST(HelperSafety, AClientThatIsNotTheProgramIsRefused) {
    test::TempDir root;
    std::string victim = makeFile(root / "Users/alice/Library/Caches/victim", 10);
    ServedHelper h(root, {}, "/usr/bin/true");
    std::string error;
    auto reply = ask(h.socket, removalRequest({victim}), &error);
    EXPECT_FALSE(reply);
    EXPECT_EQ(error, "the client is not a program of this installation");
    EXPECT_TRUE(exists(victim));
}

// In the reply, status 1 means removed and 0 means refused. Each item's existence afterward must
// agree with its status, so a refused path stays untouched and a removed one is gone.
TEST(HelperSafety, RemovesOnlyBelowTheHomeFolderAndTheCatalogsLocations) {
    test::TempDir root;
    struct Item {
        std::string path;
        int64_t status;
    };
    const std::vector<Item> items = {
        {makeFile(root / "Users/alice/Library/Caches/app/blob", 10), 1},
        {makeFile(root / "Library/Caches/com.app/blob", 10), 1},  // a catalog location
        {makeFile(root / "etc/passwd", 10), 0},
        {makeFile(root / "Users/bob/secret", 10), 0},
        {makeFile(root / "Library/Keychains/System.keychain", 10), 0},
    };
    ServedHelper h(root);
    std::vector<std::string> paths;
    for (const auto& i : items) paths.push_back(i.path);
    auto reply = ask(h.socket, removalRequest(paths));
    ASSERT_TRUE(reply);
    for (const auto& i : items) {
        EXPECT_EQ(statusOf(*reply, i.path), i.status) << i.path;
        EXPECT_EQ(exists(i.path), i.status == 0) << i.path;
    }
    // The home folder itself is no entry to remove either.
    auto home = ask(h.socket, removalRequest({root / "Users/alice"}));
    ASSERT_TRUE(home);
    EXPECT_EQ(statusOf(*home, root / "Users/alice"), 0);
    EXPECT_TRUE(exists(root / "Users/alice/Library"));
}

// The client names what its scan saw of each item; the helper, reaching the item on its own,
// removes it only while it is still that one: a file rewritten or a folder swapped for
// another at the prompt stays.
TEST(HelperSafety, AnEntryGoesOnlyWhileItIsWhatTheScanSaw) {
    test::TempDir root;
    const std::string caches = root / "Users/alice/Library/Caches";
    struct Case {
        std::string name;
        std::function<void(const std::string&)> atPrompt;  // what happens after the scan
        int64_t status;
    };
    // Each case changes its item after its identity is taken but before the request is sent. Only
    // "unchanged" keeps that identity, so only it is removed. Appending alters the file,
    // unlink-and-recreate gives a new file, and rename-plus-mkdir leaves a different folder at the
    // same path.
    const std::vector<Case> cases = {
        {"unchanged", [](const std::string&) {}, 1},
        {"rewritten", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; }, 0},
        {"replaced",
         [](const std::string& p) {
             ::unlink(p.c_str());
             makeFile(p, 10);
         },
         0},
        {"folder swapped",
         [](const std::string& p) {
             ::rename(p.c_str(), (p + ".old").c_str());
             test::makeDir(p);
         },
         0},
    };
    PlistValue::Dict folders;
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        std::string path = caches + "/" + c.name;
        if (c.name == "folder swapped")
            makeFile(path + "/inner", 10);
        else
            makeFile(path, 10);
        // The identity is captured before atPrompt runs, so it records what existed at scan time.
        // It is sent as the entry's third element.
        auto seen = platform::itemIdentityNoFollow(path);
        ASSERT_TRUE(seen);
        c.atPrompt(path);
        folders.emplace_back(path, PlistValue(PlistValue::Array{PlistValue(0LL), PlistValue(0LL),
                                                                entryIdentityValue(*seen)}));
        paths.push_back(path);
    }
    // removalRequest with no paths supplies the op, type and module fields. Its folders are then
    // replaced by the identity-bearing entries.
    PlistValue request = removalRequest({});
    request.set("folders", PlistValue(folders));
    ServedHelper h(root);
    auto reply = ask(h.socket, request);
    ASSERT_TRUE(reply);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(statusOf(*reply, paths[i]), cases[i].status) << cases[i].name;
        EXPECT_EQ(exists(paths[i]), cases[i].status == 0) << cases[i].name;
    }
    // The renamed original folder keeps its contents. So the helper did not chase the old folder
    // to its new name.
    EXPECT_TRUE(exists(caches + "/folder swapped.old/inner"));
}

// Caches is made a symbolic link to the layout's etc folder, so the requested path names the
// victim's file through that link. The helper must refuse it with status 0 and leave the victim in
// place.
TEST(HelperSafety, ACatalogLocationInTheHomeFolderMadeALinkLeadsNowhere) {
    test::TempDir root;
    std::string victim = makeFile(root / "etc/victim", 10);
    test::makeDir(root / "Users/alice/Library");
    test::makeLink(root / "etc", root / "Users/alice/Library/Caches");
    ServedHelper h(root);
    std::string through = root / "Users/alice/Library/Caches/victim";
    auto reply = ask(h.socket, removalRequest({through}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(statusOf(*reply, through), 0);
    EXPECT_TRUE(exists(victim));
}

// Status -1 marks a setup-only file that creates the bundle; it is neither requested nor checked.
// The bundle, preferences, a foreign launch daemon and a shared folder must go. The helper's own
// binary and launch daemon plist, named after the label given below, must stay, as must the system
// file.
TEST(HelperSafety, ReachesTheApplicationFoldersAndLeftoverLocationsButNotItsOwnFiles) {
    test::TempDir root;
    const std::string label = "com.kestrova.Clarimond.NewHelperTool";
    struct Item {
        std::string path;
        int64_t status;
    };
    const std::vector<Item> items = {
        {makeFile(root / "Applications/Foo.app/Contents/MacOS/Foo", 10), -1},
        {root / "Applications/Foo.app", 1},
        {makeFile(root / "Library/Preferences/org.foo.Foo.plist", 10), 1},
        {makeFile(root / "Library/LaunchDaemons/org.foo.Foo.helper.plist", 10), 1},
        {makeFile(root / "Users/Shared/Foo", 10), 1},
        {makeFile(root / "Library/PrivilegedHelperTools/" + label, 10), 0},
        {makeFile(root / "Library/LaunchDaemons/" + label + ".plist", 10), 0},
        {makeFile(root / "System/Library/CoreServices/Finder", 10), 0},
    };
    // The helper is given the label that its own files in this layout are named after.
    ServedHelper h(root, {"--label", label});
    std::vector<std::string> paths;
    for (const auto& i : items)
        if (i.status >= 0) paths.push_back(i.path);
    auto reply = ask(h.socket, removalRequest(paths));
    ASSERT_TRUE(reply);
    for (const auto& i : items) {
        if (i.status < 0) continue;
        EXPECT_EQ(statusOf(*reply, i.path), i.status) << i.path;
        EXPECT_EQ(exists(i.path), i.status == 0) << i.path;
    }
}

// Ids are sent as keys with empty arrays, using type 64 and module -3. Only the first id may reach
// the tool. "--system" would read as an option, and the other two must also come back with status
// 0.
TEST(HelperSafety, UninstallsOnlyPlainFlatpakIdsWithTheLayoutsFlatpak) {
    test::TempDir root;
    // The layout's own flatpak: a script that logs what it was asked.
    std::string tool =
        test::writeText(root / "usr/bin/flatpak",
                        "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/../../flatpak.log\"\n");
    ::chmod(tool.c_str(), 0755);
    ServedHelper h(root);
    PlistValue::Dict folders;
    for (const char* id : {"org.example.Sys", "--system", "org.example/../x", "org.example"})
        folders.emplace_back(id, PlistValue::array());
    PlistValue r = PlistValue::dict();
    r.set("op", "operationWithFolders");
    r.set("folders", PlistValue(folders));
    r.set("type", 64);
    r.set("moduleIndex", -3);
    auto reply = ask(h.socket, r);
    ASSERT_TRUE(reply);
    EXPECT_EQ(statusOf(*reply, "org.example.Sys"), 1);
    for (const char* refused : {"--system", "org.example/../x", "org.example"})
        EXPECT_EQ(statusOf(*reply, refused), 0) << refused;
    // The script appends its arguments to flatpak.log, two folders above its own usr/bin, which is
    // the layout root. Exactly one line must be logged, so none of the refused ids reached the
    // tool at all.
    std::ifstream log(root / "flatpak.log");
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "uninstall --system --noninteractive -y org.example.Sys\n");
}

// A binary property list of depth arrays, each holding the next.
std::vector<uint8_t> nestedPlist(uint32_t depth) {
    // Starts with the eight-byte binary property list header. Object offsets are collected for the
    // table written after the objects.
    std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    for (uint32_t i = 0; i < depth; ++i) {
        offsets.push_back(out.size());
        // Object i is a one-element array whose single member is a four-byte big-endian reference
        // to object i+1. The last object is an empty array with no reference.
        if (i + 1 == depth) {
            out.push_back(0xA0);
        } else {
            out.push_back(0xA1);
            uint32_t next = i + 1;
            for (int b = 3; b >= 0; --b) out.push_back(static_cast<uint8_t>(next >> (8 * b)));
        }
    }
    // Records where the offset table starts. Then each object's offset is written as four
    // big-endian bytes.
    uint64_t table = out.size();
    for (uint64_t o : offsets)
        for (int b = 3; b >= 0; --b) out.push_back(static_cast<uint8_t>(o >> (8 * b)));
    // Trailer bytes 6 and 7 give 4 as the width of offsets and references, matching what was
    // written above. Bytes 8–15 hold the object count (depth), and bytes 24–31 hold the table
    // start, both big-endian. The top object stays 0, so the outermost array is the root. Depth 2
    // yields 54 bytes: objects at 8 and 13, table at 14, trailer at 22.
    uint8_t trailer[32] = {};
    trailer[6] = 4;
    trailer[7] = 4;
    for (int b = 0; b < 8; ++b) {
        trailer[8 + 7 - b] = static_cast<uint8_t>(uint64_t(depth) >> (8 * b));
        trailer[24 + 7 - b] = static_cast<uint8_t>(table >> (8 * b));
    }
    out.insert(out.end(), trailer, trailer + 32);
    return out;
}

// With a limit of 32, depth 4 passes the check and depth 100000 fails it. The deep frame is then
// sent raw. The helper must drop that connection, keep running and still answer a version request.
TEST(HelperSafety, FramesNestedTooDeepAreRefusedBeforeParsing) {
    EXPECT_TRUE(platform::isShallowBinaryPlist(nestedPlist(4).data(), nestedPlist(4).size(), 32));
    auto deep = nestedPlist(100000);
    EXPECT_FALSE(platform::isShallowBinaryPlist(deep.data(), deep.size(), 32));

    test::TempDir root;
    ServedHelper h(root);
    int fd = rawConnect(h.socket);
    ASSERT_GE(fd, 0);
    // The frame is preceded by its length as four big-endian bytes.
    uint32_t n = static_cast<uint32_t>(deep.size());
    uint8_t header[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    ASSERT_EQ(::send(fd, header, 4, MSG_NOSIGNAL), 4);
    ASSERT_EQ(::send(fd, deep.data(), deep.size(), MSG_NOSIGNAL), static_cast<ssize_t>(n));
    EXPECT_TRUE(closedByPeer(fd, 5000ms));
    ::close(fd);
    EXPECT_TRUE(h.process->isRunning());
    EXPECT_TRUE(ask(h.socket, versionRequest()));
}

// Forty connections announce 64 MiB frames and eight announce just under 16 MiB, then send
// nothing. Resident memory may grow by less than 32 MiB (32 * 1024 KB), while reserving the
// announced lengths would need roughly 128 MiB for the eight alone.
TEST(HelperSafety, AFloodOfLengthPrefixesStaysBounded) {
    test::TempDir root;
    ServedHelper h(root);
    int64_t before = h.residentKB();
    std::vector<int> fds;
    // The vector's values go unused; it only drives forty iterations. A failed connect is skipped
    // rather than failing the test.
    for (uint32_t n : std::vector<uint32_t>(40, 64u << 20)) {
        (void)n;
        int fd = rawConnect(h.socket);
        if (fd < 0) continue;
        uint8_t header[4] = {0x04, 0, 0, 0};  // 64 MiB: above the cap
        ::send(fd, header, 4, MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    for (int i = 0; i < 8; ++i) {
        int fd = rawConnect(h.socket);
        if (fd < 0) continue;
        uint8_t header[4] = {0x00, 0xFF, 0xFF, 0xF0};  // just below 16 MiB, then nothing
        ::send(fd, header, 4, MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(h.process->isRunning());
    EXPECT_LT(h.residentKB() - before, 32 * 1024);
    for (int fd : fds) ::close(fd);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(ask(h.socket, versionRequest()));
}

// The helper runs with a one-second connection idle time. After eight silent connections, the
// 200ms pause lets them settle before a ninth arrives, which must be closed within a second. Each
// silent one must then close within three seconds, and the helper must still answer afterward.
TEST(HelperSafety, SilentAndSurplusConnectionsAreDropped) {
    test::TempDir root;
    ServedHelper h(root, {"--connection-idle", "1"});
    std::vector<int> silent;
    for (int i = 0; i < 8; ++i) silent.push_back(rawConnect(h.socket));
    std::this_thread::sleep_for(200ms);
    // A ninth is turned away at once.
    int surplus = rawConnect(h.socket);
    ASSERT_GE(surplus, 0);
    EXPECT_TRUE(closedByPeer(surplus, 1000ms));
    ::close(surplus);
    // The silent ones are dropped after the idle time.
    for (int fd : silent) {
        EXPECT_TRUE(closedByPeer(fd, 3000ms));
        ::close(fd);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(ask(h.socket, versionRequest()));
}

// The older helper runs with a one-second idle exit. Its socket file is unlinked, and a newer
// helper binds the same path. After the older one exits, the path must still exist and answer, so
// its exit left the newer helper's socket alone.
TEST(HelperSafety, AnEndingHelperLeavesANewerHelpersSocket) {
    test::TempDir root;
    ServedHelper older(root, {"--idle-exit", "1"});
    std::string socket = older.socket;
    // A newer helper binds the same path again while the older one is still on its way out.
    ::unlink(socket.c_str());
    ServedHelper newer(root);
    ASSERT_TRUE(exists(socket));
    older.process->waitUntilExit();
    EXPECT_TRUE(exists(socket));
    EXPECT_TRUE(ask(socket, versionRequest()));
}

}  // namespace
}  // namespace clarimond
