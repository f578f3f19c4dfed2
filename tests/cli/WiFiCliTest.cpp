// clarimond wifi and clarimond speedtest, run as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/Cli.h"
#include "support/FakeNmcli.h"
#include "support/SpeedServer.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::test;
using nlohmann::json;

namespace {

// Creates the home on every call, which is harmless when it exists, then runs under the Linux
// layout.
std::vector<std::string> on(const TempDir& tmp, std::vector<std::string> args) {
    std::filesystem::create_directories(tmp.path() + "/home/alice");  // --user needs a home
    return onMachine("linux", tmp.path(), std::move(args));
}

}  // namespace

// With no fake nmcli installed, each command exits with 1, prints the NetworkManager message on
// standard error and leaves standard output empty.
TEST(WiFiCli, WithoutNetworkManagerEveryCommandFails) {
    TempDir tmp;
    for (std::vector<std::string> cmd : {std::vector<std::string>{"wifi"},
                                         {"wifi", "info"},
                                         {"wifi", "networks"},
                                         {"wifi", "known"},
                                         {"wifi", "password", "Home"}}) {
        auto r = runClarimond(on(tmp, cmd));
        EXPECT_EQ(r.exitCode, 1) << cmd.back();
        EXPECT_NE(r.errorOutput.find("Wi-Fi: NetworkManager is not running"), std::string::npos)
            << r.errorOutput;
        EXPECT_EQ(r.output, "");
    }
    // --json still prints a document on failure: NetworkManager false and empty arrays.
    auto info = runClarimond(on(tmp, {"wifi", "--json"}));
    EXPECT_EQ(info.exitCode, 1);
    auto j = json::parse(info.output);
    EXPECT_EQ(j["networkManager"], false);
    EXPECT_EQ(j["interfaces"], json::array());
    auto networks = runClarimond(on(tmp, {"wifi", "networks", "--json"}));
    EXPECT_EQ(json::parse(networks.output)["networks"], json::array());
    auto known = runClarimond(on(tmp, {"wifi", "known", "--json"}));
    EXPECT_EQ(json::parse(known.output)["known"], json::array());
}

TEST(WiFiCli, InformationNetworksAndPasswords) {
    TempDir tmp;
    // Provides a fake nmcli and a fake /proc/net under the temp root.
    installFakeNmcli(tmp.path());
    installFakeProcNet(tmp.path());

    auto info = runClarimond(on(tmp, {"wifi"}));
    ASSERT_EQ(info.exitCode, 0) << info.errorOutput;
    // Labels are padded to one column width. The SSID contains a colon and must come through
    // whole.
    EXPECT_NE(info.output.find("WiFi Name     Home:Net"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Signal        -52 dBm (Good)"), std::string::npos);
    EXPECT_NE(info.output.find("Gateway       192.168.1.1"), std::string::npos);
    EXPECT_NE(info.output.find("Subnet Mask   255.255.255.0"), std::string::npos);
    EXPECT_NE(info.output.find("Security      WPA2 Personal"), std::string::npos);

    auto networks = runClarimond(on(tmp, {"wifi", "networks"}));
    ASSERT_EQ(networks.exitCode, 0) << networks.errorOutput;
    EXPECT_NE(networks.output.find("* Home:Net"), std::string::npos) << networks.output;
    EXPECT_NE(networks.output.find("(hidden)"), std::string::npos);
    EXPECT_NE(networks.output.find("WPA2 Enterprise"), std::string::npos);
    auto nj = json::parse(runClarimond(on(tmp, {"wifi", "networks", "--json"})).output);
    // The fake reports five networks, including a hidden one.
    EXPECT_EQ(nj["networks"].size(), 5u);

    auto known = runClarimond(on(tmp, {"wifi", "known"}));
    ASSERT_EQ(known.exitCode, 0) << known.errorOutput;
    EXPECT_NE(known.output.find("Old Cafe"), std::string::npos) << known.output;
    // The plain listing never shows the password and never asks nmcli for secrets.
    EXPECT_EQ(known.output.find("hunter2"), std::string::npos);  // only on request
    EXPECT_EQ(fakeNmcliLog(tmp.path()).find("--show-secrets"), std::string::npos);

    // Prints exactly the password and a newline, with nothing else on standard output.
    auto password = runClarimond(on(tmp, {"wifi", "password", "Home:Net"}));
    ASSERT_EQ(password.exitCode, 0) << password.errorOutput;
    EXPECT_EQ(password.output, "hunter2\n");
    // The record now remembers it; listing still shows no password.
    auto kj = json::parse(runClarimond(on(tmp, {"wifi", "known", "--json"})).output);
    // Two known networks; the first is the connected one, now marked as recorded.
    ASSERT_EQ(kj["known"].size(), 2u);
    EXPECT_EQ(kj["known"][0]["ssid"], "Home:Net");
    EXPECT_EQ(kj["known"][0]["recorded"], true);
    EXPECT_EQ(kj["known"][0]["connected"], true);
    // The password appears nowhere in the JSON listing.
    EXPECT_EQ(kj.dump().find("hunter2"), std::string::npos);

    // An unknown network exits with 1 and a message instead of an empty password.
    auto missing = runClarimond(on(tmp, {"wifi", "password", "Nowhere"}));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.errorOutput.find("Could not update: no saved password"), std::string::npos)
        << missing.errorOutput;
}

// A local server keeps the test off the network. One second and two streams keep the run short.
TEST(SpeedTestCli, FiguresFromALoopbackServer) {
    SpeedServer server;
    ASSERT_GT(server.port(), 0);
    TempDir tmp;
    auto r = runClarimond(on(tmp, {"speedtest", "--server", server.url(), "--duration", "1",
                                   "--streams", "2", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto j = json::parse(r.output);
    EXPECT_EQ(j["server"], server.url());
    EXPECT_EQ(j["completed"], true);
    // Any positive rate passes; on loopback the exact figures vary from run to run.
    EXPECT_GT(j["downloadMbps"].get<double>(), 0);
    EXPECT_GT(j["uploadMbps"].get<double>(), 0);
    EXPECT_GE(j["pingMs"].get<double>(), 0);
}

TEST(SpeedTestCli, BadServerAndFailures) {
    TempDir tmp;
    // A non-HTTP server URL is a usage error, so the exit code is 2.
    auto usage = runClarimond(on(tmp, {"speedtest", "--server", "ftp://example"}));
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.errorOutput.find("clarimond: "), std::string::npos);

    // The failing server answers 503. The run exits with 1, reports the status, and still prints
    // the human summary with a placeholder for the download figure.
    SpeedServer failing(503);
    ASSERT_GT(failing.port(), 0);
    auto r = runClarimond(on(tmp, {"speedtest", "--server", failing.url(), "--duration", "1"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errorOutput.find("clarimond: speed test failed: the server answered 503"),
              std::string::npos)
        << r.errorOutput;
    EXPECT_NE(r.output.find("Download:  Unkown"), std::string::npos) << r.output;
}
