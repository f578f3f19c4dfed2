/*
 * Turns an install outcome into the caller's message: empty on success, fixed text for the two
 * authorization failures, and for blessError a text picked by the code.
 */
#include "helper/PrivilegeInstallResult.h"

namespace clarimond {

std::string PrivilegeInstallResult::message() const {
    switch (kind) {
        case Case::success:
            return "";
        case Case::authorizationFail:
            return "Create authorization fail!";
        case Case::getAdmainFail:
            return "Get admain authorization fail!";
        case Case::blessError:
            break;
    }
    // Only blessError reaches this switch. A code without a case, such as 8, gives "bless unknown
    // error:8".
    switch (code) {
        case 2:
            return "blessError: kSMErrorInternalFailure";
        case 3:
            return "blessError: kSMErrorInvalidSignature";
        case 4:
            return "blessError: kSMErrorAuthorizationFailure";
        case 5:
            return "blessError: kSMErrorToolNotValid";
        case 6:
            return "blessError: kSMErrorJobNotFound";
        case 7:
            return "blessError: kSMErrorServiceUnavailable";
        case 9:
            return "Privilege Helper is disabled by other process. The command has been copied to "
                   "your pasteboard";
        case 10:
            return "blessError: kSMErrorInvalidPlist";
        default:
            return "bless unknown error:" + std::to_string(code);
    }
}

}  // namespace clarimond
