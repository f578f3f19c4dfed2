// The helper client against the real helper executable, under a temporary root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "helper/PrivilegeHelper.h"
#include "helper/XPCUtil.h"
#include "platform/fs/FileIO.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/run/Dispatch.h"
#include "platform/system/CommandRunner.h"
#include "platform/system/UserDefaults.h"
#include "support/HelperSession.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

using platform::MainQueue;
using platform::PlistValue;
using platform::ScriptedAuthorizer;
using test::exists;
using test::HelperSession;
using test::makeFile;
using namespace std::chrono_literals;

// Records what XPCUtil hands over, and wakes the main queue so runUntil sees it.
class Recorder : public DeleteFilesProgressProtocol {
  public:
    // Records the error and index under the mutex, then posts an empty task so a runUntil loop on
    // the main queue wakes and checks done() again.
    void installFailWithError(const std::string& error, int64_t moduleIndex) override {
        std::lock_guard lock(mutex);
        failures.push_back(error);
        indices.push_back(moduleIndex);
        MainQueue::shared().async([] {});
    }
    // Only the url and size are kept; the third argument is ignored. No wake-up is posted, because
    // done() does not depend on progress.
    void processedWithUrl(const std::string& url, int64_t size, int64_t) override {
        std::lock_guard lock(mutex);
        processed.emplace_back(url, size);
    }
    // Keeps the outcome, the answer and the index, then wakes the main queue just as a failure
    // does.
    void finishedWithResult(bool ok, const PlistValue::Dict& folders,
                            int64_t moduleIndex) override {
        std::lock_guard lock(mutex);
        result = ok;
        answer = folders;
        indices.push_back(moduleIndex);
        MainQueue::shared().async([] {});
    }
    // A reply is complete on either a result or any install failure, so a failed install ends the
    // wait without a result.
    bool done() {
        std::lock_guard lock(mutex);
        return result.has_value() || !failures.empty();
    }
    std::mutex mutex;
    std::vector<std::string> failures;
    std::vector<std::pair<std::string, int64_t>> processed;
    // Empty until a result arrives; an install failure leaves it empty.
    std::optional<bool> result;
    PlistValue::Dict answer;
    // The module index of each failure and each finish, in arrival order; tests use it to prove
    // exactly one callback came.
    std::vector<int64_t> indices;
};

// Each path maps to an array of its integers, cast to long long for the PlistValue constructor,
// with the listed order kept. For example, {a, {0, 4}} gives a: [0, 4], and the helper's answer
// appends a status, giving [0, 4, 1].
PlistValue::Dict removal(
    std::initializer_list<std::pair<std::string, std::vector<int64_t>>> items) {
    PlistValue::Dict d;
    for (const auto& [path, list] : items) {
        PlistValue a = PlistValue::array();
        for (auto v : list) a.append(PlistValue(static_cast<long long>(v)));
        d.emplace_back(path, a);
    }
    return d;
}

// Defaults to type 1 at module index 3 and waits up to 10 seconds. The recorder is returned even
// on a timeout, since the wait is only an EXPECT.
std::shared_ptr<Recorder> send(const PlistValue::Dict& folders, int64_t type = 1,
                               int64_t moduleIndex = 3) {
    auto rec = std::make_shared<Recorder>();
    XPCUtil::shared().operationWithFolder(folders, rec, type, moduleIndex);
    EXPECT_TRUE(MainQueue::shared().runUntil([&] { return rec->done(); }, 10s));
    return rec;
}

// A non-array gives an empty vector, and any non-integer element becomes -99, which no real status
// uses in these tests.
std::vector<int64_t> ints(const PlistValue& v) {
    std::vector<int64_t> out;
    if (auto* a = v.asArray())
        for (auto& x : *a) out.push_back(x.asInteger().value_or(-99));
    return out;
}

// Linear scan that returns the first matching key, or null when the key is absent.
const PlistValue* find(const PlistValue::Dict& d, const std::string& key) {
    for (auto& [k, v] : d)
        if (k == key) return &v;
    return nullptr;
}

// Codes 2 to 7 and 10 map to named errors and 9 to the disabled-helper text. Every other code,
// including 0, 1, 8, 11 and negatives, falls through to "bless unknown error:" followed by the
// number.
TEST(PrivilegeInstallResultTest, MessagesByCase) {
    EXPECT_EQ(PrivilegeInstallResult::success().message(), "");
    EXPECT_EQ(PrivilegeInstallResult::authorizationFail().message(), "Create authorization fail!");
    EXPECT_EQ(PrivilegeInstallResult::getAdmainFail().message(), "Get admain authorization fail!");
    const std::pair<int64_t, const char*> cases[] = {
        {2, "blessError: kSMErrorInternalFailure"},
        {3, "blessError: kSMErrorInvalidSignature"},
        {4, "blessError: kSMErrorAuthorizationFailure"},
        {5, "blessError: kSMErrorToolNotValid"},
        {6, "blessError: kSMErrorJobNotFound"},
        {7, "blessError: kSMErrorServiceUnavailable"},
        {9,
         "Privilege Helper is disabled by other process. The command has been copied to your "
         "pasteboard"},
        {10, "blessError: kSMErrorInvalidPlist"},
        {0, "bless unknown error:0"},
        {1, "bless unknown error:1"},
        {8, "bless unknown error:8"},
        {11, "bless unknown error:11"},
        {-3, "bless unknown error:-3"},
    };
    for (auto [code, text] : cases)
        EXPECT_EQ(PrivilegeInstallResult::blessError(code).message(), text) << code;
}

// Only an exact, case-sensitive product name picks a reverse-domain segment. Lowercase or empty
// names leave that segment empty, giving the double dot.
TEST(XPCUtilTest, LabelFollowsTheProductNameExactly) {
    EXPECT_EQ(XPCUtil::helperLabel("Clarimond"), "com.kestrova.Clarimond.NewHelperTool");
    EXPECT_EQ(XPCUtil::helperLabel("ClarimondDunmerrow"), "com.dunmerrow.Clarimond.NewHelperTool");
    EXPECT_EQ(XPCUtil::helperLabel("Tallowmere"), "com.pellinor.Clarimond.NewHelperTool");
    EXPECT_EQ(XPCUtil::helperLabel("clarimond"), "com..Clarimond.NewHelperTool");
    EXPECT_EQ(XPCUtil::helperLabel(""), "com..Clarimond.NewHelperTool");
}

// The first request installs the helper with one authorization prompt, connects to it and deletes
// both items. The answer repeats each path's integers with a status of 1 appended.
TEST(PrivilegeHelperTest, FirstRequestInstallsOnceConnectsAndRemoves) {
    HelperSession s;
    std::string a = makeFile(s.dir / "Users/alice/Library/Caches/a.bin", 1000);
    std::string b = makeFile(s.dir / "Users/alice/Library/Caches/b/inner.bin", 300);
    // No helper has replied yet in this process.
    EXPECT_TRUE(XPCUtil::helperIdle());
    auto rec = send(removal({{a, {0, 4}}, {s.dir / "Users/alice/Library/Caches/b", {1, 2, 0}}}));

    // failures.front() is read only when the assertion fails, which is only when the list is not
    // empty.
    ASSERT_TRUE(rec->failures.empty()) << rec->failures.front();
    EXPECT_EQ(s.authorizer->prompts(), 1);
    auto f = s.files();
    EXPECT_EQ(f.tool, s.dir / "Library/PrivilegedHelperTools/com.kestrova.Clarimond.NewHelperTool");
    EXPECT_EQ(f.serviceDescription,
              s.dir / "Library/LaunchDaemons/com.kestrova.Clarimond.NewHelperTool.plist");
    EXPECT_TRUE(exists(f.tool));
    auto job = PlistValue::readFile(f.serviceDescription);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->get("Label")->asString(), s.label());
    // The installed version, here "7", is stored under the label plus "-Install" and is checked on
    // later requests.
    EXPECT_EQ(platform::UserDefaults::standard().string(s.label() + "-Install"), "7");

    EXPECT_EQ(rec->result, true);
    EXPECT_EQ(ints(*find(rec->answer, a)), (std::vector<int64_t>{0, 4, 1}));
    EXPECT_EQ(ints(*find(rec->answer, s.dir / "Users/alice/Library/Caches/b")),
              (std::vector<int64_t>{1, 2, 0, 1}));
    EXPECT_FALSE(exists(a));
    EXPECT_FALSE(exists(b));
    EXPECT_FALSE(exists(s.dir / "Users/alice/Library/Caches/b"));
    std::lock_guard lock(rec->mutex);
    ASSERT_EQ(rec->processed.size(), 2u);
    EXPECT_EQ(rec->processed[0], std::make_pair(a, int64_t{1000}));
    // The folder's reported size is the 300 bytes of its one inner file.
    EXPECT_EQ(rec->processed[1].second, 300);
    // The idle flag clears once a reply has arrived.
    EXPECT_FALSE(XPCUtil::helperIdle());
}

// Run through sudo by a user who has the program installed (SUDO_UID set, a helper of the
// real system serving that user): a private root's helper still serves this process itself.
TEST(PrivilegeHelperTest, APrivateRootsHelperServesThisProcessWhateverSudoSays) {
    // SUDO_UID is pointed at a different user for the test and then restored, or removed if it was
    // unset. The inner block ends the session before the variable is put back.
    const char* before = std::getenv("SUDO_UID");
    std::string saved = before ? before : "";
    ::setenv("SUDO_UID", std::to_string(::getuid() + 1).c_str(), 1);
    {
        HelperSession s;
        std::string a = makeFile(s.dir / "Users/alice/Library/Caches/a.bin", 10);
        auto rec = send(removal({{a, {0, 0}}}));
        EXPECT_TRUE(rec->failures.empty()) << rec->failures.front();
        EXPECT_EQ(rec->result, true);
        EXPECT_FALSE(exists(a));
    }
    if (before)
        ::setenv("SUDO_UID", saved.c_str(), 1);
    else
        ::unsetenv("SUDO_UID");
}

// Resetting both singletons mimics a fresh process. reset drops the authorizer, so it is set again
// before each request, and the prompt count shows whether an install happened.
TEST(PrivilegeHelperTest, CurrentHelperIsKeptAndAChangedVersionReinstalls) {
    HelperSession s;
    send(removal({}));
    ASSERT_EQ(s.authorizer->prompts(), 1);
    auto& helper = PrivilegeHelper::shared();
    EXPECT_TRUE(helper.isHelperCurrent(s.label()));
    // A fresh process (no connection yet) with the same version does not install.
    XPCUtil::shared().reset();
    helper.reset();
    helper.setAuthorizer(s.authorizer);
    auto rec = send(removal({}));
    EXPECT_EQ(rec->result, true);
    EXPECT_EQ(s.authorizer->prompts(), 1);

    // A bundle of version "8" no longer matches the stored "7", so the next request installs again
    // and records "8".
    s.useBundle("8", true);
    EXPECT_FALSE(helper.isHelperCurrent(s.label()));
    XPCUtil::shared().reset();
    helper.reset();
    helper.setAuthorizer(s.authorizer);
    send(removal({}));
    EXPECT_EQ(s.authorizer->prompts(), 2);
    EXPECT_EQ(platform::UserDefaults::standard().string(s.label() + "-Install"), "8");
}

TEST(PrivilegeHelperTest, CurrencyTests) {
    HelperSession s;
    auto& helper = PrivilegeHelper::shared();
    EXPECT_FALSE(helper.isHelperCurrent(s.label()));  // nothing installed
    // installHelper returns an empty string on success. The authorizer is asked for the system
    // domain right and nothing else.
    ASSERT_EQ(helper.installHelper(platform::ServiceManager::kSystemDomain, s.label()), "");
    EXPECT_EQ(s.authorizer->rights(),
              std::vector<std::string>{platform::ServiceManager::kSystemDomain});
    EXPECT_TRUE(helper.isHelperCurrent(s.label()));

    // Larger than 8 MiB: stale. Exactly 8 MiB is still current.
    std::filesystem::resize_file(s.files().tool, PrivilegeHelper::kMaxHelperToolSize);
    EXPECT_TRUE(helper.isHelperCurrent(s.label()));
    std::filesystem::resize_file(s.files().tool, PrivilegeHelper::kMaxHelperToolSize + 1);
    EXPECT_FALSE(helper.isHelperCurrent(s.label()));
    // Reinstalling replaces the padded file with the real tool, which is under the limit.
    ASSERT_EQ(helper.installHelper(platform::ServiceManager::kSystemDomain, s.label()), "");
    EXPECT_LT(std::filesystem::file_size(s.files().tool),
              uint64_t(PrivilegeHelper::kMaxHelperToolSize));

    // Without ReInstallHelper, or with it false, every check says stale.
    s.useBundle("7", false);
    EXPECT_FALSE(helper.isHelperCurrent(s.label()));
    s.useBundle("7", true);
    EXPECT_TRUE(helper.isHelperCurrent(s.label()));
    // A bundle with no CFBundleVersion runs as "1.0.0".
    s.useBundle("", true);
    EXPECT_FALSE(helper.isHelperCurrent(s.label()));
    platform::UserDefaults::standard().set(s.label() + "-Install", "1.0.0");
    EXPECT_TRUE(helper.isHelperCurrent(s.label()));
    std::filesystem::remove(s.files().serviceDescription);
    EXPECT_FALSE(helper.isHelperCurrent(s.label()));
}

// Stopping the on-demand helper forces the next request to start one, and the oversized tool found
// then costs a second prompt. The request still succeeds.
TEST(PrivilegeHelperTest, OversizedHelperIsReinstalledOnTheNextRequest) {
    HelperSession s;
    send(removal({}));
    XPCUtil::shared().reset();
    PrivilegeHelper::shared().reset();
    PrivilegeHelper::shared().setAuthorizer(s.authorizer);
    platform::stopHelpersStartedOnDemand();
    std::filesystem::resize_file(s.files().tool, PrivilegeHelper::kMaxHelperToolSize + 1);
    auto rec = send(removal({}));
    EXPECT_EQ(rec->result, true);
    EXPECT_EQ(s.authorizer->prompts(), 2);
}

TEST(PrivilegeHelperTest, EveryInstallFailureReachesInstallFailWithItsMessage) {
    struct Case {
        ScriptedAuthorizer::Outcome outcome;
        int code;
        std::string message;
    };
    // Creation failure and cancellation have fixed texts, and a bless failure carries its code
    // into the message as blessError maps it.
    const Case cases[] = {
        {ScriptedAuthorizer::Outcome::failCreate, 0, "Create authorization fail!"},
        {ScriptedAuthorizer::Outcome::cancel, 0, "Get admain authorization fail!"},
        {ScriptedAuthorizer::Outcome::failBless, 2, "blessError: kSMErrorInternalFailure"},
        {ScriptedAuthorizer::Outcome::failBless, 3, "blessError: kSMErrorInvalidSignature"},
        {ScriptedAuthorizer::Outcome::failBless, 4, "blessError: kSMErrorAuthorizationFailure"},
        {ScriptedAuthorizer::Outcome::failBless, 5, "blessError: kSMErrorToolNotValid"},
        {ScriptedAuthorizer::Outcome::failBless, 6, "blessError: kSMErrorJobNotFound"},
        {ScriptedAuthorizer::Outcome::failBless, 7, "blessError: kSMErrorServiceUnavailable"},
        {ScriptedAuthorizer::Outcome::failBless, 8, "bless unknown error:8"},
        {ScriptedAuthorizer::Outcome::failBless, 9,
         "Privilege Helper is disabled by other process. The command has been copied to your "
         "pasteboard"},
        {ScriptedAuthorizer::Outcome::failBless, 10, "blessError: kSMErrorInvalidPlist"},
        {ScriptedAuthorizer::Outcome::failBless, -1, "bless unknown error:-1"},
    };
    // Each case gets a fresh session, so no install record or tool survives from the one before.
    for (const auto& c : cases) {
        HelperSession s;
        s.authorizer->script(c.outcome, c.code);
        std::string file = makeFile(s.dir / "Users/alice/keep.bin", 10);
        auto rec = send(removal({{file, {0, 0}}}), 1, 5);
        ASSERT_EQ(rec->failures.size(), 1u) << c.message;
        EXPECT_EQ(rec->failures[0], c.message);
        // Only the failure callback fires, carrying the request's module index 5; no finish
        // follows.
        EXPECT_EQ(rec->indices, std::vector<int64_t>{5});
        EXPECT_FALSE(rec->result.has_value());
        EXPECT_TRUE(exists(file));
        EXPECT_FALSE(exists(s.files().tool));
        EXPECT_FALSE(platform::UserDefaults::standard().string(s.label() + "-Install"));
        EXPECT_TRUE(XPCUtil::helperIdle());  // install failures leave the flag alone
    }
}

TEST(XPCUtilTest, NoReceiverRemovesTheEarlierOneAndRepliesGoToTheConsole) {
    HelperSession s;
    std::vector<std::string> console;
    // Console lines are collected and the main queue woken, so replies that have no receiver can
    // be observed.
    XPCUtil::shared().setConsole([&](const std::string& line) {
        console.push_back(line);
        MainQueue::shared().async([] {});
    });
    s.authorizer->script(ScriptedAuthorizer::Outcome::cancel);
    auto rec = send(removal({}), 1, 3);
    EXPECT_EQ(XPCUtil::shared().receiver(3), rec);
    // A request with a null receiver at the same index drops the earlier receiver. Its own install
    // failure goes to the console before the call returns, since the console is checked with no
    // main-queue run.
    XPCUtil::shared().operationWithFolder({}, nullptr, 1, 3);
    EXPECT_EQ(XPCUtil::shared().receiver(3), nullptr);
    EXPECT_EQ(rec->failures.size(), 1u);
    EXPECT_EQ(console, std::vector<std::string>{"Get admain authorization fail!"});

    // Decoder: progress and result without a receiver become console lines; others ignored.
    PlistValue progress = PlistValue::dict();
    progress.set("progress", PlistValue(PlistValue::Array{"/x/y", 12, 3}));
    // Progress without a receiver prints its first element after "Deleted file: ".
    XPCUtil::shared().handleReply(progress, 3);
    PlistValue result = PlistValue::dict();
    result.set("result", PlistValue(PlistValue::Array{true, PlistValue::dict(), 3}));
    // A result prints only its boolean; the empty reply that follows adds nothing.
    XPCUtil::shared().handleReply(result, 3);
    XPCUtil::shared().handleReply(PlistValue::dict(), 3);
    EXPECT_EQ(console, (std::vector<std::string>{"Get admain authorization fail!",
                                                 "Deleted file: /x/y", "true"}));
    XPCUtil::shared().setConsole({});
}

TEST(XPCUtilTest, QuitIsSentOnlyAfterAReply) {
    HelperSession s;
    // With no connection, quitXPC must not start a helper in order to stop it.
    XPCUtil::shared().quitXPC();  // nothing connected, nothing sent
    EXPECT_TRUE(platform::helpersStartedOnDemand().empty());

    // Connected, but no reply has arrived yet in this run: the helper is left alone.
    ASSERT_EQ(
        PrivilegeHelper::shared().installHelper(platform::ServiceManager::kSystemDomain, s.label()),
        "");
    auto [proxy, message] =
        PrivilegeHelper::shared().helperProxy(s.label(), platform::ServiceManager::kSystemDomain);
    ASSERT_TRUE(proxy) << message;
    ASSERT_EQ(platform::helpersStartedOnDemand().size(), 1u);
    // Connected but with no reply yet in this run, quitXPC leaves the started helper running.
    XPCUtil::shared().quitXPC();
    EXPECT_EQ(platform::helpersStartedOnDemand().size(), 1u);

    auto rec = send(removal({}));
    ASSERT_EQ(rec->result, true);
    EXPECT_FALSE(XPCUtil::helperIdle());
    // After a reply, quitXPC makes the helper exit; the loop below polls for up to five seconds
    // for that.
    XPCUtil::shared().quitXPC();
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!platform::helpersStartedOnDemand().empty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(platform::helpersStartedOnDemand().empty()) << "the helper did not quit";
}

TEST(PrivilegeHelperTest, AfterTheHelperEndsTheNextRequestConnectsAfresh) {
    HelperSession s;
    ASSERT_EQ(send(removal({}))->result, true);
    // Ends the helper behind the client's back.
    platform::stopHelpersStartedOnDemand();
    // The dropped connection is noticed on the main queue.
    MainQueue::shared().runUntil([] { return !PrivilegeHelper::shared().helpConnect(); }, 5s);
    std::string file = makeFile(s.dir / "Users/alice/again.bin", 10);
    auto rec = send(removal({{file, {0, 0}}}));
    EXPECT_EQ(rec->result, true);
    EXPECT_FALSE(exists(file));
    // Reconnecting needs no new install, so the prompt count stays at one.
    EXPECT_EQ(s.authorizer->prompts(), 1);
}

TEST(HelperToolTest, AnswersVersionEndpointAndOtherTypes) {
    HelperSession s;
    auto [proxy, message] =
        PrivilegeHelper::shared().helperProxy(s.label(), platform::ServiceManager::kSystemDomain);
    ASSERT_TRUE(proxy) << message;
    std::string version, endpoint;
    // Both replies may arrive off the test thread, so the counter is atomic and each reply wakes
    // the main queue.
    std::atomic<int> got{0};
    proxy->getVersionWithReply([&](const std::string& v) {
        version = v;
        ++got;
        MainQueue::shared().async([] {});
    });
    proxy->connectWithEndpointReply([&](const std::string& e) {
        endpoint = e;
        ++got;
        MainQueue::shared().async([] {});
    });
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return got == 2; }, 5s));
    EXPECT_FALSE(version.empty());
    // The endpoint the helper reports is the session's socket path.
    EXPECT_EQ(endpoint, s.files().socket);

    auto rec = send({}, 32, -1);  // not built yet: a false result
    EXPECT_EQ(rec->result, false);
    // The index is echoed even on a false result.
    EXPECT_EQ(rec->indices, std::vector<int64_t>{-1});
}

TEST(HelperToolTest, NeverFollowsALinkAndRefusesEscapingPaths) {
    HelperSession s;
    std::string outside = makeFile(s.dir / "outside/target.bin", 50);
    std::string outsideDir = s.dir / "outside";
    makeFile(s.dir / "outside/kept/inner.bin", 5);
    std::string caches = s.dir / "Users/alice/Library/Caches";
    test::makeDir(caches);
    // A link in the caches folder to a file outside it.
    test::makeLink(outside, caches + "/link-to-file");
    // A link in the caches folder to a folder outside it.
    test::makeLink(outsideDir, caches + "/link-to-dir");
    test::makeLink(outsideDir, caches + "/folder-with-link");  // replaced below by a real folder
    std::filesystem::remove(caches + "/folder-with-link");
    test::makeDir(caches + "/folder-with-link");
    test::makeLink(outsideDir, caches + "/folder-with-link/inner-link");
    // No leading slash, so this path is relative.
    std::string relative = "Users/alice/Library/Caches/rel.bin";
    makeFile(s.dir / relative, 5);
    // Names the same file as caches/dotted.bin, but through "..".
    std::string dotted = caches + "/../Caches/dotted.bin";
    makeFile(caches + "/dotted.bin", 5);
    // Reaches a real file only by passing through link-to-dir.
    std::string throughLink = caches + "/link-to-dir/kept/inner.bin";

    auto rec = send(removal({{caches + "/link-to-file", {0, 0}},
                             {caches + "/link-to-dir", {0, 1}},
                             {caches + "/folder-with-link", {0, 2}},
                             {relative, {0, 3}},
                             {dotted, {0, 4}},
                             {throughLink, {0, 5}}}));
    ASSERT_TRUE(rec->result.has_value());
    EXPECT_FALSE(*rec->result);  // not everything could go
    auto status = [&](const std::string& p) { return ints(*find(rec->answer, p)).back(); };
    // Links themselves are removed, status 1, while the files and folders they point to stay.
    EXPECT_EQ(status(caches + "/link-to-file"), 1);
    EXPECT_EQ(status(caches + "/link-to-dir"), 1);
    EXPECT_EQ(status(caches + "/folder-with-link"), 1);
    // Relative, dotted and through-link paths are refused with status 0, and their files remain.
    EXPECT_EQ(status(relative), 0);
    EXPECT_EQ(status(dotted), 0);
    EXPECT_EQ(status(throughLink), 0);
    EXPECT_FALSE(exists(caches + "/link-to-file"));
    EXPECT_FALSE(exists(caches + "/link-to-dir"));
    EXPECT_FALSE(exists(caches + "/folder-with-link"));
    EXPECT_TRUE(exists(outside));
    EXPECT_TRUE(exists(s.dir / "outside/kept/inner.bin"));
    EXPECT_TRUE(exists(s.dir / relative));
    EXPECT_TRUE(exists(caches + "/dotted.bin"));
}

TEST(HelperToolTest, RefusesAPeerOfAnotherUser) {
    test::TempDir dir;
    std::string socket = dir / "h.socket";
    // The helper is told to serve a uid other than this process's own.
    uid_t other = ::getuid() + 1;
    platform::Process helper(test::builtHelperPath(), {"--serve", "--socket", socket, "--uid",
                                                       std::to_string(other), "--idle-exit", "20"});
    ASSERT_TRUE(helper.launch());
    std::string victim = test::makeFile(dir / "victim.bin", 10);
    for (int i = 0; i < 2000 && !exists(socket); ++i) std::this_thread::sleep_for(10ms);
    auto conn = platform::XPCConnection::create(socket);
    std::atomic<bool> invalidated{false};
    conn->setInvalidationHandler([&] { invalidated = true; });
    ASSERT_TRUE(conn->resume(std::chrono::milliseconds(0)));
    std::mutex m;
    std::string error;
    bool replied = false;
    // The request is built in wire form by hand, with op, folders, type and module index, as a
    // delete of the victim file.
    PlistValue request = PlistValue::dict();
    request.set("op", "operationWithFolders");
    request.set("folders", PlistValue(removal({{victim, {0, 0}}})));
    request.set("type", 1);
    request.set("moduleIndex", 0);
    conn->send(
        request,
        [&](const PlistValue&) {
            std::lock_guard l(m);
            replied = true;
        },
        [&](const std::string& e) {
            std::lock_guard l(m);
            error = e;
        });
    // Polls for up to five seconds for the helper to drop the connection.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!invalidated && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(invalidated);
    std::lock_guard l(m);
    // The peer gets no reply, only the error text, and the victim file stays.
    EXPECT_FALSE(replied);
    EXPECT_EQ(error, "the helper serves another user");
    EXPECT_TRUE(exists(victim));
    helper.terminate();
    helper.waitUntilExit();
}

TEST(XPCFramingTest, NegativeIntegersAndNestedDictionariesRoundTrip) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    PlistValue m = PlistValue::dict();
    // Covers negative integers, a nested dictionary, and a path holding a space and a percent
    // escape, which must come back unchanged.
    m.set("result", PlistValue(PlistValue::Array{
                        false, PlistValue(removal({{"/a b/c%20d", {-2, 0, 1}}})), -1}));
    ASSERT_TRUE(platform::writeXPCMessage(fds[0], m));
    auto back = platform::readXPCMessage(fds[1]);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, m);
    // A frame announcing more than the limit is refused without reading it.
    uint8_t huge[4] = {0xff, 0xff, 0xff, 0xff};
    ASSERT_EQ(::write(fds[0], huge, 4), 4);
    EXPECT_FALSE(platform::readXPCMessage(fds[1]));
    ::close(fds[0]);
    ::close(fds[1]);
}

// Open files travel with their frame, in order, as new descriptors of the reader; a reader
// that takes none closes them; a frame with more than the limit is not sent.
TEST(XPCFramingTest, DescriptorsTravelWithTheirFrame) {
    test::TempDir t;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::vector<int> open;
    for (const char* text : {"one", "two", "three"}) {
        std::string path = test::writeText(t / text, text);
        // Three open files whose contents tell them apart after the transfer.
        open.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
    PlistValue m = PlistValue::dict();
    m.set("items", PlistValue(PlistValue::Array{PlistValue("a")}));
    ASSERT_TRUE(platform::writeXPCMessage(fds[0], m, open));
    // A second frame with no descriptors must not pick up any from the first.
    ASSERT_TRUE(platform::writeXPCMessage(fds[0], m));  // none with the second frame
    std::vector<platform::UniqueFd> got;
    ASSERT_TRUE(platform::readXPCMessage(fds[1], &got));
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < got.size(); ++i) {
        char buffer[8] = {};
        EXPECT_GT(::pread(got[i].get(), buffer, sizeof buffer - 1, 0), 0);
        EXPECT_STREQ(buffer, i == 0 ? "one" : i == 1 ? "two" : "three");
        // The reader gets new descriptor numbers, not the writer's.
        EXPECT_NE(got[i].get(), open[i]);
    }
    std::vector<platform::UniqueFd> none;
    ASSERT_TRUE(platform::readXPCMessage(fds[1], &none));
    EXPECT_TRUE(none.empty());

    // Read without asking for them: the reader's copies are closed again.
    ASSERT_TRUE(platform::writeXPCMessage(fds[0], m, open));
    // Opening and closing /dev/null finds the lowest free descriptor. If the reader kept the
    // received copies, they would take low numbers and after would differ from before.
    int before = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(before);
    ASSERT_TRUE(platform::readXPCMessage(fds[1]));
    int after = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(after, before);
    ::close(after);

    // One descriptor over kMaxXPCDescriptors makes the write fail; repeating the same descriptor
    // is enough to reach the count.
    std::vector<int> tooMany(platform::kMaxXPCDescriptors + 1, open[0]);
    EXPECT_FALSE(platform::writeXPCMessage(fds[0], m, tooMany));
    for (int fd : open) ::close(fd);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace clarimond

namespace clarimond {
namespace {

TEST(ServiceManagerTest, LinuxLayoutWritesSocketActivatedUnitsAndStartsOnDemandUnderAPrivateRoot) {
    test::HelperSession s;
    // A root containing a space and a percent sign tests quoting in the written unit files.
    platform::Layout::setCurrent(platform::Layout::linux(s.dir / "with space%", "alice"));
    auto f = s.files();
    EXPECT_EQ(f.tool, s.dir / "with space%/usr/local/libexec/com.kestrova.Clarimond.NewHelperTool");
    EXPECT_EQ(
        f.serviceDescription,
        s.dir / "with space%/etc/systemd/system/com.kestrova.Clarimond.NewHelperTool.service");
    EXPECT_EQ(f.socketUnit,
              s.dir / "with space%/etc/systemd/system/com.kestrova.Clarimond.NewHelperTool.socket");
    std::string file = test::makeFile(s.dir / "with space%/home/alice/.cache/x", 9);
    auto rec = std::make_shared<Recorder>();
    XPCUtil::shared().operationWithFolder(removal({{file, {0, 0}}}), rec, 1, 0);
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return rec->done(); }, 10s));
    ASSERT_TRUE(rec->failures.empty()) << rec->failures.front();
    EXPECT_FALSE(test::exists(file));
    auto socketUnit = platform::readWholeFile(f.socketUnit);
    ASSERT_TRUE(socketUnit);
    // The socket unit listens on the session's socket path.
    EXPECT_NE(socketUnit->find("ListenStream=" + f.socket + "\n"), std::string::npos);
    auto service = platform::readWholeFile(f.serviceDescription);
    ASSERT_TRUE(service);
    // The service passes this process's uid after --uid, quoted.
    EXPECT_NE(service->find("--uid\" \"" + std::to_string(::getuid()) + "\""), std::string::npos);
    EXPECT_NE(service->find("with space%%"), std::string::npos);  // systemd's specifier escape
}

}  // namespace
}  // namespace clarimond
