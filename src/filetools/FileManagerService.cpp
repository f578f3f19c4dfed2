/*
 * Builds the two information tables the file manager shows for a path. baseInfo reads the item's
 * resource values once and turns its size and dates into display text through formatByteCount and
 * formatFileDate; a folder's size is summed recursively. additionalInfo digests a regular file
 * with MD5 and SHA512 and adds the line, word and byte counts that count parses from wc's output.
 * For a folder it lists every entry beneath it and digests the concatenation of their MD5 hex
 * strings. The stop token is handed down to digesting, size summing and enumeration, so a stopped
 * request returns early.
 */
#include "filetools/FileManagerService.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/formats/Digest.h"
#include "platform/fs/FileSystem.h"
#include "platform/system/CommandRunner.h"

namespace clarimond {

using platform::DigestAlgorithm;

std::optional<std::string> fileDigest(const std::string& path, DigestAlgorithm algorithm,
                                      const platform::StopToken& stop) {
    // digestFile reports failure, such as an unreadable file or a stop, as an empty hex string;
    // turning that into nullopt lets callers leave the key out instead of showing an empty digest.
    auto d = platform::digestFile(path, algorithm, platform::FilePart::whole(), stop);
    if (d.hex.empty()) return std::nullopt;
    return d.hex;
}

namespace {

// Only the lead byte decides the sequence length: n is the count of continuation bytes expected
// after it. Stray continuation bytes 0x80–0xBF, 0xC0, 0xC1 and 0xF5 and above map to 9 and fail
// the whole string.
bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80                  ? 0
                   : (c >= 0xC2 && c < 0xE0) ? 1
                   : (c >> 4) == 14          ? 2
                   : (c >= 0xF0 && c < 0xF5) ? 3
                                             : 9;
        // The check i + n >= size rejects a sequence cut short at the end: a lone "\xC3" has n = 1
        // at i = 0, and 0 + 1 >= 1 returns false.
        if (n == 9 || i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += 1 + n;
    }
    return true;
}

// At most 18 digits keep the value below 10^18, inside int64_t, so the std::stoll in count cannot
// go out of range.
bool isDecimal(const std::string& s) {
    return !s.empty() && s.size() < 19 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// For 1,000 bytes and above, the value is divided by 1000 until it rounds, at its unit's decimals,
// below 1000. Tracing 999,600: 999.6 KB rounds to 1000, so the loop moves on to 0.9996 MB, which
// prints as "1.0" and is trimmed to "1 MB". Above EB the loop stops at u = 5 and the number simply
// grows.
std::string formatByteCount(int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    if (bytes < 0) return "-" + formatByteCount(-bytes);
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int decimals[] = {0, 1, 2, 2, 2, 2};
    double v = static_cast<double>(bytes) / 1000;
    int u = 0;
    while (u < 5) {
        double scale = std::pow(10.0, decimals[u]);
        if (std::round(v * scale) / scale < 1000) break;
        v /= 1000;
        ++u;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals[u], v);
    std::string text = buf;
    // Zeros are trimmed only after a decimal point, so "100 KB" keeps its zeros while "1.50"
    // becomes "1.5" and "2.00" becomes "2".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text + " " + units[u];
}

std::string formatFileDate(std::chrono::system_clock::time_point t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // localtime_r writes into the local tm rather than a shared buffer, so concurrent calls do not
    // overwrite each other's result.
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

FileManagerService::Info FileManagerService::baseInfo(const platform::FileURL& url,
                                                      const platform::StopToken& stop) const {
    Info info;
    std::string path = url.path();
    info["Path"] = path;
    auto now = std::chrono::system_clock::now();
    auto values = platform::resourceValues(path);
    int64_t size = 0;
    // When the item cannot be read, size stays 0 and shows as "Zero KB", and both dates fall back
    // to now.
    if (values) size = values->isDirectory ? platform::totalFileSize(path, stop) : values->fileSize;
    info["Size"] = formatByteCount(size);
    info["Created"] = formatFileDate(values && values->creationDate ? *values->creationDate : now);
    info["Last Modified"] = formatFileDate(
        values && values->contentModificationDate ? *values->contentModificationDate : now);
    return info;
}

std::vector<int64_t> FileManagerService::count(const platform::FileURL& url) const {
    std::vector<int64_t> numbers;
    // Only a regular file has words: wc would wait forever on a pipe or a device, and prints
    // zeros for a folder, which has none to count.
    auto values = platform::resourceValues(url.path());
    if (!values || !values->isRegularFile) return numbers;
    // wc prints the counts followed by the name it was given. Splitting on whitespace and keeping
    // only the decimal tokens leaves lines, words and bytes, in that order.
    auto result = platform::runCommand(kWcPath, {url.path()});
    if (!result.launched || !validUtf8(result.output)) return numbers;
    std::string piece;
    // flush runs at each whitespace character and once more after the loop, so a last token
    // without a trailing newline still counts.
    auto flush = [&] {
        if (isDecimal(piece)) numbers.push_back(std::stoll(piece));
        piece.clear();
    };
    for (char c : result.output) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            flush();
        else
            piece += c;
    }
    flush();
    return numbers;
}

FileManagerService::Info FileManagerService::additionalInfo(const platform::FileURL& url,
                                                            const platform::StopToken& stop) const {
    Info info;
    std::string path = url.path();
    auto values = platform::resourceValues(path);
    if (!values || !values->isDirectory) {
        // A pipe, socket or device has no content to digest or count, and reading one (wc
        // included) could wait forever.
        if (!values || !values->isRegularFile) return info;
        if (auto md5 = fileDigest(path, DigestAlgorithm::MD5, stop)) info["MD5"] = *md5;
        if (auto sha = fileDigest(path, DigestAlgorithm::SHA512, stop)) info["SHA512"] = *sha;
        auto numbers = count(url);
        // Each count is added only when wc printed it, in wc's fixed order: index 0 is lines, 1 is
        // words, 2 is bytes.
        if (numbers.size() >= 1) info["File Lines"] = std::to_string(numbers[0]);
        if (numbers.size() >= 2) info["File Words"] = std::to_string(numbers[1]);
        if (numbers.size() >= 3) info["File Characters"] = std::to_string(numbers[2]);
        return info;
    }
    // The enumeration order of a folder is whatever the file system keeps; sorted paths make
    // the folder digest a property of the contents.
    std::vector<std::string> paths;
    platform::DirectoryEnumerator it(path, 0, stop);
    while (const auto* entry = it.next()) paths.push_back(entry->path);
    std::sort(paths.begin(), paths.end());
    std::string joined, digests;
    for (const auto& p : paths) {
        if (!joined.empty()) joined += '\n';
        joined += p;
        // An entry without a digest, such as a subfolder, still appears in SubPath but adds
        // nothing to the concatenation.
        if (auto md5 = fileDigest(p, DigestAlgorithm::MD5, stop)) digests += *md5;
    }
    // A stop leaves the folder table empty rather than showing a digest of part of the folder.
    if (stop.stopRequested()) return info;
    info["SubPath"] = joined;
    // The folder digest is MD5 over the entries' hex digests joined in sorted path order. For two
    // files, that is 64 hex characters.
    info["MD5"] = platform::digestHex(DigestAlgorithm::MD5, digests);
    return info;
}

}  // namespace clarimond
