/*
 * Checks the information panel service against known answers. It covers byte counts shown in
 * decimal units, and line, word and character counts. It compares MD5 and SHA-512 digests with
 * what md5sum and sha512sum print, checks a folder digest that depends only on contents, and
 * checks which keys are left out when a value cannot be computed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "filetools/FileManagerService.h"
#include "platform/formats/Digest.h"
#include "platform/system/CommandRunner.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

using platform::FileURL;
using test::TempDir;

FileURL urlOf(const std::string& path) { return FileURL::fromPath(path); }

// Runs the tool on the path and keeps its output up to the first space, which is the hex digest;
// the file name follows that space.
std::string toolDigest(const char* tool, const std::string& path) {
    auto r = platform::runCommand(tool, {path});
    return r.output.substr(0, r.output.find(' '));
}

// Units step by 1000, not 1024, and round to the nearest value. So 1499 bytes gives 1 KB, while
// 999500 rounds to 1000 KB and is therefore shown as 1 MB. Zero has its own wording.
TEST(ByteCountFormat, SystemStyle) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},           {999, "999 bytes"}, {1000, "1 KB"},
        {1499, "1 KB"},          {999499, "999 KB"},      {999500, "1 MB"},   {1500000, "1.5 MB"},
        {1230000000, "1.23 GB"}, {2000000000000, "2 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatByteCount(bytes), text) << bytes;
}

TEST(FileManagerService, TextFileCountsAndDigestsMatchTheSystemTools) {
    TempDir dir;
    // 3 lines, 10 words, 60 bytes.
    auto path = test::writeText(dir / "notes file.txt",
                                "alpha beta gamma\ndelta epsilon zeta\neta theta iota kappa...\n");
    FileManagerService service;
    auto info = service.additionalInfo(urlOf(path));
    EXPECT_EQ(info["File Lines"], "3");
    EXPECT_EQ(info["File Words"], "10");
    EXPECT_EQ(info["File Characters"], "60");
    EXPECT_EQ(info["MD5"], toolDigest("/usr/bin/md5sum", path));
    EXPECT_EQ(info["SHA512"], toolDigest("/usr/bin/sha512sum", path));
    EXPECT_EQ(info.count("SubPath"), 0u);

    auto base = service.baseInfo(urlOf(path));
    EXPECT_EQ(base["Path"], path);  // a real blank, not "%20"
    EXPECT_EQ(base["Size"], "60 bytes");
    // A file that was just written has equal creation and modification stamps; the length check
    // fixes the stamp format at 19 characters, from the year down to the seconds.
    EXPECT_EQ(base["Created"], base["Last Modified"]);
    EXPECT_EQ(base["Created"].size(), std::string("2026-01-02 03:04:05").size());
}

TEST(FileManagerService, IdenticalFoldersGetOneDigestWhateverTheCreationOrder) {
    TempDir dir;
    const char* names[] = {"b.txt", "a.txt", "sub/c.txt", ".hidden", "z.txt"};
    // Each file's contents are its own name, and the two folders receive the same files in
    // opposite orders.
    for (int i = 0; i < 5; ++i) test::writeText(dir / ("one/" + std::string(names[i])), names[i]);
    for (int i = 4; i >= 0; --i) test::writeText(dir / ("two/" + std::string(names[i])), names[i]);
    FileManagerService service;
    auto one = service.additionalInfo(FileURL::fromPath(dir / "one", true));
    auto two = service.additionalInfo(FileURL::fromPath(dir / "two", true));
    ASSERT_FALSE(one["MD5"].empty());
    EXPECT_EQ(one["MD5"], two["MD5"]);
    // SubPath lists every entry, folders included, in sorted order, so .hidden comes first and sub
    // comes just before its child.
    EXPECT_EQ(one["SubPath"], dir / "one/.hidden" + "\n" + dir / "one/a.txt" + "\n" +
                                  dir / "one/b.txt" + "\n" + dir / "one/sub" + "\n" +
                                  dir / "one/sub/c.txt" + "\n" + dir / "one/z.txt");
    auto base = service.baseInfo(FileURL::fromPath(dir / "one", true));
    // 31 = 5 + 5 + 9 + 7 + 5, the lengths of the five names written as contents.
    EXPECT_EQ(base["Size"], "31 bytes");  // the files' bytes, the hidden one included

    test::writeText(dir / "two/a.txt", "changed");
    EXPECT_NE(service.additionalInfo(FileURL::fromPath(dir / "two", true))["MD5"], one["MD5"]);
}

TEST(FileManagerService, WhatCannotBeComputedIsLeftOut) {
    TempDir dir;
    FileManagerService service;
    // A path that does not exist yields neither a digest nor counts, while baseInfo still reports
    // the path and a size of Zero KB.
    auto missing = service.additionalInfo(urlOf(dir / "gone"));
    EXPECT_EQ(missing.count("MD5"), 0u);
    EXPECT_EQ(missing.count("File Lines"), 0u);
    auto base = service.baseInfo(urlOf(dir / "gone"));
    EXPECT_EQ(base["Path"], dir / "gone");
    EXPECT_EQ(base["Size"], "Zero KB");

    // A pipe with no writer must give no digest rather than hang the caller.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(service.additionalInfo(urlOf(dir / "pipe")).count("MD5"), 0u);

    // wc echoes the name; a name that is not UTF-8 makes its output unreadable, so no counts.
    auto odd = test::writeText(dir / "odd\xff.txt", "a b\n");
    auto info = service.additionalInfo(urlOf(odd));
    EXPECT_FALSE(info["MD5"].empty());
    EXPECT_EQ(info.count("File Words"), 0u);
}

}  // namespace
}  // namespace clarimond
