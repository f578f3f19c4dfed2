/*
 * Supports the archive tests. makeSampleTree plants a fixed tree, and snapshot turns a tree into a
 * map from paths to descriptions, so it can be compared with what an extractor rebuilt.
 * runCreateRAR and the unar and bsdtar wrappers run the tools. rawArchive assembles a RAR5 archive
 * block by block with the format's own header builders.
 */
#include "support/RarFixtures.h"

#include <filesystem>
#include <fstream>

#include "platform/formats/rar/RarFormat.h"
#include "support/TempDir.h"

namespace clarimond::test {

namespace fs = std::filesystem;

platform::CommandResult runCreateRAR(const std::vector<std::string>& args,
                                     const std::optional<std::string>& stdinPassword) {
    platform::CommandOptions opt;
    // The password is sent as a line on standard input, ending in a newline.
    if (stdinPassword) opt.input = *stdinPassword + "\n";
    return platform::runCommand(createRarPath(), args, opt);
}

void makeSampleTree(const std::string& folder) {
    writeText(folder + "/read me.txt", "hello world\n");
    writeText(folder + "/Grüße aus Köln.txt", "Schöne Grüße\n");
    writeText(folder + "/日本語/ファイル.txt", "テキスト");
    makeFile(folder + "/empty file", 0);
    makeDir(folder + "/empty folder");
    std::string big(300 * 1000 + 7, '\0');
    // The bytes come from the index alone, so every call writes the same 300007 bytes.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    writeText(folder + "/sub dir/deeper/data.bin", big);
    // The target is relative to "sub dir", so it points back to "read me.txt" at the top.
    makeLink("../read me.txt", folder + "/sub dir/link to readme");
}

std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // An iteration error ends the walk quietly and leaves a partial map.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Lexical: fs::relative would resolve a link to its target's name.
        std::string rel = it->path().lexically_relative(folder).string();
        // symlink_status looks at the entry itself, so a link is recorded as a link and is not
        // followed.
        auto st = it->symlink_status();
        if (fs::is_symlink(st)) {
            out[rel] = "link " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(st)) {
            out[rel] = "dir";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            uint32_t crc = 0;
            uint64_t size = 0;
            std::vector<char> buf(1 << 20);
            // The CRC is chained over 1 MiB reads. The final read is short, and the loop stops
            // once the stream fails, so "read me.txt" gives "file 12 <crc>".
            while (in) {
                in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
                auto n = static_cast<size_t>(in.gcount());
                crc = platform::rar::crc32(crc, buf.data(), n);
                size += n;
            }
            out[rel] = "file " + std::to_string(size) + " " + std::to_string(crc);
        }
    }
    return out;
}

std::optional<bool> extractWithUnar(const std::string& archive, const std::string& dest,
                                    const std::string& password) {
    std::string unar = platform::findProgram("unar");
    if (unar.empty()) return std::nullopt;
    std::vector<std::string> args = {"-q", "-D", "-o", dest};
    // A test password only; the program itself never puts one in an argument list.
    if (!password.empty()) args.insert(args.begin(), {"-p", password});
    args.push_back(archive);
    auto r = platform::runCommand(unar, args);
    return r.launched && r.exitCode == 0;
}

std::optional<bool> extractWithBsdtar(const std::string& archive, const std::string& dest) {
    std::string bsdtar = platform::findProgram("bsdtar");
    if (bsdtar.empty()) return std::nullopt;
    // dest is created first because bsdtar's -C changes into it.
    fs::create_directories(dest);
    auto r = platform::runCommand(bsdtar, {"-xf", archive, "-C", dest});
    return r.launched && r.exitCode == 0;
}

std::string rawArchive(const std::vector<RawEntry>& entries) {
    using namespace platform::rar;
    std::string out(kRar5Signature);
    std::string zero;
    // zero is a single vint 0, which is the only specific field given to the main and end blocks.
    putVint(zero, 0);
    out += buildRar5Header(kMainBlock, 0, zero, {}, std::nullopt);
    for (const auto& e : entries) {
        const bool link = e.hardLink || !e.linkTarget.empty();
        Rar5Block b;
        // Directories get the directory flag and no data CRC. All other entries, links included,
        // carry the CRC of their data.
        b.fileFlags = kFileHasTime | (e.directory ? kFileIsDirectory : kFileHasCrc);
        b.unpackedSize = e.data.size();
        // These are Unix mode words for a directory, a symbolic link and a regular file. A hard
        // link is stored as a regular file and is marked only by its redirection record.
        b.attributes = e.directory ? 040755 : (link && !e.hardLink) ? 0120777 : 0100644;
        b.mtime = 1700000000;
        b.dataCrc = crc32(e.data);
        b.hostOS = kHostUnix;
        b.name = e.name;
        std::string extra;
        if (link) {
            std::string rec;
            // The record holds its type, then 4 for a hard link or 1 otherwise, then a 0, then the
            // target's length and bytes. The extra area stores it after its own size.
            putVint(rec, kExtraRedirection);
            putVint(rec, e.hardLink ? 4 : 1);
            putVint(rec, 0);
            putVint(rec, e.linkTarget.size());
            rec += e.linkTarget;
            putVint(extra, rec.size());
            extra += rec;
        }
        out += buildRar5Header(kFileBlock, 0, rar5FileFields(b), extra, e.data.size());
        out += e.data;
    }
    out += buildRar5Header(kEndBlock, 0, zero, {}, std::nullopt);
    return out;
}

}  // namespace clarimond::test
