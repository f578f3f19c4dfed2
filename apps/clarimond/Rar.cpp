// clarimond rar: extract RAR archives (beside them, into a new folder) and create them.
#include <cstdio>
#include <iostream>
#include <memory>

#include "Cli.h"
#include "filetools/DecompressionService.h"
#include "platform/system/Terminal.h"

namespace clarimond::cli {

namespace {

// Returns nullopt only when no line can be read (end of input or a read error), so an empty line
// stays distinct from no input; a trailing '\r' is dropped so a password piped with CRLF endings
// does not carry it.
std::optional<std::string> readStdinLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Holds the parsed flags of one rar subcommand: extract reads only the first entry of paths and
// uses to, while create stores every path and ignores to.
struct Options {
    std::vector<std::string> paths;
    std::string to;
    bool passwordStdin = false;
    bool json = false;
};

// Truncates, then clamps to 0..100: 0.456 gives 45 and "45%", 1.2 gives 120 and "100%", -0.1 gives
// "0%".
std::string percentText(double fraction) {
    int pct = static_cast<int>(fraction * 100.0);
    return std::to_string(std::clamp(pct, 0, 100)) + "%";
}

// Does its checks in order (archive name, --to folder, opening, password, free destination) and
// starts the blocking extraction only after all of them pass, so any failure before it leaves
// nothing on disk.
int runExtract(const Options& o) {
    const std::string& archivePath = o.paths.front();
    if (!DecompressionService::isExtractable(archivePath)) {
        fail(archivePath + ": not a RAR archive (the name must end in .rar); nothing extracted");
        return kExitFailure;
    }
    // An empty --to is passed on to destinationFor unchanged; only a non-empty one must name an
    // existing folder.
    if (!o.to.empty() && !platform::isDirectoryPath(o.to)) {
        fail(o.to + ": no such folder");
        return kExitFailure;
    }
    platform::URKError error;
    auto archive = platform::URKArchive::initWithPath(archivePath, &error);
    if (!archive) {
        fail(archivePath + ": " + error.message);
        return kExitFailure;
    }
    std::string password;
    // A password is asked for only when the opened archive reports protection; otherwise it stays
    // empty for startExtract.
    if (archive->isPasswordProtected()) {
        std::optional<std::string> answer;
        if (o.passwordStdin) {
            answer = readStdinLine();
        } else {
            // A nullopt here is treated as there being no terminal to ask on, so it gets its own
            // message; with --password-stdin, end of input instead falls through to the
            // empty-password check below.
            answer = platform::readSecretFromTerminal("Enter Password :");
            if (!answer) {
                fail(archivePath +
                     " is protected by a password; there is no terminal to ask it on, pass it "
                     "with --password-stdin");
                return kExitFailure;
            }
        }
        if (!answer || answer->empty()) {
            fail("no password given; nothing extracted");
            return kExitFailure;
        }
        password = *answer;
    }
    // destinationFor returns nullopt when it finds no free folder name; with --json a failure
    // record goes to standard output as well as the message from fail.
    auto chosen = DecompressionService::destinationFor(archivePath, o.to);
    if (!chosen) {
        fail(archivePath + ": " + readable(DecompressionService::kNoFreeDestination) +
             "; nothing extracted");
        if (o.json)
            std::cout << jsonText(
                             nlohmann::json{{"archive", archivePath},
                                            {"ok", false},
                                            {"error", DecompressionService::kNoFreeDestination}})
                      << "\n";
        return kExitFailure;
    }
    const std::string& destination = *chosen;

    // The third lambda given to runBlocking polls interrupted(), so the handler must be installed
    // before the run starts for Ctrl-C to stop it.
    installInterruptHandler();
    ProgressLine line;
    using Result = DecompressionService::ExtractResult;
    // Blocks until the extraction finishes, redrawing the percentage on each progress report; the
    // completion's stopped and error fields decide the outcome below.
    auto c = platform::runBlocking<Result>(
        [&](platform::RunObserver<Result> observer) {
            return DecompressionService::startExtract(password, archivePath, destination,
                                                      std::move(observer));
        },
        [&](const platform::Progress& p) {
            line.update("Decompression Progress : " + percentText(p.fraction));
        },
        [] { return interrupted(); });
    // The progress line is cleared before any result text, so the last percentage is not left
    // mixed with the result.
    line.clear();
    if (c.stopped || !c.error.empty()) {
        // A stop takes precedence over an error string; in JSON a stop is reported as the error
        // "stopped".
        if (c.stopped)
            fail("stopped; nothing was left behind");
        else
            fail("extraction failed: " + c.error + "; nothing was left behind");
        if (o.json)
            std::cout << jsonText(nlohmann::json{{"archive", archivePath},
                                                 {"ok", false},
                                                 {"error", c.stopped ? "stopped" : c.error}})
                      << "\n";
        return kExitFailure;
    }
    if (o.json)
        std::cout << jsonText(nlohmann::json{
                         {"archive", archivePath}, {"ok", true}, {"destination", destination}})
                  << "\n";
    else
        std::cout << "Extracted " << escapeForTerminal(archivePath) << " to "
                  << escapeForTerminal(destination) << "\n";
    return kExitOk;
}

int runCreate(const Options& o) {
    // Every path is checked before the password is read or anything is written; the first missing
    // one ends the command.
    for (const auto& p : o.paths)
        if (!platform::fileExists(p)) {
            fail(p + ": no such file or folder");
            return kExitFailure;
        }
    std::string password;
    // Without --password-stdin the password stays empty and no prompt is made; an empty or missing
    // stdin line is refused rather than creating an unencrypted archive.
    if (o.passwordStdin) {
        auto answer = readStdinLine();
        if (!answer || answer->empty()) {
            fail("no password on standard input; nothing created");
            return kExitFailure;
        }
        password = *answer;
    }
    // The archive name comes from the first path alone, whatever the other paths are.
    std::string archivePath = DecompressionService::archivePathFor(o.paths.front());
    // Adding to an encrypted archive needs its password: ask for it in this command's terms.
    if (password.empty() && platform::fileExists(archivePath)) {
        // If the existing archive cannot be opened, this check is skipped and startCreateRAR
        // decides.
        platform::URKError error;
        auto existing = platform::URKArchive::initWithPath(archivePath, &error);
        if (existing && existing->isPasswordProtected()) {
            fail(archivePath + " is encrypted; give its password with --password-stdin");
            return kExitFailure;
        }
    }
    ProgressLine line;
    line.update("Compressing into " + archivePath + " ...");
    // Create passes no progress or interrupt lambda, so the line shows one fixed message and
    // Ctrl-C is not polled during the run.
    auto c = platform::runBlocking<std::string>([&](platform::RunObserver<std::string> observer) {
        return DecompressionService::startCreateRAR(password, o.paths, archivePath,
                                                    std::move(observer));
    });
    line.clear();
    // Success is judged only by an empty error string; the string result of the run is not read.
    const bool ok = c.error.empty();
    const std::string& message = c.error;
    // In JSON mode the record is printed for both outcomes, before the failure message that fail
    // writes.
    if (o.json) {
        nlohmann::json j{{"archive", archivePath}, {"ok", ok}};
        if (!ok) j["error"] = message;
        std::cout << jsonText(j) << "\n";
    }
    if (!ok) {
        fail("Compress Failed: " + message);
        return kExitFailure;
    }
    if (!o.json)
        std::cout << readable("Compress Successfully") << ": " << escapeForTerminal(archivePath)
                  << "\n";
    return kExitOk;
}

void registerRar(CLI::App& app, const Runner& run) {
    // require_subcommand(1) makes a bare `rar` a usage error, so exactly one of extract or create
    // runs.
    auto* rar = app.add_subcommand("rar", "Extract and create RAR archives");
    rar->require_subcommand(1);
    {
        // Each subcommand owns its Options through a shared_ptr that its callback captures, so the
        // fields CLI11 fills outlive this function.
        auto o = std::make_shared<Options>();
        auto* sub = rar->add_subcommand(
            "extract", "Extract an archive into a new folder named after it (never overwrites)");
        // expected(1) accepts exactly one archive, which keeps o.paths.front() in runExtract
        // valid.
        sub->add_option("ARCHIVE", o->paths, "The .rar archive")->required()->expected(1);
        sub->add_option("--to", o->to,
                        "Make the new folder inside DIR instead of beside the archive")
            ->type_name("DIR");
        sub->add_flag("--password-stdin", o->passwordStdin,
                      "Read the password from the first line of standard input");
        sub->add_flag("--json", o->json, "Machine-readable output");
        sub->callback([o, run] { run([o] { return runExtract(*o); }); });
    }
    {
        auto o = std::make_shared<Options>();
        auto* sub = rar->add_subcommand(
            "create", "Store files and folders in FIRST-PATH.rar beside the first one");
        // required() guarantees at least one path, so o.paths.front() in runCreate is valid.
        sub->add_option("PATH", o->paths, "Files and folders")->required();
        sub->add_flag("--password-stdin", o->passwordStdin,
                      "Encrypt with the password on the first line of standard input");
        sub->add_flag("--json", o->json, "Machine-readable output");
        sub->callback([o, run] { run([o] { return runCreate(*o); }); });
    }
}

}  // namespace

CLARIMOND_COMMAND(55, "rar", registerRar);

}  // namespace clarimond::cli
