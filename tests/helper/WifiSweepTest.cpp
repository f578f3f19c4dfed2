// Helper type 16, the known-network sweep, through the real helper process.
#include <gtest/gtest.h>

#include <mutex>

#include "helper/XPCUtil.h"
#include "network/WIFIService.h"
#include "platform/run/Dispatch.h"
#include "support/FakeNmcli.h"
#include "support/HelperReplies.h"
#include "support/HelperSession.h"

namespace clarimond {
namespace {

using platform::MainQueue;
using platform::PlistValue;
using namespace std::chrono_literals;

// Runs the known-network refresh against the helper of the current session and records every reply
// in a shared recorder. If no end of replies arrives, the calling test fails but keeps running,
// and the recorder is still returned so its failure, result, index and answer can be checked.
std::shared_ptr<test::RecordedReplies> sweep() {
    auto rec = std::make_shared<test::RecordedReplies>();
    WIFIService::refreshKnownNetworks(rec);
    EXPECT_TRUE(rec->waitForEnd());
    return rec;
}

// With the fake nmcli installed, the sweep succeeds with index -1 and exactly two saved networks,
// in order. The fake's log must show a per-connection query by uuid and neither the long nor the
// short secrets flag.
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

// No fake nmcli is installed here, so the exchange itself succeeds (empty failure) but reports
// false with an empty answer.
TEST(WifiSweepTest, WithoutNetworkManagerTheSweepFails) {
    test::HelperSession s;
    auto rec = sweep();
    ASSERT_EQ(rec->failure, "");
    EXPECT_EQ(rec->result, false);
    EXPECT_TRUE(rec->answer.empty());
}

}  // namespace
}  // namespace clarimond
