// What a person can do when the privileged helper fails them: the failure said plainly (whom
// the installed helper serves, when it is not you) with the remedy, and whether installing the
// helper for this user, as `clarimond helper install` does, is that remedy.
#pragma once

#include <string>

namespace clarimond::app {

struct HelperAdvice {
    std::string text;           // in the current language
    bool offerInstall = false;  // an install of the helper for this user would help
};

// Advice for a message the helper's connection or install gave (installFailWithError's).
HelperAdvice adviceForHelperFailure(const std::string& error);
// Whether a text sends the person to `clarimond helper install` (a clean's left-behind
// reason does, for what only the helper may remove).
bool mentionsHelperInstall(const std::string& text);

// The login of the user the installed helper serves, read from its service description;
// empty when none is installed or it names no known user.
std::string helperServedLogin();

// Installs (or re-installs) the helper for this user the way `clarimond helper install`
// does, the administrator's consent asked through the installation's authorizer. Empty on
// success, else why, in the current language. Blocks for the prompt: not on the interface
// thread.
std::string installHelperForThisUser();

}  // namespace clarimond::app
