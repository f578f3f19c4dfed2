/*
 * Chooses and carries out the consent step before a helper install. forLayout picks pkexec only
 * for the real system root when not already root. PkexecAuthorizer runs the helper through pkexec
 * and maps its exit status. ScriptedAuthorizer returns preset outcomes, records each prompt and
 * does the install in this process. Callers go through createAuthorization, then acquireRight,
 * then run.
 */
#include "platform/system/Authorizer.h"

#include <unistd.h>

#include "platform/system/CommandRunner.h"

namespace clarimond::platform {

std::shared_ptr<Authorizer> Authorizer::forLayout(const Layout& layout) {
    // Only the real system paths need root; a private root belongs to the user already, and
    // root himself needs nobody's consent.
    if (layout.root().empty() && ::geteuid() != 0) return std::make_shared<PkexecAuthorizer>();
    return std::make_shared<ScriptedAuthorizer>();
}

// An empty path is resolved on PATH once, here; when nothing is found pkexec_ stays empty, and
// createAuthorization and unavailableReason report that.
PkexecAuthorizer::PkexecAuthorizer(std::string pkexecPath)
    : pkexec_(pkexecPath.empty() ? findProgram("pkexec") : std::move(pkexecPath)) {}

bool PkexecAuthorizer::createAuthorization() {
    return !pkexec_.empty() && ::access(pkexec_.c_str(), X_OK) == 0;
}

std::string PkexecAuthorizer::unavailableReason() const {
    if (!pkexec_.empty() && ::access(pkexec_.c_str(), X_OK) == 0) return {};
    return "pkexec not found: install polkit's pkexec, or run this command as root";
}

// polkit asks for the password when the privileged command starts, so the right is granted
// (or refused) by run().
bool PkexecAuthorizer::acquireRight(const std::string&) { return true; }

PrivilegedOutcome PkexecAuthorizer::run(const HelperInstallPlan& plan, bool remove) {
    // For a Linux plan with clients {"a", "b"} this gives: <exe> --install --label L --layout
    // linux --client a --client b.
    std::vector<std::string> args = {plan.sourceExecutable,
                                     remove ? "--uninstall" : "--install",
                                     "--label",
                                     plan.label,
                                     "--layout",
                                     plan.kind == LayoutKind::macOS ? "macos" : "linux"};
    for (const auto& c : plan.clients) {
        args.push_back("--client");
        args.push_back(c);
    }
    CommandResult r = runCommand(pkexec_, args);
    // A pkexec that could not be started counts as authorized but failed, with the
    // internal-failure code. 126 and 127 from pkexec mean the prompt was dismissed or refused; any
    // other status is passed on as the helper's code.
    if (!r.launched) return {true, kBlessInternalFailure};
    if (r.exitCode == 126 || r.exitCode == 127) return {false, 0};
    return {true, r.exitCode};
}

ScriptedAuthorizer::ScriptedAuthorizer(Outcome outcome, int blessCode)
    : outcome_(outcome), blessCode_(blessCode) {}

void ScriptedAuthorizer::script(Outcome outcome, int blessCode) {
    std::lock_guard lock(mutex_);
    outcome_ = outcome;
    blessCode_ = blessCode;
}

bool ScriptedAuthorizer::createAuthorization() {
    std::lock_guard lock(mutex_);
    return outcome_ != Outcome::failCreate;
}

bool ScriptedAuthorizer::acquireRight(const std::string& right) {
    std::lock_guard lock(mutex_);
    // Each call is counted and its right kept, even when the scripted outcome is cancel.
    ++prompts_;
    rights_.push_back(right);
    return outcome_ != Outcome::cancel;
}

PrivilegedOutcome ScriptedAuthorizer::run(const HelperInstallPlan& plan, bool remove) {
    {
        std::lock_guard lock(mutex_);
        if (outcome_ == Outcome::failBless) return {true, blessCode_};
        if (outcome_ == Outcome::cancel) return {false, 0};
    }
    // The outcome is read under the lock, but the file work itself runs outside it.
    return {true, remove ? removeHelperFiles(plan) : installHelperFiles(plan)};
}

int ScriptedAuthorizer::prompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

std::vector<std::string> ScriptedAuthorizer::rights() const {
    std::lock_guard lock(mutex_);
    return rights_;
}

}  // namespace clarimond::platform
