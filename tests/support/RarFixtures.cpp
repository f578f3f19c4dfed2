#include "support/RarFixtures.h"

#include <filesystem>
#include <fstream>

#include "platform/RarFormat.h"
#include "support/TempDir.h"

namespace clarimond::test {

namespace fs = std::filesystem;

platform::CommandResult runCreateRAR(const std::vector<std::string>& args,
                                     const std::optional<std::string>& stdinPassword) {
    platform::CommandOptions opt;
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
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    writeText(folder + "/sub dir/deeper/data.bin", big);
    makeLink("../read me.txt", folder + "/sub dir/link to readme");
}

std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = fs::relative(it->path(), folder).string();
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
    fs::create_directories(dest);
    auto r = platform::runCommand(bsdtar, {"-xf", archive, "-C", dest});
    return r.launched && r.exitCode == 0;
}

}  // namespace clarimond::test
