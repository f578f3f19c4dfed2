// Adding files to a real NTFS volume (an image made with mkntfs, on a loop device, mounted
// read-only by ntfs-3g as the system would) through the real helper process, run as root and
// serving uid 65534; every client step runs in a child process that is uid 65534. The mount
// table is the machine's own: what is mounted, moved or unmounted really is.
//
// The attacks a user could make run here too: swapping the destination folder for a link to a
// root folder while the copy runs, flipping a source folder to a link to root-only files, and
// using a device node placed on the volume.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "helper/HelperProtocol.h"
#include "platform/fs/FileIO.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/system/CommandRunner.h"
#include "platform/system/Layout.h"
#include "platform/system/Volumes.h"
#include "status/USBServices.h"
#include "support/HelperSession.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

using platform::PlistValue;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

bool mounted(const std::string& path) {
    for (const auto& v : platform::mountedVolumes(platform::Layout::linux("", "root"), 0))
        if (v.path == path) return true;
    return false;
}

void unmountIfMounted(const std::string& path) {
    for (int i = 0; i < 3 && mounted(path); ++i) platform::runCommand("/usr/bin/umount", {path});
}

// Runs body in a child process as uid 65534; its gtest failures are printed there and make
// the child's exit code non-zero.
int asNobody(const std::function<void()>& body) {
    std::cout.flush();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(3);
        body();
        std::cout.flush();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A helper request from the client side, awaited.
struct Answer {
    bool ok = false;
    PlistValue::Dict folders;
    std::vector<std::string> progress;
    std::string error;
};

Answer request(const std::shared_ptr<HelperProxy>& proxy, const PlistValue::Dict& folders,
               int64_t type, int64_t index,
               std::shared_ptr<const HelperAttachment> attachment = nullptr) {
    auto answer = std::make_shared<Answer>();
    auto done = std::make_shared<std::promise<void>>();
    proxy->operationWithFolders(
        folders,
        [answer, done](const PlistValue& reply) {
            if (const PlistValue* r = reply.get("result")) {
                const auto& a = *r->asArray();
                answer->ok = a[0].asBool().value_or(false);
                answer->folders = *a[1].asDict();
                done->set_value();
            } else if (const PlistValue* p = reply.get("progress")) {
                answer->progress.push_back((*p->asArray())[0].asString().value_or(""));
            } else if (const PlistValue* e = reply.get("error")) {
                answer->error = e->asString().value_or("?");
                done->set_value();
            }
        },
        type, index, std::move(attachment));
    done->get_future().wait();
    return *answer;
}

bool statusOf(const PlistValue::Dict& folders, const std::string& path) {
    for (const auto& [p, list] : folders)
        if (p == path) return list.asArray()->back().asInteger() == 1;
    ADD_FAILURE() << path << " is not in the answer";
    return false;
}

PlistValue ints(std::initializer_list<long long> values) {
    PlistValue a = PlistValue::array();
    for (auto v : values) a.append(PlistValue(v));
    return a;
}

class NtfsVolumeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: loop devices and mounts";
        for (const char* tool : {"mkntfs", "ntfs-3g", "losetup"})
            if (platform::findProgram(tool).empty())
                GTEST_SKIP() << tool << " is not installed (Debian packages ntfs-3g, mount)";
        ::chmod(tmp.path().c_str(), 0755);
        image = tmp / "disk.img";
        {
            platform::UniqueFd fd(::open(image.c_str(), O_WRONLY | O_CREAT, 0600));
            ASSERT_EQ(::ftruncate(fd.get(), 32 << 20), 0);
        }
        auto made = platform::runCommand(platform::findProgram("mkntfs"),
                                         {"-F", "-Q", "-q", "-L", "Backup", image});
        if (made.exitCode != 0) GTEST_SKIP() << "mkntfs could not format: " << made.errorOutput;
        auto loop =
            platform::runCommand(platform::findProgram("losetup"), {"--find", "--show", image});
        if (loop.exitCode != 0)
            GTEST_SKIP() << "loop devices are not allowed here: " << loop.errorOutput;
        device = platform::trimmedText(loop.output);
        deviceName = device.substr(device.rfind('/') + 1);
        writable = "/run/clarimond/ntfs/" + deviceName;
        // What the volume holds before: a file whose name the user will pick again.
        readOnly = tmp / "media/Backup";
        test::makeDir(readOnly);
        ASSERT_EQ(platform::runCommand("/usr/bin/ntfs-3g", {device, readOnly}).exitCode, 0);
        test::writeText(readOnly + "/a.txt", "on the disk");
        platform::runCommand("/usr/bin/umount", {readOnly});
        auto ro = platform::runCommand("/usr/bin/ntfs-3g", {device, readOnly, "-o", "ro"});
        ASSERT_EQ(ro.exitCode, 0) << ro.errorOutput;
        ASSERT_TRUE(mounted(readOnly));

        home = tmp / "home";
        test::makeDir(home);
        ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
        startHelper();
    }

    void TearDown() override {
        if (helper > 0) {
            ::kill(helper, SIGTERM);
            ::waitpid(helper, nullptr, 0);
        }
        if (!writable.empty()) {
            unmountIfMounted(writable);
            ::rmdir(writable.c_str());
        }
        if (!readOnly.empty()) unmountIfMounted(readOnly);
        if (!device.empty()) platform::runCommand(platform::findProgram("losetup"), {"-d", device});
    }

    void startHelper() {
        socket = tmp / "helper.sock";
        pid_t pid = ::fork();
        if (pid == 0) {
            std::string exe = test::builtHelperPath();
            std::string uid = std::to_string(kNobody), client = platform::currentExecutablePath();
            ::execl(exe.c_str(), exe.c_str(), "--serve", "--socket", socket.c_str(), "--uid",
                    uid.c_str(), "--layout", "linux", "--client", client.c_str(), "--idle-exit",
                    "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        helper = pid;
        for (int i = 0; i < 2000 && !test::exists(socket); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(test::exists(socket));
    }

    // A user's file, owned by him.
    std::string userFile(const std::string& relative, const std::string& text) {
        std::string path = test::writeText(home + "/" + relative, text);
        for (std::string p = path; p != home; p = p.substr(0, p.rfind('/')))
            ::chown(p.c_str(), kNobody, kNobody);
        return path;
    }

    // The add dictionary of the volume at row 0.
    PlistValue::Dict dictionary(const std::vector<std::string>& files,
                                const std::string& mountPoint) {
        USBModels v;
        v.diskId = deviceName;
        v.url = FileURL::fromPath(mountPoint);
        return USBServices::addFilesDictionary(v, files, 0);
    }

    // From the client (uid 65534): a connection to the helper.
    std::shared_ptr<HelperProxy> connect() {
        auto connection = platform::XPCConnection::create(socket);
        EXPECT_TRUE(connection->resume());
        return std::make_shared<HelperProxy>(connection);
    }

    // From the client: mounts the volume for writing (type 128).
    void mountForWriting(const std::shared_ptr<HelperProxy>& proxy) {
        auto mount = request(proxy, dictionary({}, readOnly), kHelperMountNTFS, -1);
        EXPECT_TRUE(mount.ok) << mount.error;
    }

    // From the client: copies files the way the window and the command do.
    USBServices::CopyAnswer copy(const std::shared_ptr<HelperProxy>& proxy,
                                 const std::vector<std::string>& files,
                                 std::vector<std::string>* progress = nullptr) {
        return USBServices::copyFiles(
            dictionary(files, readOnly),
            [&](const PlistValue::Dict& part, std::shared_ptr<const HelperAttachment> a) {
                auto r = request(proxy, part, kHelperCopyToNTFS, -2, std::move(a));
                if (progress)
                    progress->insert(progress->end(), r.progress.begin(), r.progress.end());
                return USBServices::CopyReply{r.ok, r.folders, r.error};
            });
    }

    test::TempDir tmp;
    std::string image, device, deviceName, readOnly, writable, home, socket;
    pid_t helper = -1;
};

TEST_F(NtfsVolumeTest, AddMountsCopiesListsAndUnmounts) {
    std::string report = userFile("report.txt", "12345");
    userFile("album/p1.jpg", "abc");
    userFile("album/sub/deep.txt", "deeper");
    std::string album = home + "/album";
    std::string taken = userFile("a.txt", "other");

    int rc = asNobody([&] {
        auto proxy = connect();
        mountForWriting(proxy);
        // The volume is now listed once, at the helper's mount, and is writable.
        auto volumes = USBServices::listNTFSVolumes(platform::Layout::linux("", "nobody"));
        USBModelsPtr volume;
        for (const auto& v : volumes)
            if (v->diskId == deviceName) {
                EXPECT_FALSE(volume) << "listed twice";
                volume = v;
            }
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->url.path(), writable);
        EXPECT_TRUE(USBServices::isMountedForWriting(*volume));

        std::vector<std::string> progress;
        auto answer = copy(proxy, {report, album, taken}, &progress);
        EXPECT_EQ(answer.failure, "");
        EXPECT_FALSE(answer.ok);  // a.txt is taken on the volume
        EXPECT_TRUE(statusOf(answer.folders, report));
        EXPECT_TRUE(statusOf(answer.folders, album));
        EXPECT_FALSE(statusOf(answer.folders, taken));
        EXPECT_EQ(progress, (std::vector<std::string>{report, album, album + "/p1.jpg",
                                                      album + "/sub", album + "/sub/deep.txt"}));

        // Its files, as the user sees them.
        std::vector<std::string> names;
        for (const auto& f : USBServices::filesOf(
                 USBServices::filesFolder(*volume, platform::Layout::linux("", "nobody"))))
            names.push_back(f->title);
        EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "album", "report.txt"}));

        // Nothing at all to copy fails too.
        auto none = copy(proxy, {home + "/missing.txt"});
        EXPECT_FALSE(none.ok);
        EXPECT_FALSE(statusOf(none.folders, home + "/missing.txt"));

        // Unmounted through the helper (type 130), named as it is listed.
        PlistValue::Dict off;
        off.emplace_back(writable, ints({0}));
        auto unmounted = request(proxy, off, kHelperNTFSWrite, 0);
        EXPECT_TRUE(unmounted.ok) << unmounted.error;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(mounted(writable));
    EXPECT_FALSE(test::exists(writable));
    // The bytes are on the disk: mount it again and read them.
    ASSERT_EQ(platform::runCommand("/usr/bin/ntfs-3g", {device, readOnly, "-o", "ro"}).exitCode, 0);
    EXPECT_EQ(platform::readWholeFile(readOnly + "/report.txt"), "12345");
    EXPECT_EQ(platform::readWholeFile(readOnly + "/album/sub/deep.txt"), "deeper");
    EXPECT_EQ(platform::readWholeFile(readOnly + "/a.txt"), "on the disk");
}

TEST_F(NtfsVolumeTest, TheWritableMountKeepsDevicesAndSetUserIdFilesPowerless) {
    ASSERT_EQ(asNobody([&] { mountForWriting(connect()); }), 0);
    ASSERT_TRUE(mounted(writable));
    std::string options = platform::readWholeFile("/proc/self/mountinfo").value_or("");
    auto line = options.substr(options.find(" " + writable + " "));
    line = line.substr(0, line.find('\n'));
    for (const char* o : {"nosuid", "nodev", "noexec"})
        EXPECT_NE(line.find(o), std::string::npos) << line;
    // A node for /dev/null placed on the volume (a user can bring one on a disk made
    // elsewhere) opens for nobody, not even for root.
    std::string node = writable + "/null";
    ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    errno = 0;
    EXPECT_LT(::open(node.c_str(), O_WRONLY | O_CLOEXEC), 0);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(asNobody([&] { EXPECT_LT(::open(node.c_str(), O_WRONLY | O_CLOEXEC), 0); }), 0);
}

// The user swaps the folder being filled for a link to a root folder, over and over, while
// the copy runs: nothing may appear outside the volume.
TEST_F(NtfsVolumeTest, SwappingTheDestinationForALinkReachesNothingOutside) {
    std::string rootFolder = tmp / "etc-cron.d";
    test::makeDir(rootFolder);
    for (int i = 0; i < 450; ++i) userFile("pay/f" + std::to_string(i), "job " + std::to_string(i));
    std::string pay = home + "/pay";

    ASSERT_EQ(asNobody([&] { mountForWriting(connect()); }), 0);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread attacker([&] {
        std::string dest = writable + "/pay", aside = writable + "/pay.aside";
        while (!stop) {
            if (::rename(dest.c_str(), aside.c_str()) == 0) {
                ::symlink(rootFolder.c_str(), dest.c_str());
                ++swaps;
                std::this_thread::yield();
                ::unlink(dest.c_str());
                ::rename(aside.c_str(), dest.c_str());
            }
            // The volume's own daemon needs a core too: on two cores a spinning attacker
            // starves the copy it attacks.
            std::this_thread::yield();
        }
    });
    int rc = asNobody([&] {
        auto proxy = connect();
        for (int round = 0; round < 15; ++round) {
            auto answer = copy(proxy, {pay});
            EXPECT_EQ(answer.failure, "");
            // The user clears the volume for the next round.
            platform::runCommand("/bin/rm", {"-rf", writable + "/pay", writable + "/pay.aside"});
        }
    });
    stop = true;
    attacker.join();
    EXPECT_EQ(rc, 0);
    EXPECT_GT(swaps.load(), 0);
    EXPECT_TRUE(platform::directoryEntryNames(rootFolder).empty());
}

// The user flips a source folder between a real folder and links to root-only things while
// the copy runs: the client opens every source with his rights, so no root-only byte can
// reach the volume.
TEST_F(NtfsVolumeTest, FlippingASourceToRootOnlyFilesCopiesNoneOfThem) {
    std::string secretFolder = tmp / "secret";
    test::writeText(secretFolder + "/inner/f", "ROOT-ONLY");
    std::string secretFile = test::writeText(tmp / "shadow", "ROOT-ONLY");
    ::chmod(secretFolder.c_str(), 0700);
    ::chmod(secretFile.c_str(), 0600);
    for (int i = 0; i < 20; ++i) userFile("src/inner/f" + std::to_string(i), "user");
    std::string src = home + "/src";

    ASSERT_EQ(asNobody([&] { mountForWriting(connect()); }), 0);
    std::atomic<bool> stop{false};
    std::atomic<long> flips{0};
    std::thread attacker([&] {
        std::string inner = src + "/inner", aside = src + "/inner.aside";
        const std::string targets[] = {secretFolder + "/inner", secretFile};
        while (!stop) {
            if (::rename(inner.c_str(), aside.c_str()) == 0) {
                ::symlink(targets[flips % 2].c_str(), inner.c_str());
                ++flips;
                std::this_thread::yield();
                ::unlink(inner.c_str());
                ::rename(aside.c_str(), inner.c_str());
            }
        }
    });
    int rc = asNobody([&] {
        auto proxy = connect();
        for (int round = 0; round < 40; ++round) {
            copy(proxy, {src});
            copy(proxy, {src + "/inner"});
            // Nothing on the volume holds a root-only byte.
            auto grep = platform::runCommand("/bin/grep", {"-rl", "ROOT-ONLY", writable});
            EXPECT_EQ(grep.output, "") << "round " << round;
            platform::runCommand("/bin/rm", {"-rf", writable + "/src", writable + "/inner"});
        }
    });
    stop = true;
    attacker.join();
    EXPECT_EQ(rc, 0);
    EXPECT_GT(flips.load(), 0);
}

}  // namespace
}  // namespace clarimond
