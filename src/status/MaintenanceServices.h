// The maintenance items: on Linux the autostart entries of the user (~/.config/autostart) and
// of the system (/etc/xdg/autostart); a user's entry overrides the system one of the same
// name. Switching writes "Hidden=true", or removes it, in the user's copy: the user's own
// entries are switched and removed here with the user's own rights; a system entry is switched
// by the privileged helper (type 4), which writes the user's copy for it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "helper/DeleteFilesProgressProtocol.h"
#include "platform/formats/Plist.h"
#include "platform/fs/NoFollowRemove.h"
#include "platform/system/Layout.h"
#include "scan/Service.h"

namespace clarimond {

struct MaintenanceItem {
    std::string path;  // the entry in effect: the user's copy when there is one
    std::string fileName;
    std::string name;              // the entry's Name=, else its file name
    bool system = false;           // a system entry (no user copy)
    bool overridesSystem = false;  // a user copy of a system entry
    bool enabled = true;
    platform::ItemIdentity identity;  // what the listing saw of path: a removal acts on that
};

class MaintenanceServices : public Services {
  public:
    static constexpr int64_t kModuleIndex = 0;
    // Sorted by file name.
    static std::vector<MaintenanceItem> items(const platform::Layout& layout);
    // An entry of the user's folder is switched here; a system entry by the helper, type 4
    // with {path: [tab, row]}. Either way receiver gets one finishedWithResult with
    // {path: [tab, row, state]} (state 1 on, 0 off) under kModuleIndex.
    static void switchItem(const std::string& path, int64_t tab, int64_t row,
                           std::shared_ptr<DeleteFilesProgressProtocol> receiver);
    // Removes the user's own entries here (a path outside the user's folder is refused), each
    // only while it is still the file that was listed; receiver gets a processedWithUrl per
    // removed entry and one finishedWithResult with {path: [row, status]}.
    static void removeItems(const std::vector<MaintenanceItem>& items,
                            std::shared_ptr<DeleteFilesProgressProtocol> receiver);
};

}  // namespace clarimond
