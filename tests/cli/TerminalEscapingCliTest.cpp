// Names from the disk reach the terminal escaped: control characters and bytes that are not
// UTF-8 are shown as \xHH in human output, so a file name cannot drive the terminal. JSON keeps
// the name itself.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/system/CommandRunner.h"
#include "support/BrowserFixtures.h"
#include "support/Cli.h"
#include "support/FakeNmcli.h"
#include "support/NtfsMachine.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

using namespace clarimond;
using clarimond::test::makeFile;
using clarimond::test::writeText;

namespace {

// Pairs a raw file name with the escaped form that human output must show for it.
struct Name {
    std::string raw;
    std::string shown;
};

// Each entry covers one kind of name: an escape sequence, C0 controls (tab and newline are escaped
// in names too), a lone byte outside UTF-8, a C1 control whose two valid UTF-8 bytes are both
// escaped, DEL, a cut-off multibyte sequence, and valid UTF-8 that must pass through unchanged. An
// escape is \x followed by two uppercase hex digits.
const Name kNames[] = {
    {"red\x1b[31mtext", "red\\x1B[31mtext"},
    {"bell\x07tab\tnew\nline", "bell\\x07tab\\x09new\\x0Aline"},
    {"latin1 caf\xe9", "latin1 caf\\xE9"},
    {"csi \xc2\x9b"
     "2J",
     "csi \\xC2\\x9B2J"},
    {"del\x7f", "del\\x7F"},
    {"cut \xe2\x82", "cut \\xE2\\x82"},
    {"fine \xe2\x82\xac \xc3\xa9t\xc3\xa9", "fine \xe2\x82\xac \xc3\xa9t\xc3\xa9"},
};

// image-hash gets a real picture and a text file under each name. It exits 1 because of the text
// file, printing the picture's path on stdout and the error about the text file on stderr, and
// both paths must be escaped.
TEST(TerminalEscapingCli, PicturesAndErrorsShowEscapedNames) {
    test::TempDir tmp;
    for (const auto& n : kNames) {
        SCOPED_TRACE(n.shown);
        const std::string picture =
            test::writePng(tmp / (n.raw + ".png"), test::solidPicture(16, 16, 9, 9, 9));
        const std::string text = test::writeText(tmp / (n.raw + ".txt"), "not a picture");
        auto r = test::runClarimond({"image-hash", picture, text});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find(tmp / (n.shown + ".png")), std::string::npos) << r.output;
        EXPECT_NE(r.errorOutput.find(tmp / (n.shown + ".txt")), std::string::npos) << r.errorOutput;
        // The raw-absence check is made only when escaping changes the name, since an unchanged
        // name is supposed to appear as it is.
        if (n.raw != n.shown) {
            EXPECT_EQ(r.output.find(n.raw), std::string::npos);
            EXPECT_EQ(r.errorOutput.find(n.raw), std::string::npos);
        }
    }
}

TEST(TerminalEscapingCli, HideListsEscapedPathsAndJsonKeepsThem) {
    test::TempDir tmp;
    std::filesystem::create_directories(tmp.path() + "/Users/alice");  // --user needs a home
    auto hide = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "hide");
        // Each run gets "7777\n" on standard input, which --passcode-stdin reads as the passcode
        // set at the start.
        return test::runClarimond(test::onMachine("macos", tmp.path(), std::move(args)), "7777\n");
    };
    ASSERT_EQ(hide({"passcode", "set", "--passcode-stdin"}).exitCode, 0);
    const std::string docs = tmp.path() + "/Users/alice/Documents/";
    const std::string raw = docs + "red\x1b[31mtext.txt";
    test::writeText(raw, "x");
    auto r = hide({"add", "--passcode-stdin", raw});
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_NE(r.output.find(docs + "red\\x1B[31mtext.txt"), std::string::npos) << r.output;
    r = hide({"list", "--passcode-stdin"});
    EXPECT_NE(r.output.find(docs + "red\\x1B[31mtext.txt"), std::string::npos) << r.output;
    // Beyond the expected escaped form, no ESC byte may appear anywhere in the listing.
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
    r = hide({"list", "--json", "--passcode-stdin"});
    auto j = nlohmann::json::parse(r.output);
    // JSON output must keep the exact raw path, escape byte included.
    EXPECT_EQ(j["records"][0]["originalPath"], raw);
}

// A byte that can drive a terminal: C0 controls but tab and newline, DEL, and the C1 controls
// (U+0080..U+009F, as UTF-8).
bool hasRawControl(const std::string& text) {
    // Scans byte by byte. For example "red\x1b[31m" fails at the 0x1B byte, and "\xc2\x9b" fails
    // at the 0xC2 because the next byte falls in 0x80..0x9F. Tab and newline are allowed because
    // ordinary output uses them.
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return true;
        // The i + 1 bound stops a 0xC2 at the very end from reading past the string.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

// Every command that prints a name, each over a name planted where it reads: whatever it prints
// on either stream holds the name escaped, and no byte of it raw.
TEST(TerminalEscapingCli, EveryCommandThatPrintsANameEscapesIt) {
    // One name combines an escape sequence, a BEL byte and a C1 control, so a single check covers
    // all three kinds.
    const std::string hostile = "red\x1b[31mX\x07\xc2\x9b";
    const std::string shown = "red\\x1B[31mX\\x07\\xC2\\x9B";
    struct Case {
        const char* command;
        // Plants the name under the fake root and returns the arguments after the prefix.
        std::function<std::vector<std::string>(const std::string& root, const std::string& home)>
            plant;
    };
    // The two files are 4096 identical bytes, so they count as duplicates, and --min-size 1 lets
    // files of that size through.
    const std::string kSame(4096, 'd');
    const Case cases[] = {
        {"duplicates",
         [&](const std::string&, const std::string& home) {
             writeText(home + "/Docs/" + hostile + ".bin", kSame);
             writeText(home + "/Docs/copy of " + hostile + ".bin", kSame);
             return std::vector<std::string>{"duplicates", "--min-size", "1", home + "/Docs"};
         }},
        {"duplicates clean",
         [&](const std::string&, const std::string& home) {
             writeText(home + "/Docs/" + hostile + ".bin", kSame);
             writeText(home + "/Docs/copy of " + hostile + ".bin", kSame);
             return std::vector<std::string>{"duplicates", "clean",      "--keep",
                                             "first",      "--min-size", "1",
                                             "--dry-run",  "--details",  home + "/Docs"};
         }},
        {"large-old",
         [&](const std::string&, const std::string& home) {
             // The 6 MB movie is expected to be listed by large-old under the hostile name.
             makeFile(home + "/Movies/" + hostile + ".mov", 6'000'000);
             return std::vector<std::string>{"large-old", home};
         }},
        {"similar",
         [&](const std::string&, const std::string& home) {
             test::makeDir(home + "/Pictures/trip");
             auto picture = test::solidPicture(32, 32, 200, 10, 10);
             test::writePng(home + "/Pictures/" + hostile + ".png", picture);
             test::writePng(home + "/Pictures/trip/" + hostile + " copy.png", picture);
             return std::vector<std::string>{"similar", home + "/Pictures"};
         }},
        {"uninstall list",
         [&](const std::string&, const std::string& home) {
             // uninstall list gets no path: it has to find the AppImage under home/Applications on
             // its own.
             writeText(home + "/Applications/" + hostile + "-x86_64.AppImage", "an AppImage");
             return std::vector<std::string>{"uninstall", "list"};
         }},
        {"uninstall",
         [&](const std::string&, const std::string& home) {
             writeText(home + "/Applications/" + hostile + "-x86_64.AppImage", "an AppImage");
             writeText(home + "/.config/" + hostile + "/settings", "x");
             // The application is named on the command line, and its settings folder under .config
             // carries the same name, so it appears among the leftovers in the dry run.
             return std::vector<std::string>{"uninstall", hostile, "--dry-run", "--details"};
         }},
        {"privacy",
         [&](const std::string&, const std::string& home) {
             // The browser history database gets one visit whose URL and title both contain the
             // name.
             test::FixtureDb history(home + "/.config/google-chrome/Default/History",
                                     "chrome_history");
             test::addChromeVisit(history, 1, "https://example.com/" + hostile, hostile,
                                  test::chromeTime(1700000000));
             return std::vector<std::string>{"privacy", "scan", "--details"};
         }},
        {"wifi",
         [&](const std::string& root, const std::string&) {
             test::installFakeNmcli(root);
             test::installFakeProcNet(root);
             // Here the name reaches the program only as a network name on the command line.
             return std::vector<std::string>{"wifi", "password", hostile};
         }},
        {"ntfs",
         [&](const std::string& root, const std::string&) {
             test::installNtfsMachine(root);
             writeText(root + "/media/alice/Backup/" + hostile + ".txt", "x");
             return std::vector<std::string>{"ntfs", "files", "sdb1"};
         }},
        {"ntfs (unknown volume)",
         [&](const std::string& root, const std::string&) {
             test::installNtfsMachine(root);
             return std::vector<std::string>{"ntfs", "files", hostile};
         }},
        {"rar create",
         [&](const std::string&, const std::string& home) {
             writeText(home + "/" + hostile + "/note.txt", "x");
             return std::vector<std::string>{"rar", "create", home + "/" + hostile};
         }},
        {"rar (not an archive)",
         [&](const std::string&, const std::string& home) {
             // A .7z file given to rar extract is expected to fail, and its escaped path must
             // appear in the error.
             writeText(home + "/" + hostile + ".7z", "x");
             return std::vector<std::string>{"rar", "extract", home + "/" + hostile + ".7z"};
         }},
        {"info",
         [&](const std::string&, const std::string& home) {
             writeText(home + "/box/" + hostile + ".txt", "some words\n");
             return std::vector<std::string>{"info", home + "/box"};
         }},
        {"info (missing)",
         [&](const std::string&, const std::string& home) {
             // The missing path is checked the same way, through the error output.
             return std::vector<std::string>{"info", home + "/" + hostile};
         }},
        {"shred",
         [&](const std::string&, const std::string& home) {
             writeText(home + "/Letters/" + hostile + ".txt", "secret");
             return std::vector<std::string>{"shred", home + "/Letters", "--dry-run"};
         }},
        {"junk scan",
         [&](const std::string&, const std::string& home) {
             writeText(home + "/.cache/" + hostile + "/blob", "cached");
             return std::vector<std::string>{"junk", "scan"};
         }},
        {"maintenance list",
         [&](const std::string&, const std::string& home) {
             writeText(home + "/.config/autostart/x.desktop",
                       "[Desktop Entry]\nType=Application\nName=" + hostile + "\nExec=true\n");
             return std::vector<std::string>{"maintenance", "list"};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Every case gets a fresh root, so files planted by one case never reach the next.
        test::TempDir tmp;
        const std::string home = tmp.path() + "/home/alice";
        test::makeDir(home);
        auto r =
            test::runClarimond(test::onMachine("linux", tmp.path(), c.plant(tmp.path(), home)));
        // stdout and stderr are checked together, since some cases report the name only as an
        // error.
        const std::string both = r.output + r.errorOutput;
        EXPECT_FALSE(hasRawControl(both)) << both;
        EXPECT_NE(both.find(shown), std::string::npos) << both;
    }
}

// The watcher prints as it goes: an application trashed under the name reaches it escaped.
TEST(TerminalEscapingCli, WatchEscapesATrashedName) {
    const std::string hostile = "red\x1b[31mX\x07\xc2\x9b";
    test::TempDir tmp;
    const std::string trash = tmp.path() + "/home/alice/.local/share/Trash/files";
    // The Trash folder must exist before launch so that the watcher can watch it from the start.
    test::makeDir(trash);
    platform::Process proc(test::clarimondPath(),
                           test::onMachine("linux", tmp.path(), {"watch", "--no-notify"}));
    std::mutex mutex;
    std::string output;
    proc.setOutputHandler([&](const std::string& chunk) {
        std::lock_guard lock(mutex);
        output += chunk;
    });
    ASSERT_TRUE(proc.launch());
    // Polls for up to 500 × 20 ms = 10 s for the fragment, releasing the lock while it sleeps so
    // the reader thread can append.
    auto waitFor = [&](const std::string& fragment) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex);
                if (output.find(fragment) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    // The application is created only after the startup line appears, so it shows up while the
    // watcher is already running.
    ASSERT_TRUE(waitFor("Trash (Ctrl-C stops)"));
    test::makeDir(trash + "/" + hostile + ".app/Contents");
    EXPECT_TRUE(waitFor("red\\x1B[31mX\\x07\\xC2\\x9B.app"));
    proc.interrupt();
    proc.waitUntilExit();
    std::lock_guard lock(mutex);
    // The error output is checked as well, because both streams reach the terminal.
    EXPECT_FALSE(hasRawControl(output + proc.errorOutput())) << output;
}

}  // namespace
