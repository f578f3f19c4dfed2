// Helper type 16, the known-network sweep, through the real helper process.
#include <gtest/gtest.h>

#include <mutex>

#include "helper/XPCUtil.h"
#include "network/WIFIService.h"
#include "platform/run/Dispatch.h"
#include "support/FakeNmcli.h"
#include "support/HelperSession.h"

namespace clarimond {
namespace {

using platform::MainQueue;
using platform::PlistValue;
using namespace std::chrono_literals;

class SweepRecorder : public DeleteFilesProgressProtocol {
  public:
    void installFailWithError(const std::string& error, int64_t) override {
        std::lock_guard lock(mutex);
        failure = error;
        done = true;
        MainQueue::shared().async([] {});
    }
    void processedWithUrl(const std::string&, int64_t, int64_t) override {}
    void finishedWithResult(bool ok, const PlistValue::Dict& folders,
                            int64_t moduleIndex) override {
        std::lock_guard lock(mutex);
        result = ok;
        answer = folders;
        index = moduleIndex;
        done = true;
        MainQueue::shared().async([] {});
    }
    std::mutex mutex;
    bool done = false;
    std::optional<bool> result;
    std::string failure;
    PlistValue::Dict answer;
    int64_t index = 0;
};

std::shared_ptr<SweepRecorder> sweep() {
    auto rec = std::make_shared<SweepRecorder>();
    WIFIService::refreshKnownNetworks(rec);
    EXPECT_TRUE(MainQueue::shared().runUntil(
        [&] {
            std::lock_guard lock(rec->mutex);
            return rec->done;
        },
        20s));
    return rec;
}

TEST(WifiSweepTest, AnswersSavedNetworksWithoutSecrets) {
    test::HelperSession s;
    test::installFakeNmcli(s.root());
    auto rec = sweep();
    ASSERT_EQ(rec->failure, "");
    EXPECT_EQ(rec->result, true);
    EXPECT_EQ(rec->index, -1);
    auto known = WIFIService::knownNetworksFromReply(rec->answer);
    ASSERT_EQ(known.size(), 2u);
    EXPECT_EQ(known[0].ssid, "Home:Net");
    EXPECT_EQ(known[0].security, platform::kWiFiSecurityWPA2Personal);
    EXPECT_EQ(known[1].ssid, "Old Cafe");
    std::string log = test::fakeNmcliLog(s.root());
    EXPECT_NE(log.find("connection show uuid 1111-aaaa"), std::string::npos);
    EXPECT_EQ(log.find("--show-secrets"), std::string::npos);  // the helper never asks for them
    EXPECT_EQ(log.find("-s "), std::string::npos);
}

TEST(WifiSweepTest, WithoutNetworkManagerTheSweepFails) {
    test::HelperSession s;
    auto rec = sweep();
    ASSERT_EQ(rec->failure, "");
    EXPECT_EQ(rec->result, false);
    EXPECT_TRUE(rec->answer.empty());
}

}  // namespace
}  // namespace clarimond
