// clarimond info: the file manager's tables for one file or folder (path, size, dates; digests
// and wc counts, or a folder's entries), and the count-words view.
#include <filesystem>
#include <iostream>

#include "Cli.h"
#include "filetools/FileManagerService.h"
#include "platform/core/FileURL.h"
#include "platform/fs/FileSystem.h"

namespace clarimond::cli {

namespace {

struct Options {
    std::string path;
    bool json = false;
    bool words = false;
};

// These arrays fix the order in which the table rows print; a key the service did not return is
// skipped.
const char* kBaseOrder[] = {"Path", "Size", "Created", "Last Modified"};
const char* kAdditionalOrder[] = {"MD5",        "SHA512",          "File Lines",
                                  "File Words", "File Characters", "SubPath"};

void printTable(const FileManagerService::Info& info, const char* const* order, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        auto it = info.find(order[i]);
        if (it == info.end()) continue;
        std::string label = std::string(order[i]) + ":";
        // Labels are padded to 17 columns, the same width continuation lines are indented by; a
        // longer label is left unpadded.
        label.resize(std::max<size_t>(label.size(), 17), ' ');
        // One entry a line, lined up under the first; each entry escaped on its own.
        const std::string& text = it->second;
        std::string value;
        // Multi-line values are split on '\n': "a\nb" prints "a", then a new line of 17 spaces,
        // then "b", each piece escaped on its own.
        for (size_t from = 0;;) {
            size_t end = text.find('\n', from);
            value += escapeForTerminal(text.substr(from, end - from));
            if (end == std::string::npos) break;
            value += "\n" + std::string(17, ' ');
            from = end + 1;
        }
        std::cout << label << value << "\n";
    }
}

int runInfo(const Options& o) {
    std::string path = std::filesystem::absolute(o.path).lexically_normal().string();
    // A trailing slash is dropped unless the path is just "/", so a folder given as "dir/" is
    // looked up as "dir".
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!platform::fileExists(path)) {
        fail(o.path + ": no such file or folder");
        return kExitFailure;
    }
    FileManagerService service;
    auto url = platform::FileURL::fromPath(path, platform::isDirectoryPath(path));
    if (o.words) {
        // Index 1 holds the words and index 2 the characters; a shorter result gives "Unknown",
        // which is why the JSON carries both as strings.
        auto numbers = service.count(url);
        std::string words = numbers.size() >= 2 ? std::to_string(numbers[1]) : "Unknown";
        std::string chars = numbers.size() >= 3 ? std::to_string(numbers[2]) : "Unknown";
        if (o.json) {
            std::cout << jsonText(nlohmann::json{{"Words", words}, {"Characters", chars}}) << "\n";
        } else {
            std::cout << "Words:      " << words << "\nCharacters: " << chars << "\n";
        }
        return kExitOk;
    }
    // The progress line covers only the slower table lookups and is cleared before any output, so
    // it never mixes with the table or the JSON.
    ProgressLine progress;
    progress.update("Calculating");
    installInterruptHandler();
    auto base = service.baseInfo(url);
    auto additional = service.additionalInfo(url);
    progress.clear();
    if (o.json) {
        std::cout << jsonText(nlohmann::json{{"base", base}, {"additional", additional}}) << "\n";
        return kExitOk;
    }
    printTable(base, kBaseOrder, std::size(kBaseOrder));
    printTable(additional, kAdditionalOrder, std::size(kAdditionalOrder));
    return kExitOk;
}

void registerInfo(CLI::App& app, const Runner& run) {
    auto o = std::make_shared<Options>();
    auto* sub = app.add_subcommand("info", "Show a file's or folder's size, dates and digests");
    sub->add_option("PATH", o->path, "The file or folder")->required();
    sub->add_flag("--json", o->json, "Machine-readable output");
    sub->add_flag("--words", o->words, "Only the words and characters of a text file");
    sub->callback([o, run] { run([o] { return runInfo(*o); }); });
}

}  // namespace

CLARIMOND_COMMAND(70, "info", registerInfo);

}  // namespace clarimond::cli
