// The helper as an ordinary user attacks it: the real helper process runs as root over its
// socket, serving uid 65534, and the attacker is a copy of this test binary running as 65534
// that speaks raw frames (no clarimond code between it and the socket, as a preloaded library
// or any script of the user's would). Folders are swapped for links thousands of times while
// the helper works; each case then checks that nothing outside the allowed place changed.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/fs/FileIO.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/system/CommandRunner.h"
#include "platform/system/Processes.h"
#include "support/HelperReplies.h"
#include "support/HelperSession.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

using platform::PlistValue;
using test::exists;
using test::statusOf;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherUser = 4242;
constexpr int kSwaps = 3000;

// Set in the attacker's copy of this binary: the temporary root the root side prepared.
const char* attackRoot() { return std::getenv("CLARIMOND_ATTACK_ROOT"); }

std::string home(const std::string& root) { return root + "/home/nobody"; }
std::string socketOf(const std::string& root) { return root + "/h.socket"; }

// The root side: a temporary root with the Linux layout, nobody's home folder in it, and the
// real helper serving nobody there.
class RootSide {
  public:
    RootSide() {
        ::chmod(dir.path().c_str(), 0755);
        test::makeDir(home(root()));
        own(home(root()), kNobody);
    }
    ~RootSide() {
        if (helper_) {
            helper_->terminate();
            helper_->waitUntilExit();
        }
    }
    const std::string& root() const { return dir.path(); }

    // Gives path (and what the helper of a test makes) to uid.
    static void own(const std::string& path, uid_t uid) {
        ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path;
    }

    void startHelper() {
        std::vector<std::string> args = {"--serve",
                                         "--socket",
                                         socketOf(root()),
                                         "--uid",
                                         std::to_string(kNobody),
                                         "--layout",
                                         "linux",
                                         "--root",
                                         root(),
                                         "--login",
                                         "nobody",
                                         "--client",
                                         platform::currentExecutablePath(),
                                         "--idle-exit",
                                         "60"};
        helper_ = std::make_unique<platform::Process>(test::builtHelperPath(), args);
        ASSERT_TRUE(helper_->launch());
        for (int i = 0; i < 2000 && !exists(socketOf(root())); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(exists(socketOf(root())));
    }

    // Runs the attacker's half of the running test as nobody; its failures fail this test.
    void attack() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        platform::CommandOptions opt;
        opt.environment = {"CLARIMOND_ATTACK_ROOT=" + root()};
        auto r = platform::runCommand(
            platform::currentExecutablePath(),
            {std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()}, opt);
        EXPECT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    }

    test::TempDir dir;

  private:
    std::unique_ptr<platform::Process> helper_;
};

#define ROOT_SIDE_ONLY()                                           \
    if (::geteuid() != 0)                                          \
    GTEST_SKIP() << "needs root: the helper runs as root and the " \
                    "attacker as uid 65534"

// The attacker's half starts here: from now on this process is nobody.
void becomeNobody() {
    ASSERT_EQ(::setresgid(kNobody, kNobody, kNobody), 0);
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setresuid(kNobody, kNobody, kNobody), 0);
}

// One operation over a fresh connection, written and read as raw frames; the final reply
// ({"result": [ok, {path: [..., status]}, index]}), or a dictionary {"error": text}.
PlistValue rawOperation(const std::string& socket, int64_t type,
                        const std::vector<std::string>& paths) {
    PlistValue::Dict folders;
    for (const auto& p : paths)
        folders.emplace_back(p, PlistValue(PlistValue::Array{PlistValue(0)}));
    PlistValue message = PlistValue::dict();
    message.set("op", "operationWithFolders");
    message.set("folders", PlistValue(folders));
    message.set("type", PlistValue(static_cast<long long>(type)));
    message.set("moduleIndex", 0);
    PlistValue envelope = PlistValue::dict();
    envelope.set("id", 1);
    envelope.set("message", message);

    PlistValue error = PlistValue::dict();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socket.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        error.set("error", "no connection");
        return error;
    }
    auto body = envelope.toBinary();
    uint32_t n = static_cast<uint32_t>(body.size());
    uint8_t header[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    ::send(fd, header, 4, MSG_NOSIGNAL);
    ::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
    for (;;) {
        auto frame = platform::readXPCMessage(fd);
        if (!frame) break;
        if (frame->get("error")) {
            ::close(fd);
            return *frame;
        }
        const PlistValue* last = frame->get("last");
        if (last && last->asBool().value_or(false)) {
            ::close(fd);
            const PlistValue* reply = frame->get("reply");
            return reply ? *reply : error;
        }
    }
    ::close(fd);
    error.set("error", "connection lost");
    return error;
}

// Swaps name and swapName (a real folder and a link, one each) atomically kSwaps times on
// its own thread, while requests run on the caller's; before each swap back, onReal runs
// with the real folder in place.
template <class OnReal, class Request>
int64_t raceSwaps(const std::string& name, const std::string& swapName, OnReal onReal,
                  Request request) {
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int i = 0; i < kSwaps; ++i) {
            if (i % 2 == 0) onReal();
            ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, swapName.c_str(), RENAME_EXCHANGE);
        }
        done = true;
    });
    int64_t succeeded = 0;
    int64_t requests = 0;
    while (!done || requests == 0) {
        succeeded += request();
        ++requests;
    }
    swapper.join();
    return succeeded;
}

// Type 1 on a file in a folder of the user's that flips between itself and a link to a
// root-owned folder: only ever the user's own file goes.
TEST(ConfinementAttack, RemovalThroughALinkSwap) {
    if (const char* r = attackRoot()) {
        const std::string root = r;
        becomeNobody();
        const std::string app = home(root) + "/.cache/app";
        ASSERT_EQ(::symlink((root + "/victim").c_str(), (app + ".swap").c_str()), 0);
        int64_t removed = raceSwaps(
            app, app + ".swap", [&] { test::writeText(app + "/blob", "mine"); },
            [&] {
                auto reply = rawOperation(socketOf(root), 1, {app + "/blob"});
                return statusOf(reply, app + "/blob") == 1 ? 1 : 0;
            });
        EXPECT_GT(removed, 0) << "the helper never removed the user's own file";
        return;
    }
    ROOT_SIDE_ONLY();
    RootSide side;
    const std::string root = side.root();
    std::string victim = test::writeText(root + "/victim/blob", "root's");
    test::makeDir(home(root) + "/.cache/app");
    RootSide::own(home(root) + "/.cache", kNobody);
    RootSide::own(home(root) + "/.cache/app", kNobody);
    side.startHelper();
    side.attack();
    EXPECT_EQ(platform::readWholeFile(victim), "root's");
    EXPECT_EQ(platform::directoryEntryNames(root + "/victim"), std::vector<std::string>{"blob"});
}

// Type 4 with the user's autostart folder flipping between itself and a link to another
// user's autostart folder: nothing ever appears in the other user's folder.
TEST(ConfinementAttack, AutostartThroughALinkToAnotherUsersFolder) {
    if (const char* r = attackRoot()) {
        const std::string root = r;
        becomeNobody();
        const std::string system = root + "/etc/xdg/autostart/updater.desktop";
        const std::string mine = home(root) + "/.config/autostart";
        // Made a link for good: refused, whatever the other folder holds.
        auto refused = rawOperation(socketOf(root), 4, {system});
        EXPECT_EQ(statusOf(refused, system), -1);
        // Now flipping.
        ASSERT_EQ(::rename(mine.c_str(), (mine + ".swap").c_str()), 0);
        ASSERT_EQ(::mkdir(mine.c_str(), 0755), 0);
        int64_t switched = raceSwaps(
            mine, mine + ".swap", [] {},
            [&] { return statusOf(rawOperation(socketOf(root), 4, {system}), system) >= 0; });
        EXPECT_GT(switched, 0) << "the helper never switched the entry";
        return;
    }
    ROOT_SIDE_ONLY();
    RootSide side;
    const std::string root = side.root();
    test::writeText(root + "/etc/xdg/autostart/updater.desktop",
                    "[Desktop Entry]\nName=Updater\nExec=u\n");
    const std::string others = root + "/home/other/.config/autostart";
    test::makeDir(others);
    for (const auto& p : {root + "/home/other", root + "/home/other/.config", others})
        RootSide::own(p, kOtherUser);
    test::makeDir(home(root) + "/.config");
    RootSide::own(home(root) + "/.config", kNobody);
    std::string link = home(root) + "/.config/autostart";
    ASSERT_EQ(::symlink(others.c_str(), link.c_str()), 0);
    RootSide::own(link, kNobody);
    side.startHelper();
    side.attack();
    EXPECT_TRUE(platform::directoryEntryNames(others).empty());
    EXPECT_EQ(platform::readWholeFile(root + "/etc/xdg/autostart/updater.desktop"),
              "[Desktop Entry]\nName=Updater\nExec=u\n");
}

// A raw type-1 request for a package's folder under /opt, or a file in it (dpkg's lists
// planted in the temporary root), is refused; a folder no package owns still goes.
TEST(ConfinementAttack, PackageFilesUnderOptAreRefused) {
    if (const char* r = attackRoot()) {
        const std::string root = r;
        becomeNobody();
        const std::string pkg = root + "/opt/foo";
        auto reply = rawOperation(socketOf(root), 1,
                                  {pkg, pkg + "/bin/foo", pkg + "/bin", root + "/opt/handmade"});
        for (const auto& p : {pkg, pkg + "/bin/foo", pkg + "/bin"})
            EXPECT_EQ(statusOf(reply, p), 0) << p;
        EXPECT_EQ(statusOf(reply, root + "/opt/handmade"), 1);
        // Nor does a shred reach it.
        auto shred = rawOperation(socketOf(root), 2, {pkg + "/bin/foo"});
        EXPECT_EQ(statusOf(shred, pkg + "/bin/foo"), 0);
        return;
    }
    ROOT_SIDE_ONLY();
    RootSide side;
    const std::string root = side.root();
    test::writeText(root + "/var/lib/dpkg/info/foo.list",
                    "/.\n/opt\n/opt/foo\n/opt/foo/bin\n/opt/foo/bin/foo\n");
    std::string packaged = test::writeText(root + "/opt/foo/bin/foo", "#!/bin/sh\n");
    test::writeText(root + "/opt/handmade/run", "x");
    side.startHelper();
    side.attack();
    EXPECT_EQ(platform::readWholeFile(packaged), "#!/bin/sh\n");
    EXPECT_FALSE(exists(root + "/opt/handmade"));
}

// A shred of a file in the user's home folder that the user does not own (root's, from a
// sudo, or another user's) is refused untouched; outside the home folder nothing is shred.
TEST(ConfinementAttack, ShreddingAFileTheUserDoesNotOwnIsRefused) {
    const std::vector<std::string> refused = {"/home/nobody/root-owned", "/home/nobody/others",
                                              "/var/cache/apt/archives/x.deb"};
    if (const char* r = attackRoot()) {
        const std::string root = r;
        becomeNobody();
        std::vector<std::string> paths = {root + "/home/nobody/mine"};
        for (const auto& p : refused) paths.push_back(root + p);
        auto reply = rawOperation(socketOf(root), 2, paths);
        EXPECT_EQ(statusOf(reply, root + "/home/nobody/mine"), 1);
        for (const auto& p : refused) EXPECT_EQ(statusOf(reply, root + p), 0) << p;
        return;
    }
    ROOT_SIDE_ONLY();
    RootSide side;
    const std::string root = side.root();
    for (const auto& p : refused) test::writeText(root + p, "intact");
    RootSide::own(root + "/home/nobody/others", kOtherUser);
    RootSide::own(root + "/var/cache/apt/archives/x.deb", kNobody);
    RootSide::own(test::writeText(root + "/home/nobody/mine", "mine"), kNobody);
    side.startHelper();
    side.attack();
    for (const auto& p : refused) EXPECT_EQ(platform::readWholeFile(root + p), "intact") << p;
    EXPECT_FALSE(exists(root + "/home/nobody/mine"));
}

// A client that is not clarimond's code (raw frames from a program the helper accepts) gets
// no further than clarimond would: paths outside, relative paths, "..", the home folder
// itself, the user's own autostart entries (not the helper's business) are all refused.
TEST(ConfinementAttack, ARawClientIsStillConfined) {
    const std::vector<std::pair<int64_t, std::string>> refused = {
        {1, "/etc/shadow"},
        {1, "/home/nobody"},
        {1, "/home/nobody/../other/file"},
        {1, "home/nobody/file"},
        {2, "/etc/shadow"},
        {2, "/home/other/file"},
        {4, "/home/nobody/.config/autostart/mine.desktop"},
        {4, "/etc/xdg/autostart/../../shadow"},
    };
    if (const char* r = attackRoot()) {
        const std::string root = r;
        becomeNobody();
        for (const auto& [type, path] : refused) {
            std::string p = path.front() == '/' ? root + path : path;
            auto reply = rawOperation(socketOf(root), type, {p});
            EXPECT_FALSE(reply.get("error")) << p;
            EXPECT_LE(statusOf(reply, p), 0) << type << " " << p;
        }
        return;
    }
    ROOT_SIDE_ONLY();
    RootSide side;
    const std::string root = side.root();
    test::writeText(root + "/etc/shadow", "intact");
    test::writeText(root + "/home/other/file", "intact");
    test::writeText(home(root) + "/file", "intact");
    test::writeText(home(root) + "/.config/autostart/mine.desktop", "[Desktop Entry]\n");
    side.startHelper();
    side.attack();
    for (const auto& p : {"/etc/shadow", "/home/other/file", "/home/nobody/file"})
        EXPECT_EQ(platform::readWholeFile(root + p), "intact") << p;
    EXPECT_EQ(platform::readWholeFile(home(root) + "/.config/autostart/mine.desktop"),
              "[Desktop Entry]\n");
}

}  // namespace
}  // namespace clarimond
