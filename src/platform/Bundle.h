// The application bundle: the resources folder with Info.plist, catalogs, templates and
// language folders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Plist.h"

namespace clarimond::platform {

class Bundle {
  public:
    explicit Bundle(std::string resourcesPath);

    // The process's main bundle: CLARIMOND_BUNDLE when set, else what setMain chose, else the
    // folder compiled in as the default.
    static const Bundle& main();
    static void setMain(const std::string& resourcesPath);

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
