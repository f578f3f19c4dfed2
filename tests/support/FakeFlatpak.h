// A stand-in for the flatpak tool: a shell script at <root>/usr/bin/flatpak that lists the
// applications named in <root>/flatpak-apps (lines "ID<TAB>user|system"), removes a line on
// "uninstall", and logs every argument list it was given to <root>/flatpak.log.
#pragma once

#include <string>
#include <vector>

namespace clarimond::test {

struct FakeFlatpakApp {
    std::string id;
    bool system = false;
};

void installFakeFlatpak(const std::string& root, const std::vector<FakeFlatpakApp>& apps);
std::string fakeFlatpakLog(const std::string& root);
// What the fake still lists.
std::string fakeFlatpakApps(const std::string& root);

}  // namespace clarimond::test
