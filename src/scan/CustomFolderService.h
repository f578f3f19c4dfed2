// The folders and files a person asked the junk clean to always offer: a folder's contents are
// cleaned and the folder stays; a file is removed itself. The list is set once at start-up
// (and again when the settings change it) and read by each scan.
#pragma once

#include <string>
#include <vector>

#include "platform/system/Layout.h"
#include "scan/Service.h"

namespace clarimond {

// Why a place cannot be cleaned on request (string-table keys).
inline constexpr const char* kCustomWholeDisk = "The whole disk cannot be cleaned";
inline constexpr const char* kCustomHomeFolder =
    "The home folder, or a folder that holds it, cannot be cleaned";
inline constexpr const char* kCustomExcluded = "A place excluded from every tool cannot be cleaned";
inline constexpr const char* kCustomNotAbsolute = "Only a full path can be cleaned";

class CustomFolderService : public Service {
  public:
    // Replaces the list (absolute paths; trailing slashes trimmed).
    static void setPlaces(const std::vector<std::string>& places);
    static std::vector<std::string> places();

    // Why place may not be cleaned on request, or empty: the root folder, the home folder or
    // a folder holding it (links and other names of them included), or an excluded place.
    static std::string refusal(const std::string& place, const platform::Layout& layout);

    // One category: each listed folder's direct children (hidden ones too) and each listed
    // file; a place below another listed one is walked once, with it.
    void scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
              platform::ConcurrentQueue& queue) override;
};

}  // namespace clarimond
