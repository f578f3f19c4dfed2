// Installing the privileged helper ("blessing"): the helper executable and its service
// description go to the layout's install paths, with the rights an Authorizer obtains.
//
// macOS layout: root + "/Library/PrivilegedHelperTools/" + label and
// root + "/Library/LaunchDaemons/" + label + ".plist" (a launchd job description whose
// ProgramArguments start the helper on its socket).
// Linux layout: /usr/local/libexec/<label>, and the systemd units
// /etc/systemd/system/<label>.socket (socket activation on /run/<label>.socket) and
// /etc/systemd/system/<label>.service. Under the real root "/" the socket unit is enabled
// with systemctl; under any other root nothing is registered and the connection layer starts
// the installed helper on demand.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/system/Layout.h"

namespace clarimond::platform {

// Error codes of a failed bless (the same numbers the macOS service manager publishes).
enum BlessErrorCode : int {
    kBlessInternalFailure = 2,
    kBlessToolNotValid = 5,
    kBlessServiceUnavailable = 7,
    kBlessInvalidPlist = 10,
};

struct HelperFiles {
    std::string tool;                // the installed helper executable
    std::string serviceDescription;  // launchd job description, or the systemd service unit
    std::string socketUnit;          // the systemd socket unit; empty for macOS
    std::string socket;              // where the helper listens
    std::string layoutName;          // "macos" or "linux"
    std::string root;                // the layout's root ("/" for the real system)
};

// One install or removal, as the privileged side carries it out.
struct HelperInstallPlan {
    LayoutKind kind = LayoutKind::linux;
    std::string root = "/";
    std::string label;
    std::string sourceExecutable;  // the helper to copy
    uid_t servedUid = 0;           // the only user the installed helper answers
    // The programs the helper will answer (clarimond and clarimond-desktop of the
    // installing copy), and the served user's login (used under a private root only).
    std::vector<std::string> clients;
    std::string login;
};

// The client programs of this installation: the running program and its siblings
// "clarimond" and "clarimond-desktop" where they exist.
std::vector<std::string> installationClients();

// Runs systemctl --user with args for the logged-in user's own units. Empty on success, else
// what went wrong (systemctl's message, or that there is none).
std::string userSystemctl(const std::vector<std::string>& args);
// The login name of a user id; empty when unknown.
std::string loginOfUser(uid_t uid);
// The executable of a running process (/proc/PID/exe); empty when unknown.
std::string processExecutable(pid_t pid);
// True when path is owned by root and writable by nobody else (nor is its folder).
bool isRootOwnedAndProtected(const std::string& path);

// The outcome of a privileged run: authorized false when the administrator prompt was
// refused or dismissed; otherwise code is 0 on success or a BlessErrorCode.
struct PrivilegedOutcome {
    bool authorized = true;
    int code = 0;
};

class Authorizer;

class ServiceManager {
  public:
    // The domain the helper is blessed into; also the name of the right asked for.
    static constexpr const char* kSystemDomain = "system";

    static HelperFiles files(const Layout& layout, const std::string& label);
    // True when label is a plain reverse-DNS name (letters, digits, '.', '-', '_').
    static bool isValidLabel(const std::string& label);

    // Installs the helper for servedUid through the authorizer.
    static PrivilegedOutcome bless(const std::string& domain, const std::string& label,
                                   Authorizer& authorizer, const Layout& layout, uid_t servedUid);
    // Removes the installed helper and its service description.
    static PrivilegedOutcome unbless(const std::string& label, Authorizer& authorizer,
                                     const Layout& layout);

    // The built helper executable that an install copies: CLARIMOND_HELPER, else what
    // setHelperSource chose, else "clarimond-helper" beside the running program (or in the
    // build tree's apps/clarimond-helper/ next to it, or <prefix>/libexec/clarimond/ once
    // installed).
    static std::string helperSource();
    static void setHelperSource(const std::string& path);

    // The command a service manager would run to start the installed helper; empty when a
    // real service manager owns the socket (Linux layout under "/") or nothing is installed.
    static std::vector<std::string> onDemandCommand(const Layout& layout, const std::string& label);

    // The service descriptions as written.
    // extra: further arguments of the plan (its clients, a private root's login).
    static std::vector<std::string> helperArguments(const HelperFiles& files,
                                                    const std::string& label, uid_t servedUid,
                                                    const std::vector<std::string>& extra = {});
    static std::string launchdJob(const HelperFiles& files, const std::string& label,
                                  uid_t servedUid, const std::vector<std::string>& extra = {});
    static std::string systemdService(const HelperFiles& files, const std::string& label,
                                      uid_t servedUid, const std::vector<std::string>& extra = {});
    static std::vector<std::string> planArguments(const HelperInstallPlan& plan);
    static std::string systemdSocket(const HelperFiles& files, const std::string& label);
};

// The privileged side of an install or removal (root under pkexec, or the user himself
// under a private root). Returns 0 or a BlessErrorCode.
int installHelperFiles(const HelperInstallPlan& plan);
int removeHelperFiles(const HelperInstallPlan& plan);

}  // namespace clarimond::platform
