// The outcome of one attempt to install the privileged helper, with the message callers
// receive (empty on success).
#pragma once

#include <cstdint>
#include <string>

namespace clarimond {

struct PrivilegeInstallResult {
    enum class Case { success, authorizationFail, getAdmainFail, blessError };

    Case kind = Case::success;
    int64_t code = 0;  // the bless error code; blessError only

    static PrivilegeInstallResult success() { return {Case::success, 0}; }
    static PrivilegeInstallResult authorizationFail() { return {Case::authorizationFail, 0}; }
    static PrivilegeInstallResult getAdmainFail() { return {Case::getAdmainFail, 0}; }
    static PrivilegeInstallResult blessError(int64_t code) { return {Case::blessError, code}; }

    std::string message() const;
};

}  // namespace clarimond
