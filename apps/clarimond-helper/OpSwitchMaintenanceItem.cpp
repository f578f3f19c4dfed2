// Type 4: switches one autostart entry on or off. The one path must be a .desktop file (not a
// link) directly in the system's autostart folder or in the served user's; the switch is
// written to the user's copy ("Hidden=true" set, or removed), owned by the user, so system
// files are never changed.
#include "Operations.h"
#include "helper/HelperProtocol.h"
#include "platform/DesktopEntry.h"
#include "platform/FileIO.h"
#include "platform/FileSystem.h"
#include "platform/FileURL.h"

namespace clarimond::helper {

using platform::PlistValue;

namespace {

bool isEntryIn(const std::string& path, const std::string& folder) {
    const std::string name = platform::lastPathComponent(path);
    return platform::parentPath(path) == folder && name.size() > 8 &&
           name.compare(name.size() - 8, 8, ".desktop") == 0 && name.find('/') == std::string::npos;
}

OperationResult switchItem(const OperationRequest& request) {
    OperationResult result;
    if (request.folders.size() != 1) return result;
    const auto& [path, location] = request.folders.front();
    auto layout = helperLayout(request.options);
    const std::string userFolder = layout.userAutostart();
    const bool system = isEntryIn(path, layout.systemAutostart());
    if (!system && !isEntryIn(path, userFolder)) return result;
    auto values = platform::resourceValues(path);
    if (!values || !values->isRegularFile) return result;
    if (!system && values->owner != request.options.servedUid) return result;

    const std::string userCopy = userFolder + "/" + platform::lastPathComponent(path);
    auto copyValues = platform::resourceValues(userCopy);
    if (copyValues &&
        (!copyValues->isRegularFile || copyValues->owner != request.options.servedUid))
        return result;
    auto text = platform::readWholeFile(copyValues ? userCopy : path);
    if (!text) return result;
    const bool hide = !platform::desktopEntryHidden(*text);
    const gid_t gid = platform::primaryGroupOf(request.options.servedUid).value_or(0);
    if (!platform::isDirectoryPath(userFolder)) {
        if (!platform::makeDirectories(userFolder, 0755)) return result;
        platform::setOwner(userFolder, request.options.servedUid, gid);
    }
    if (!platform::writeFileAtomically(userCopy, platform::setDesktopEntryHidden(*text, hide), 0644)
             .empty())
        return result;
    platform::setOwner(userCopy, request.options.servedUid, gid);
    result.ok = true;
    PlistValue list = location.isArray() ? location : PlistValue::array();
    list.append(PlistValue(hide ? 0 : 1));  // the entry's new state: 1 on, 0 off
    result.folders.emplace_back(path, std::move(list));
    return result;
}

}  // namespace

CLARIMOND_HELPER_OPERATION(kHelperRemoveMaintenanceItems, switchItem);

}  // namespace clarimond::helper
