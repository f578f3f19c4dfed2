/*
 * Finds and loads the resources folder that serves as the application bundle, reads its
 * Info.plist, and resolves resource files either directly or through <lang>.lproj folders. main()
 * chooses the folder from setMain, the environment or the executable's location, all under one
 * mutex. It keeps every Bundle it builds, so a reference it returned stays valid when the choice
 * changes later.
 */
#include "platform/system/Bundle.h"

#include "platform/core/Path.h"

#ifndef CLARIMOND_PROJECT_VERSION
// Used only when the build does not define the version; it replaces the placeholder
// CFBundleVersion in the Bundle constructor.
#define CLARIMOND_PROJECT_VERSION "0.0.0"
#endif

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/core/FileURL.h"
#include "platform/fs/FileIO.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/system/Locale.h"

namespace clarimond::platform {

namespace {
std::mutex& bundleMutex() {
    static std::mutex m;
    return m;
}
std::string& chosenPath() {
    static std::string p;
    return p;
}
bool isFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
// Strips trailing newlines, carriage returns and spaces, since a marker file written by the build
// may end with a newline.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}
}  // namespace

std::string Bundle::locateBesideExecutable(const std::string& executable) {
    // Installed: <prefix>/bin/clarimond and <prefix>/share/clarimond. In a build tree the
    // build leaves a marker naming the resources folder in the build folder, which is an
    // ancestor of every program and test it builds.
    std::string dir = parentPath(executable);
    if (dir.empty()) return {};
    if (std::string s = dir + "/../share/clarimond"; isFile(s + "/Info.plist")) return s;
    // Checks the executable's folder and at most three ancestors, stopping early at '/', and reads
    // the marker in each. A marker that names a folder without Info.plist is skipped, and the
    // search goes on upward.
    for (int up = 0; up < 4 && !dir.empty(); ++up) {
        if (auto marker = readWholeFile(dir + "/" + kBuildTreeMarker)) {
            std::string p = trimmed(*marker);
            if (isFile(p + "/Info.plist")) return p;
        }
        if (dir == "/") break;
        dir = parentPath(dir);
    }
    return {};
}

std::string Bundle::problemWith(const std::string& resourcesPath) {
    struct stat st {};
    if (::stat(resourcesPath.c_str(), &st) != 0)
        return "the resources folder " + resourcesPath + " does not exist";
    if (!S_ISDIR(st.st_mode)) return "the resources folder " + resourcesPath + " is not a folder";
    if (!isFile(resourcesPath + "/Info.plist"))
        return "the resources folder " + resourcesPath + " has no Info.plist";
    return {};
}

Bundle::Bundle(std::string resourcesPath) : path_(std::move(resourcesPath)) {
    platform::trimTrailingSlashes(path_);
    auto info = PlistValue::readFile(path_ + "/Info.plist");
    // An Info.plist that is missing, unreadable or not a dictionary leaves an empty dictionary, so
    // every infoString lookup then returns empty.
    info_ = info && info->isDict() ? *info : PlistValue::dict();
    // The shipped Info.plist takes its build version from the build, so that every change of
    // the program (and of its helper) raises it and an older helper is replaced.
    if (const PlistValue* v = info_.get("CFBundleVersion");
        v && v->asString() && *v->asString() == "@PROJECT_VERSION@")
        info_.set("CFBundleVersion", CLARIMOND_PROJECT_VERSION);
}

const Bundle& Bundle::main() {
    std::lock_guard lock(bundleMutex());
    static std::vector<std::unique_ptr<Bundle>> bundles;  // earlier ones stay valid
    std::string want = chosenPath();
    if (want.empty()) {
        const char* env = std::getenv("CLARIMOND_BUNDLE");
        if (env && *env) {
            want = env;
        } else {
            // The executable's location is looked up once per process; after that, only the
            // environment and setMain can change the choice.
            static const std::string found = [] {
                std::string p = locateBesideExecutable(currentExecutablePath());
                return p.empty() ? std::string("resources") : p;
            }();
            want = found;
        }
    }
    // A new Bundle is built only when the wanted path differs from the latest one. setMain("/a"),
    // main(), setMain("/b"), main() leaves two bundles, and going back to "/a" builds a third
    // rather than reusing the first.
    if (bundles.empty() || bundles.back()->path_ != want)
        bundles.push_back(std::make_unique<Bundle>(want));
    return *bundles.back();
}

void Bundle::setMain(const std::string& resourcesPath) {
    std::lock_guard lock(bundleMutex());
    chosenPath() = resourcesPath;
}

std::string Bundle::infoString(const std::string& key) const {
    const PlistValue* v = info_.get(key);
    if (!v) return {};
    return v->asString().value_or("");
}

std::optional<std::string> Bundle::pathForResource(const std::string& name,
                                                   const std::string& type) const {
    std::string file = type.empty() ? name : name + "." + type;
    if (isFile(path_ + "/" + file)) return path_ + "/" + file;
    std::vector<std::string> langs;
    for (const auto& lang : preferredLanguages()) {
        langs.push_back(lang);
        // For "pt-BR" this adds "pt-BR" and then "pt". A code without '-' is added twice, because
        // substr up to npos keeps it whole.
        langs.push_back(lang.substr(0, lang.find('-')));
    }
    langs.push_back("Base");
    langs.push_back("en");
    for (const auto& lang : langs)
        if (auto p = pathForResource(name, type, lang)) return p;
    return std::nullopt;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type,
                                                   const std::string& localization) const {
    // A code is a folder name, never a path.
    if (localization.empty() || localization.find('/') != std::string::npos ||
        localization.find("..") != std::string::npos)
        return std::nullopt;
    std::string file = type.empty() ? name : name + "." + type;
    std::string p = path_ + "/" + localization + ".lproj/" + file;
    if (isFile(p)) return p;
    return std::nullopt;
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> out;
    for (const auto& n : directoryEntryNames(path_))
        if (n.size() > 6 && n.compare(n.size() - 6, 6, ".lproj") == 0)
            out.push_back(n.substr(0, n.size() - 6));
    return out;
}

}  // namespace clarimond::platform
