/*
 * Extracts archives and builds RAR archives for the file tools. Each of the start functions runs
 * its work on the global queue, sends progress through a throttle, flushes that throttle, and then
 * hops to the main queue to mark the handle done before it calls done. createRAR runs an external
 * CreateRAR tool found by createRARToolPath, passes the password on standard input, and reads
 * success from the tool's output. RARService keeps a single pending item behind a mutex and calls
 * a show callback, so that another part of the program can take the item from there.
 */
#include "filetools/DecompressionService.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/core/Path.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/system/Bundle.h"
#include "platform/system/CommandRunner.h"

namespace clarimond {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string lastComponent(std::string path) {
    platform::trimTrailingSlashes(path);
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(std::string path) {
    platform::trimTrailingSlashes(path);
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string extensionOf(const std::string& path) {
    std::string name = lastComponent(path);
    auto dot = name.rfind('.');
    // A name with no dot, or whose only dot comes first (".rar"), has no extension.
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

bool DecompressionService::isExtractable(const std::string& archivePath) {
    std::string ext = lower(extensionOf(archivePath));
    // Any extension that contains "7z" is refused before the "rar" test, so "rar" and "part1.rar"
    // pass while "7z" does not.
    if (ext.find("7z") != std::string::npos) return false;
    return ext.find("rar") != std::string::npos;
}

std::optional<std::string> DecompressionService::destinationFor(const std::string& archivePath,
                                                                const std::string& intoFolder) {
    std::string name = lastComponent(archivePath);
    std::string ext = extensionOf(archivePath);
    // The extension and its dot are cut from the name, so "Photos.rar" in "/Users/x" gives the
    // base "/Users/x/Photos".
    if (!ext.empty()) name.resize(name.size() - ext.size() - 1);
    std::string base = joinPath(intoFolder.empty() ? folderOf(archivePath) : intoFolder, name);
    // fileExists does not follow links: a dangling link takes its name too.
    if (!platform::fileExists(base)) return base;
    // When the base is taken, the names "Photos 0" through "Photos 999" are tried in order. If all
    // 1000 are taken, no destination is returned.
    for (int n = 0; n <= 999; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!platform::fileExists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<platform::URKError> DecompressionService::extract(
    const std::string& password, const std::string& archivePath, const std::string& destinationPath,
    const std::function<void(double)>& progress, const platform::StopToken& stop) const {
    platform::URKError error;
    auto archive = platform::URKArchive::initWithPath(archivePath, &error);
    if (!archive) return error;
    if (!password.empty()) archive->setPassword(password);
    platform::URKProgressBlock block;
    if (progress)
        block = [&progress](const platform::URKFileInfo&, double fraction) { progress(fraction); };
    if (!archive->extractFilesTo(destinationPath, false, block, &error, stop)) return error;
    return std::nullopt;
}

platform::RunHandlePtr DecompressionService::startExtract(
    std::string password, std::string archivePath, std::string destinationPath,
    platform::RunObserver<ExtractResult> observer) {
    auto handle = std::make_shared<platform::RunHandle>();
    auto throttle = platform::ProgressThrottle::make(observer.progress);
    throttle->update(platform::Progress{"Decompression Progress", 0, 0, {}, 0});
    platform::globalQueue().async(
        [handle, throttle, done = std::move(observer.done), password = std::move(password),
         archivePath = std::move(archivePath), destinationPath = std::move(destinationPath)] {
            platform::URKError error;
            platform::Completion<ExtractResult> completion;
            completion.results.destination = destinationPath;
            auto archive = platform::URKArchive::initWithPath(archivePath, &error);
            bool ok = false;
            if (archive) {
                if (!password.empty()) archive->setPassword(password);
                int64_t items = 0;
                std::string lastPath;
                ok = archive->extractFilesTo(
                    destinationPath, false,
                    [&](const platform::URKFileInfo& file, double fraction) {
                        // The callback can fire more than once for the same file, so items grows
                        // only when the filename changes.
                        if (file.filename != lastPath) {
                            ++items;
                            lastPath = file.filename;
                        }
                        throttle->update(platform::Progress{"Decompression Progress", items, 0,
                                                            file.filename, fraction});
                    },
                    &error, handle->stopToken());
            }
            throttle->flush();
            if (!ok) {
                // A cancel is reported as stopped and not as a plain failure. The error message
                // and code are filled in either way.
                completion.stopped = error.code == platform::URKErrorCode::userCancelled;
                completion.error = error.message;
                completion.results.code = error.code;
            }
            platform::MainQueue::shared().async(
                [handle, done, completion = std::move(completion)]() mutable {
                    // The handle is marked done before done runs, so the observer already sees a
                    // finished handle.
                    handle->markDone();
                    if (done) done(std::move(completion));
                });
        });
    return handle;
}

platform::RunHandlePtr DecompressionService::startCreateRAR(
    std::string password, std::vector<std::string> sourcePaths, std::string archivePath,
    platform::RunObserver<std::string> observer) {
    auto handle = std::make_shared<platform::RunHandle>();
    auto throttle = platform::ProgressThrottle::make(observer.progress);
    throttle->update(platform::Progress{"Compressing", 0, 0, archivePath, -1});
    platform::globalQueue().async(
        [handle, throttle, done = std::move(observer.done), password = std::move(password),
         sourcePaths = std::move(sourcePaths), archivePath = std::move(archivePath)] {
            platform::Completion<std::string> completion;
            completion.results = archivePath;
            platform::Error error;
            if (!DecompressionService().createRAR(password, sourcePaths, archivePath, &error))
                completion.error = error ? error.message() : "Compress Failed";
            throttle->flush();
            platform::MainQueue::shared().async(
                [handle, done, completion = std::move(completion)]() mutable {
                    handle->markDone();
                    if (done) done(std::move(completion));
                });
        });
    return handle;
}

std::string DecompressionService::archivePathFor(const std::string& sourcePath) {
    // Trailing slashes are trimmed first, so "/a/b/Folder/" gives "/a/b/Folder.rar" beside the
    // folder.
    return joinPath(folderOf(sourcePath), lastComponent(sourcePath) + ".rar");
}

std::vector<std::string> DecompressionService::createArguments(
    const std::string& password, const std::vector<std::string>& sourcePaths,
    const std::string& archivePath) {
    // The fixed switches come first, then the optional "-p", then the archive path, and the
    // sources last.
    std::vector<std::string> args = {"a", "-u", "-ep1", "-m0"};
    // A bare "-p": the password travels through the tool's standard input, never through the
    // argument list, which every local user can read.
    if (!password.empty()) args.push_back("-p");
    args.push_back(archivePath);
    args.insert(args.end(), sourcePaths.begin(), sourcePaths.end());
    return args;
}

bool DecompressionService::createRAR(const std::string& password,
                                     const std::vector<std::string>& sourcePaths,
                                     const std::string& archivePath, platform::Error* error) const {
    auto say = [&](const std::string& text) {
        if (error) *error = platform::Error::because(text);
        return false;
    };
    if (sourcePaths.empty()) return say("nothing to compress");
    // The password is sent as one line ending in "\n", so a line break inside it would split it.
    if (password.find_first_of("\r\n") != std::string::npos)
        return say("a password cannot hold a line break");
    std::string tool = createRARToolPath();
    if (tool.empty()) return say("the CreateRAR tool is missing");
    platform::CommandOptions options;
    // Standard input is always given, so the tool never waits on the terminal.
    options.input = password.empty() ? std::string() : password + "\n";
    auto result =
        platform::runCommand(tool, createArguments(password, sourcePaths, archivePath), options);
    if (!result.launched) return say("the CreateRAR tool cannot be started");
    // The run counts as a success only when the standard output is pure ASCII and holds "Done\n".
    // Any other output falls through to the error path.
    bool ascii = std::all_of(result.output.begin(), result.output.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && result.output.find("Done\n") != std::string::npos) return true;
    // The reason is the first line of the standard error, with its trailing line breaks removed
    // and any "CreateRAR: " prefix dropped. For example, "CreateRAR: cannot open x\n" becomes
    // "cannot open x".
    std::string why = result.errorOutput;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    if (auto nl = why.find('\n'); nl != std::string::npos) why.resize(nl);
    const std::string prefix = "CreateRAR: ";
    if (why.rfind(prefix, 0) == 0) why = why.substr(prefix.size());
    return say(why.empty() ? "the CreateRAR tool failed" : why);
}

std::string DecompressionService::createRARToolPath() {
    // The order of lookup is a non-empty CLARIMOND_CREATERAR, then the bundle resource, then three
    // places relative to the executable's folder. The first existing path that is not a directory
    // wins, and an empty string means the tool was not found.
    if (const char* env = std::getenv("CLARIMOND_CREATERAR"); env && *env) return env;
    if (auto p = platform::Bundle::main().pathForResource("CreateRAR", "")) return *p;
    std::string dir = folderOf(platform::currentExecutablePath());
    for (const std::string& c : {dir + "/CreateRAR", dir + "/../CreateRAR/CreateRAR",
                                 dir + "/../libexec/clarimond/CreateRAR"})
        if (platform::fileExists(c) && !platform::isDirectoryPath(c)) return c;
    return {};
}

namespace {
// Function-local statics give one shared mutex, one pending item and one show callback for the
// whole process.
std::mutex& itemMutex() {
    static std::mutex m;
    return m;
}
std::optional<std::string>& item() {
    static std::optional<std::string> value;
    return value;
}
std::function<void()>& showWindow() {
    static std::function<void()> show;
    return show;
}
}  // namespace

bool RARService::CreateRAR(const std::vector<std::string>& filenames, platform::Error* error) {
    // Only the first filename is used. An empty list, or an empty first name, fails before
    // anything is stored.
    if (filenames.empty() || filenames.front().empty()) {
        if (error) *error = platform::Error::because("no file was offered");
        return false;
    }
    setItemToCompress(filenames.front());
    // True is returned even when no show callback is set. The item stays pending for a later
    // takeItemToCompress.
    if (showWindow()) showWindow()();
    return true;
}

void RARService::setShowCompressWindow(std::function<void()> show) {
    showWindow() = std::move(show);
}

void RARService::setItemToCompress(const std::string& path) {
    std::lock_guard lock(itemMutex());
    item() = path;
}

std::optional<std::string> RARService::takeItemToCompress() {
    std::lock_guard lock(itemMutex());
    auto out = std::move(item());
    // A moved-from optional may still hold a value, so the item is reset explicitly. Only the
    // first taker gets the path, and a second call returns nothing.
    item().reset();
    return out;
}

}  // namespace clarimond
