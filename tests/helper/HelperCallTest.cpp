// A helper job with the run shape, over the real helper process: one completion with the reply
// decoded, the helper's failure as the completion's error, and a cancel that ends the wait.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "helper/HelperCall.h"
#include "helper/PrivilegeHelper.h"
#include "helper/XPCUtil.h"
#include "platform/fs/FileIO.h"
#include "platform/run/Dispatch.h"
#include "platform/system/Layout.h"
#include "platform/system/Processes.h"
#include "status/MaintenanceTasks.h"
#include "support/HelperSession.h"

namespace clarimond {
namespace {

using namespace std::chrono_literals;

void tool(const std::string& path, const std::string& body) {
    std::string p = test::writeText(path, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
}

HelperCall dnsFlush() {
    HelperCall call;
    call.send = [](auto receiver) { DNSService::flush(receiver); };
    call.answerIndex = DNSService::kModuleIndex;
    return call;
}

struct Observed {
    int completions = 0;
    platform::Completion<HelperAnswer> last;
};

}  // namespace

TEST(HelperCall, CompletesOnceWithTheDecodedReplyOrTheHelpersFailure) {
    test::HelperSession s;
    platform::Layout::setCurrent(platform::Layout::linux(s.root(), platform::currentLoginName()));
    tool(s.root() + "/usr/bin/resolvectl", "exit 1\n");
    tool(s.root() + "/usr/sbin/nscd", "exit 0\n");

    auto done = runHelperCall(dnsFlush());
    EXPECT_EQ(done.error, "");
    EXPECT_FALSE(done.stopped);
    const auto* reply = done.results.reply(DNSService::kModuleIndex);
    ASSERT_NE(reply, nullptr);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(DNSService::resolverOf(reply->folders), "nscd");

    // A cancel ends the job at once; the helper's later answer is dropped, not a second end.
    tool(s.root() + "/usr/sbin/nscd", "sleep 1\nexit 0\n");
    Observed run;
    platform::RunObserver<HelperAnswer> observer;
    observer.done = [&](platform::Completion<HelperAnswer> c) {
        ++run.completions;
        run.last = std::move(c);
    };
    auto handle = startHelperCall(dnsFlush(), observer);
    handle->cancel();
    platform::MainQueue::shared().runUntil([] { return false; }, 2500ms);
    EXPECT_EQ(run.completions, 1);
    EXPECT_TRUE(run.last.stopped);
    EXPECT_TRUE(handle->isDone());

    // The administrator refuses the install: the helper's failure is the completion's error.
    XPCUtil::shared().reset();
    PrivilegeHelper::shared().reset();
    s.useBundle("8", true);
    s.authorizer->script(platform::ScriptedAuthorizer::Outcome::cancel);
    PrivilegeHelper::shared().setAuthorizer(s.authorizer);
    done = runHelperCall(dnsFlush());
    EXPECT_NE(done.error, "");
    EXPECT_EQ(done.results.reply(DNSService::kModuleIndex), nullptr);
    platform::Layout::setCurrent(platform::Layout::systemDefault());
}

TEST(HelperCall, AnEntryIsDoneWhenItsListEndsInOne) {
    using platform::PlistValue;
    auto list = [](std::vector<int64_t> v) {
        PlistValue a = PlistValue::array();
        for (auto n : v) a.append(PlistValue(n));
        return a;
    };
    EXPECT_TRUE(helperEntryDone(list({0, 1})));
    EXPECT_FALSE(helperEntryDone(list({1, 0})));
    EXPECT_FALSE(helperEntryDone(list({})));
    EXPECT_FALSE(helperEntryDone(PlistValue("1")));
}

}  // namespace clarimond
