/*
 * Turns the helper's failure messages into advice by testing them for known phrases, the first
 * phrase found deciding. It also reads the installed helper's service description to name the user
 * it serves. installHelperForThisUser checks the authorizer and runs the install. Any failure
 * message goes back through adviceForHelperFailure, so a failed install reads like any other
 * helper failure.
 */
#include "app/HelperAdvice.h"

#include <sstream>

#include "app/LocalizationServices.h"
#include "helper/PrivilegeHelper.h"
#include "helper/XPCUtil.h"
#include "platform/fs/FileIO.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/system/Layout.h"
#include "platform/system/ServiceManager.h"

namespace clarimond::app {

namespace {

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

std::string thisLogin() {
    std::string login = platform::loginOfUser(platform::currentUserID());
    // Falls back to the numeric id, e.g. "uid 1001", when the id has no login.
    return login.empty() ? "uid " + std::to_string(platform::currentUserID()) : login;
}

}  // namespace

std::string helperServedLogin() {
    auto files =
        platform::ServiceManager::files(platform::Layout::current(), XPCUtil::shared().label());
    auto text = platform::readWholeFile(files.serviceDescription);
    if (!text) return {};
    // Both service descriptions carry the helper's arguments, "--uid N" among them (a launchd
    // job has them one per <string>).
    std::string words = *text;
    // Turning markup into spaces leaves plain words: "<string>--uid</string> <string>501</string>"
    // yields string, --uid, /string, string, 501, /string.
    for (char& c : words)
        if (c == '<' || c == '>' || c == '\n' || c == '"') c = ' ';
    std::istringstream in(words);
    for (std::string w; in >> w;) {
        if (w != "--uid") continue;
        std::string uid;
        while (in >> uid && (uid == "/string" || uid == "string")) uid.clear();
        // Only the first "--uid" is considered: a missing or non-digit value gives no login rather
        // than a further search.
        if (uid.empty() || uid.find_first_not_of("0123456789") != std::string::npos) return {};
        return platform::loginOfUser(static_cast<uid_t>(std::stoul(uid)));
    }
    return {};
}

bool mentionsHelperInstall(const std::string& text) {
    return contains(text, "clarimond helper install");
}

HelperAdvice adviceForHelperFailure(const std::string& error) {
    HelperAdvice advice;
    const std::string again = localized("Install it again; an administrator's password is asked.");
    // The branches are tested in this order and the first phrase found decides, so a message
    // holding several phrases gets the earliest branch's advice.
    if (contains(error, "serves another user")) {
        std::string served = helperServedLogin();
        advice.text =
            localizedFormat("The privileged helper on this computer serves %@, not you (%@).",
                            {served.empty() ? localized("another user") : served, thisLogin()}) +
            " " + localized("Install it for yourself; an administrator's password is asked.");
        advice.offerInstall = true;
    } else if (contains(error, "not a program of this installation")) {
        advice.text =
            localized("The privileged helper belongs to another installation of Clarimond.") + " " +
            again;
        advice.offerInstall = true;
    } else if (contains(error, "HelperTool as? HelperProtocol") ||
               contains(error, "could not be reached")) {
        advice.text = localized("The privileged helper could not be reached.") + " " + again;
        advice.offerInstall = true;
    } else if (contains(error, "blessError") || contains(error, "bless unknown error") ||
               contains(error, "authorization fail")) {
        // The install itself failed or was refused: its own words, and the way to try again.
        advice.text = localized(error) + " " + again;
        advice.offerInstall = true;
    } else {
        advice.text = localized(error);
        // Any other message is shown as it is, translated when a table holds it, and offers the
        // install only when it points at `clarimond helper install` itself.
        advice.offerInstall = mentionsHelperInstall(error);
    }
    return advice;
}

std::string installHelperForThisUser() {
    auto& helper = PrivilegeHelper::shared();
    if (std::string why = helper.authorizer()->unavailableReason(); !why.empty())
        return localized(why);
    std::string message =
        helper.installHelper(platform::ServiceManager::kSystemDomain, XPCUtil::shared().label());
    return message.empty() ? std::string() : adviceForHelperFailure(message).text;
}

}  // namespace clarimond::app
