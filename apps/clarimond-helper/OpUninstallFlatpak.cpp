// Type 64: removes Flatpak applications of the system installation with
// "flatpak uninstall --system". Each key is an application id; anything that is not a plain
// reverse-DNS id is refused (status 0), so a key can never become an option or a path.
#include <iostream>

#include "Operations.h"
#include "helper/HelperProtocol.h"
#include "platform/fs/FileSystem.h"
#include "platform/system/CommandRunner.h"

namespace clarimond::helper {

using platform::PlistValue;

namespace {

bool isApplicationId(const std::string& id) {
    if (id.empty() || id.size() > 255) return false;
    int parts = 0;
    size_t start = 0;
    while (true) {
        size_t dot = id.find('.', start);
        std::string part =
            id.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || (part[0] >= '0' && part[0] <= '9') || part[0] == '-') return false;
        for (char c : part)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-'))
                return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts >= 3;
}

OperationResult uninstallFlatpak(const OperationRequest& request) {
    OperationResult result;
    result.ok = true;
    // Only the installed layout's own tool: never one found on a search path.
    std::string tool = helperLayout(request.options).flatpakTool();
    for (const auto& [id, location] : request.folders) {
        int64_t status = 0;
        if (!isApplicationId(id)) {
            std::cerr << "clarimond-helper: refused to uninstall " << id
                      << ": not a Flatpak application id\n";
        } else if (!platform::fileExists(tool)) {
            std::cerr << "clarimond-helper: " << tool << " is not installed\n";
        } else {
            auto r =
                platform::runCommand(tool, {"uninstall", "--system", "--noninteractive", "-y", id});
            if (r.launched && r.exitCode == 0)
                status = 1;
            else
                std::cerr << "clarimond-helper: flatpak uninstall --system " << id
                          << " failed: " << r.errorOutput << "\n";
        }
        if (status != 1) result.ok = false;
        PlistValue list = location.isArray() ? location : PlistValue::array();
        list.append(PlistValue(static_cast<long long>(status)));
        result.folders.emplace_back(id, std::move(list));
    }
    return result;
}

}  // namespace

CLARIMOND_HELPER_OPERATION(kHelperUninstallFlatpak, uninstallFlatpak);

}  // namespace clarimond::helper
