#include "status/MaintenanceServices.h"

#include <algorithm>
#include <map>

#include "helper/HelperProtocol.h"
#include "helper/XPCUtil.h"
#include "platform/DesktopEntry.h"
#include "platform/FileIO.h"
#include "platform/FileSystem.h"

namespace clarimond {

using platform::PlistValue;

std::vector<MaintenanceItem> MaintenanceServices::items(const platform::Layout& layout) {
    std::map<std::string, MaintenanceItem> byName;
    auto add = [&](const std::string& folder, bool system) {
        for (const auto& file : platform::directoryEntryNames(folder)) {
            if (file.size() <= 8 || file.compare(file.size() - 8, 8, ".desktop") != 0) continue;
            std::string path = folder + "/" + file;
            auto values = platform::resourceValues(path);
            if (!values || !values->isRegularFile) continue;
            auto text = platform::readWholeFile(path);
            if (!text) continue;
            MaintenanceItem item;
            item.path = path;
            item.fileName = file;
            item.name = platform::desktopEntryName(*text);
            if (item.name.empty()) item.name = file;
            item.system = system;
            item.enabled = !platform::desktopEntryHidden(*text);
            auto it = byName.find(file);
            if (it != byName.end()) item.overridesSystem = true;
            byName[file] = item;
        }
    };
    add(layout.systemAutostart(), true);
    add(layout.userAutostart(), false);
    std::vector<MaintenanceItem> out;
    for (auto& [_, item] : byName) out.push_back(std::move(item));
    return out;
}

void MaintenanceServices::switchItem(const std::string& path, int64_t tab, int64_t row,
                                     std::shared_ptr<DeleteFilesProgressProtocol> receiver) {
    PlistValue::Dict folders;
    folders.emplace_back(path,
                         PlistValue(PlistValue::Array{PlistValue(static_cast<long long>(tab)),
                                                      PlistValue(static_cast<long long>(row))}));
    XPCUtil::shared().operationWithFolder(folders, std::move(receiver),
                                          kHelperRemoveMaintenanceItems, kModuleIndex);
}

void MaintenanceServices::removeItems(const std::vector<std::string>& paths,
                                      std::shared_ptr<DeleteFilesProgressProtocol> receiver) {
    PlistValue::Dict folders;
    int64_t row = 0;
    for (const auto& p : paths)
        folders.emplace_back(
            p, PlistValue(PlistValue::Array{PlistValue(static_cast<long long>(row++))}));
    XPCUtil::shared().operationWithFolder(folders, std::move(receiver), kHelperRemoveFiles,
                                          kModuleIndex);
}

}  // namespace clarimond
