// The application bundle: the resources folder with Info.plist, catalogs, templates and
// language folders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/formats/Plist.h"

namespace clarimond::platform {

class Bundle {
  public:
    explicit Bundle(std::string resourcesPath);

    // The process's main bundle: what setMain chose, else CLARIMOND_BUNDLE, else the folder
    // found from the running executable (locateBesideExecutable), else "resources".
    static const Bundle& main();
    static void setMain(const std::string& resourcesPath);
    // The resources of a program at executable: <exe>/../share/clarimond when installed, else
    // the folder named by the marker file a build writes into its build folder (looked for in
    // the executable's folder and up to three above). Empty when neither is there.
    static std::string locateBesideExecutable(const std::string& executable);
    static constexpr const char* kBuildTreeMarker = "clarimond-resources.path";
    // Why resourcesPath cannot serve as the bundle (missing, not a folder, no Info.plist);
    // empty when it can.
    static std::string problemWith(const std::string& resourcesPath);
    std::string shortVersion() const { return infoString("CFBundleShortVersionString"); }

    const std::string& resourcePath() const { return path_; }
    // Info.plist as a dictionary; an empty dictionary when missing or unreadable.
    const PlistValue& infoDictionary() const { return info_; }
    std::string infoString(const std::string& key) const;  // empty when absent
    std::string productName() const { return infoString("File Name"); }
    std::string company() const { return infoString("Company"); }
    std::string bundleIdentifier() const { return infoString("CFBundleIdentifier"); }
    std::string bundleVersion() const { return infoString("CFBundleVersion"); }

    // The path of name.type: first in the resources folder, then in the preferred language
    // folders (<lang>.lproj, then Base.lproj and en.lproj). Empty optional when not found.
    std::optional<std::string> pathForResource(const std::string& name,
                                               const std::string& type) const;
    // The path of name.type in the language folder <localization>.lproj only.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type,
                                               const std::string& localization) const;
    // Language folders present in the bundle, by language code.
    std::vector<std::string> localizations() const;

  private:
    std::string path_;
    PlistValue info_;
};

}  // namespace clarimond::platform
