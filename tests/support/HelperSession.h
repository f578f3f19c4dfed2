// A fake machine for the privileged helper: a temporary root with the macOS layout, a bundle
// that names the build's version, a scripted administrator prompt, and the real helper
// executable of the build. Helpers started during the session are ended with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/system/Authorizer.h"
#include "platform/system/CommandRunner.h"
#include "platform/system/Processes.h"
#include "platform/system/ServiceManager.h"
#include "support/TempDir.h"

namespace clarimond::test {

class HelperSession {
  public:
    explicit HelperSession(const std::string& version = "7", bool reInstallHelper = true);
    ~HelperSession();

    // Makes a new bundle folder with this Info.plist and makes it the main bundle.
    void useBundle(const std::string& version, bool reInstallHelper);
    const std::string& root() const { return dir.path(); }
    std::string label() const;
    platform::HelperFiles files() const;

    TempDir dir;
    std::shared_ptr<platform::ScriptedAuthorizer> authorizer;

  private:
    int bundles_ = 0;
};

// The helper executable the build made.
std::string builtHelperPath();

// The real helper serving the current user on root's own socket ("h.socket"), with the macOS
// layout under root for login "alice", accepting client (this test by default); extra
// options follow. Ended with the object.
struct ServedHelper {
    explicit ServedHelper(const TempDir& root, std::vector<std::string> extra = {},
                          const std::string& client = {});
    ~ServedHelper();
    // The helper's resident memory in KiB, or -1.
    int64_t residentKB() const;

    std::string socket;
    std::unique_ptr<platform::Process> process;
};

}  // namespace clarimond::test
