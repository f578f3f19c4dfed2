// The files and folders Debian packages own, which the privileged helper never removes or
// overwrites. Thread-safety: PackageFiles::of shares one read-only list per dpkg folder.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/Layout.h"

namespace clarimond::platform {

// The files and folders Debian packages own: every path in dpkg's file lists
// (<dpkgInfoFolder>/*.list), with the layout's root put before it.
class PackageFiles {
  public:
    // The lists of layout's dpkg folder, read on first use and kept for the life of the
    // process (a helper lives a minute without clients).
    static std::shared_ptr<const PackageFiles> of(const Layout& layout);
    // Reads the lists in folder now; root is put before each path ("" or "/" for none).
    static std::shared_ptr<const PackageFiles> read(const std::string& folder,
                                                    const std::string& root);

    // True when path is listed, or is a folder that holds a listed path (removing it would
    // take a package's file with it).
    bool ownsOrHolds(const std::string& path) const;
    size_t size() const { return paths_.size(); }

  private:
    std::string text_;                     // every list, one path a line
    std::vector<std::string_view> paths_;  // into text_, sorted, unique
};

}  // namespace clarimond::platform
