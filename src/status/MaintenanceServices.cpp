/*
 * Lists, switches and removes autostart entries, which are ".desktop" files. items merges the
 * system and user autostart folders by file name, with a user entry replacing, and marking, the
 * system one of the same name. switchItem flips the Hidden flag itself for an entry in the user's
 * folder and hands any other path to the helper. removeItems deletes only user entries, each
 * checked against the identity recorded when it was listed. Both report their outcome to the
 * receiver under kModuleIndex.
 */
#include "status/MaintenanceServices.h"

#include <algorithm>
#include <map>

#include "helper/HelperProtocol.h"
#include "helper/XPCUtil.h"
#include "platform/core/FileURL.h"
#include "platform/formats/DesktopEntry.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/NoFollowRemove.h"
#include "platform/system/Layout.h"

namespace clarimond {

using platform::PlistValue;

std::vector<MaintenanceItem> MaintenanceServices::items(const platform::Layout& layout) {
    std::map<std::string, MaintenanceItem> byName;
    auto add = [&](const std::string& folder, bool system) {
        for (const auto& file : platform::directoryEntryNames(folder)) {
            // The name must be longer than its ".desktop" suffix, so a file named just ".desktop"
            // is skipped.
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
            // An entry without a readable name is listed under its file name.
            if (item.name.empty()) item.name = file;
            item.system = system;
            item.enabled = !platform::desktopEntryHidden(*text);
            item.identity = platform::itemIdentityOf(*values);
            auto it = byName.find(file);
            // The system folder is read first, so a name already present means a user file shadows
            // a system one of the same name.
            if (it != byName.end()) item.overridesSystem = true;
            byName[file] = item;
        }
    };
    // Order matters: the user folder is added second so its entries replace the system ones. The
    // map also leaves the output sorted by file name.
    add(layout.systemAutostart(), true);
    add(layout.userAutostart(), false);
    std::vector<MaintenanceItem> out;
    for (auto& [_, item] : byName) out.push_back(std::move(item));
    return out;
}

namespace {

bool isUserEntry(const std::string& path) {
    const std::string name = platform::lastPathComponent(path);
    // The test uses the current layout's user folder, whatever layout items was given.
    return platform::parentPath(path) == platform::Layout::current().userAutostart() &&
           name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0;
}

// The user's own entry, switched with the user's own rights: no helper is needed, and none
// may be asked to write into a folder the user controls.
bool switchOwnEntry(const std::string& path, int& state) {
    auto values = platform::resourceValues(path);
    if (!values || !values->isRegularFile) return false;
    auto text = platform::readWholeFile(path);
    if (!text) return false;
    // The flag is inverted, so a hidden entry becomes shown and a shown one hidden.
    const bool hide = !platform::desktopEntryHidden(*text);
    if (!platform::writeFileAtomically(path, platform::setDesktopEntryHidden(*text, hide), 0644)
             .empty())
        return false;
    // State 0 means the entry is now hidden (disabled) and 1 that it is enabled.
    state = hide ? 0 : 1;
    return true;
}

}  // namespace

void MaintenanceServices::switchItem(const std::string& path, int64_t tab, int64_t row,
                                     std::shared_ptr<DeleteFilesProgressProtocol> receiver) {
    // The location is [tab, row]; on a successful user switch the new state is appended, giving
    // [tab, row, state].
    PlistValue::Array location{PlistValue(static_cast<long long>(tab)),
                               PlistValue(static_cast<long long>(row))};
    if (isUserEntry(path)) {
        int state = 0;
        bool ok = switchOwnEntry(path, state);
        PlistValue::Dict answer;
        if (ok) {
            location.push_back(PlistValue(state));
            answer.emplace_back(path, PlistValue(std::move(location)));
        }
        // On failure the answer is empty, so the receiver learns only that ok is false.
        if (receiver) receiver->finishedWithResult(ok, answer, kModuleIndex);
        return;
    }
    PlistValue::Dict folders;
    folders.emplace_back(path, PlistValue(std::move(location)));
    // Any path outside the user's autostart folder goes to the helper with the [tab, row]
    // location.
    XPCUtil::shared().operationWithFolder(folders, std::move(receiver),
                                          kHelperRemoveMaintenanceItems, kModuleIndex);
}

void MaintenanceServices::removeItems(const std::vector<MaintenanceItem>& items,
                                      std::shared_ptr<DeleteFilesProgressProtocol> receiver) {
    PlistValue::Dict answer;
    bool ok = true;
    int64_t row = 0;
    for (const auto& item : items) {
        const std::string& p = item.path;
        // Only user entries are removed, and each removal must match the identity taken at listing
        // time. Any other entry counts as a failure, which makes ok false for the whole batch.
        bool removed = isUserEntry(p) && platform::removeGuarded(p, item.identity).ok();
        ok = ok && removed;
        // What went is what was listed, so its size is the listing's.
        if (removed && receiver) receiver->processedWithUrl(p, item.identity.size, kModuleIndex);
        // Each answer holds the item's position in the list and 1 or 0: a removed first item and a
        // kept second one give [0, 1] and [1, 0].
        answer.emplace_back(p,
                            PlistValue(PlistValue::Array{PlistValue(static_cast<long long>(row++)),
                                                         PlistValue(removed ? 1 : 0)}));
    }
    if (receiver) receiver->finishedWithResult(ok, answer, kModuleIndex);
}

}  // namespace clarimond
