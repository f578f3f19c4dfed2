// clarimond dns, awake, maintenance and ntfs over fixture machines.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/Cli.h"
#include "support/NtfsMachine.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::test;
using nlohmann::json;

namespace {

std::vector<std::string> on(const TempDir& tmp, std::vector<std::string> args) {
    std::vector<std::string> all = {"--layout", "linux", "--root", tmp.path(), "--user", "alice"};
    std::filesystem::create_directories(tmp.path() + "/home/alice");  // --user needs a home
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

}  // namespace

TEST(MaintenanceCli, DnsStatusAwakeAndAutostart) {
    TempDir tmp;
    auto dns = runClarimond(on(tmp, {"dns", "status"}));
    EXPECT_EQ(dns.exitCode, 0);
    EXPECT_EQ(dns.output, "No cleanup history\n");
    EXPECT_EQ(json::parse(runClarimond(on(tmp, {"dns", "status", "--json"})).output)["lastFlush"],
              nullptr);

    auto stop = runClarimond(on(tmp, {"awake", "--stop"}));
    EXPECT_EQ(stop.exitCode, 1);
    EXPECT_NE(stop.errorOutput.find("no keep-awake is running"), std::string::npos);
    auto noTool = runClarimond(on(tmp, {"awake", "2 H"}));
    EXPECT_EQ(noTool.exitCode, 1);
    EXPECT_NE(noTool.errorOutput.find("systemd-inhibit"), std::string::npos);

    writeText(tmp / "etc/xdg/autostart/updater.desktop", "[Desktop Entry]\nName=Updater\n");
    writeText(tmp / "home/alice/.config/autostart/mine.desktop",
              "[Desktop Entry]\nName=Mine\nHidden=true\n");
    auto list = runClarimond(on(tmp, {"maintenance", "list"}));
    ASSERT_EQ(list.exitCode, 0) << list.errorOutput;
    EXPECT_NE(list.output.find("off  Mine"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("on   Updater"), std::string::npos);
    auto systemRemoval = runClarimond(on(tmp, {"maintenance", "remove", "updater", "--yes"}));
    EXPECT_EQ(systemRemoval.exitCode, 2);
    EXPECT_TRUE(exists(tmp / "etc/xdg/autostart/updater.desktop"));
    auto dry = runClarimond(on(tmp, {"maintenance", "remove", "mine", "--dry-run"}));
    EXPECT_EQ(dry.exitCode, 0);
    EXPECT_NE(dry.output.find("would remove " + tmp / "home/alice/.config/autostart/mine.desktop"),
              std::string::npos);
    EXPECT_TRUE(exists(tmp / "home/alice/.config/autostart/mine.desktop"));
}

TEST(MaintenanceCli, NtfsListAndFiles) {
    TempDir tmp;
    installNtfsMachine(tmp.path());
    auto list = runClarimond(on(tmp, {"ntfs", "list", "--json"}));
    ASSERT_EQ(list.exitCode, 0) << list.errorOutput;
    auto j = json::parse(list.output);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["device"], "sdb1");
    EXPECT_EQ(j[0]["writable"], false);
    EXPECT_EQ(j[1]["device"], "sdd1");
    EXPECT_EQ(j[1]["writable"], true);
    auto files = runClarimond(on(tmp, {"ntfs", "files", "sdb1"}));
    ASSERT_EQ(files.exitCode, 0) << files.errorOutput;
    EXPECT_EQ(files.output, "Docs/  0 bytes\na.txt  5 bytes\n");
    auto unknown = runClarimond(on(tmp, {"ntfs", "files", "sdc1"}));
    EXPECT_EQ(unknown.exitCode, 2);

    // Mounted for writing by the helper: the volume is that mount, listed once, and found by
    // the name it is listed with.
    addWritableMount(tmp.path(), "/run/clarimond/ntfs/sdb1");
    writeText(tmp / "run/clarimond/ntfs/sdb1/new.txt", "x");
    auto writable = json::parse(runClarimond(on(tmp, {"ntfs", "list", "--json"})).output);
    ASSERT_EQ(writable.size(), 2u);
    EXPECT_EQ(writable[1]["device"], "sdb1");
    EXPECT_EQ(writable[1]["mountPoint"], tmp / "run/clarimond/ntfs/sdb1");
    EXPECT_EQ(writable[1]["writable"], true);
    auto byPoint = runClarimond(on(tmp, {"ntfs", "files", tmp / "run/clarimond/ntfs/sdb1"}));
    EXPECT_EQ(byPoint.output, "new.txt  1 byte\n") << byPoint.errorOutput;
}
