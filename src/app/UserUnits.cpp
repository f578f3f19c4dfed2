/*
 * Writes, removes and reads the systemd user units for the Trash watcher and the scheduled junk
 * clean, which exist only on the Linux layout. Enabling or scheduling writes each unit file
 * atomically into the user unit folder and then runs systemctl --user steps, but only on the real
 * system, where the layout root is empty. A failure to write goes to change.error; what systemctl
 * answered goes to change.activation. Disabling stops the unit, deletes its files and reloads.
 * userUnitState reads the files back and takes the period from OnCalendar and the features from a
 * comment line in the clean service.
 */
#include "app/UserUnits.h"

#include <sstream>

#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/NoFollowRemove.h"
#include "platform/system/Layout.h"
#include "platform/system/ServiceManager.h"

namespace clarimond::app {

namespace {

// systemd's quoting for one word of a command line.
std::string execWord(const std::string& word) {
    // "/opt/my app/x" becomes "\"/opt/my app/x\"", "100%" becomes "\"100%%\"" and "$HOME" becomes
    // "\"$$HOME\""; an empty word becomes "\"\"", so it stays an argument.
    bool plain = !word.empty() && word.find_first_of(" \t\"'\\$%;") == std::string::npos;
    if (plain) return word;
    std::string q = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') q += '\\';
        if (c == '%') q += '%';
        if (c == '$') q += '$';
        q += c;
    }
    return q + "\"";
}

bool onRealSystem() { return platform::Layout::current().root().empty(); }

// The global options that make a later run see the same tree as this one (none for the real
// system): a clean scheduled for a tree under another root cleans that tree, never this one.
std::string sameTreeOptions() {
    const auto& layout = platform::Layout::current();
    // A later run that is given these options works on the same tree: for example " --layout KIND
    // --root /tmp/t", plus " --user NAME" when the layout has a login.
    if (layout.root().empty()) return {};
    return std::string(" --layout ") + layout.kindName() + " --root " + execWord(layout.root()) +
           (layout.login().empty() ? "" : " --user " + execWord(layout.login()));
}

// Asks systemd --user to follow the files just changed; why not, when it could not.
std::string activate(const std::vector<std::vector<std::string>>& steps) {
    // Under another root the files are written but systemctl is not run; this text becomes the
    // activation message.
    if (!onRealSystem()) return "not registered with systemd: the layout has another root";
    // The steps run in order, and the first that fails stops the rest.
    for (const auto& args : steps)
        if (std::string why = platform::userSystemctl(args); !why.empty()) return why;
    return {};
}

// Writing stops at the first file that fails; files already written stay on disk and are listed in
// written.
UserUnitChange write(const std::vector<std::pair<std::string, std::string>>& units) {
    UserUnitChange change;
    std::string folder = userUnitFolder();
    if (folder.empty()) {
        change.error =
            platform::Error::because("user units are a Linux desktop's; the macOS layout has none");
        return change;
    }
    if (!platform::makeDirectories(folder, 0755)) {
        change.error =
            platform::Error::because("cannot be created", platform::ErrorCode::Other, folder);
        return change;
    }
    for (const auto& [name, text] : units) {
        std::string path = folder + "/" + name;
        if (std::string why = platform::writeFileAtomically(path, text, 0644); !why.empty()) {
            change.error = platform::Error::because(std::move(why));
            return change;
        }
        change.written.push_back(path);
    }
    return change;
}

// A file that is not there is skipped rather than counted as an error; removal stops at the first
// failure, and what was already removed is listed.
UserUnitChange remove(const std::vector<std::string>& names) {
    UserUnitChange change;
    std::string folder = userUnitFolder();
    if (folder.empty()) {
        change.error =
            platform::Error::because("user units are a Linux desktop's; the macOS layout has none");
        return change;
    }
    for (const auto& name : names) {
        std::string path = folder + "/" + name;
        if (!platform::fileExists(path)) continue;
        auto out = platform::removeLastComponentNoFollow(path);
        if (!out.ok()) {
            change.error = platform::Error::because(out.error, platform::errorCodeFor(out.code));
            return change;
        }
        change.removed.push_back(path);
    }
    return change;
}

// Only a line that starts exactly with "key=" matches, and the first such line wins; the key may
// contain a leading "# ". Without a match the answer is empty.
std::string valueOf(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

}  // namespace

std::string userUnitFolder() {
    const auto& layout = platform::Layout::current();
    // Any other layout gives an empty folder, which write, remove and userUnitState all read as
    // "no user units".
    if (layout.kind() != platform::LayoutKind::linux) return {};
    return layout.preferences() + "/systemd/user";
}

std::string watchServiceText(const std::string& program) {
    return "[Unit]\n"
           "Description=Clarimond's Trash watcher: offers to clean what a trashed application "
           "leaves behind\n"
           "\n"
           "[Service]\n"
           "ExecStart=" +
           execWord(program) + sameTreeOptions() +
           " watch\n"
           "Restart=on-failure\n"
           "\n"
           "[Install]\n"
           "WantedBy=default.target\n";
}

std::string cleanServiceText(const std::string& program, const std::vector<std::string>& features) {
    std::string names;
    // {"system-junk", "mail"} joins to "system-junk,mail", which goes into the description and
    // into the comment line that userUnitState reads back.
    for (const auto& f : features) names += (names.empty() ? "" : ",") + f;
    std::string text =
        "[Unit]\n"
        "Description=Clarimond's scheduled junk clean (" +
        names +
        ")\n"
        "\n"
        "[Service]\n"
        "Type=oneshot\n"
        "Nice=10\n"
        "IOSchedulingClass=idle\n"
        "# X-Clarimond-Features=" +
        names + "\n";
    // One clean per feature; what each removed is its output, which goes to the journal.
    for (const auto& f : features)
        text += "ExecStart=" + execWord(program) + sameTreeOptions() + " junk clean --feature " +
                execWord(f) + " --yes --no-helper\n";
    return text;
}

// Persistent=true runs a clean that was missed while the machine was off at the next start, and
// RandomizedDelaySec spreads the start over up to an hour.
std::string cleanTimerText(const std::string& period) {
    return "[Unit]\n"
           "Description=Clarimond's " +
           period +
           " junk clean\n"
           "\n"
           "[Timer]\n"
           "OnCalendar=" +
           period +
           "\n"
           "Persistent=true\n"
           "RandomizedDelaySec=1h\n"
           "\n"
           "[Install]\n"
           "WantedBy=timers.target\n";
}

UserUnitChange enableWatch(const std::string& program) {
    auto change = write({{kWatchUnit, watchServiceText(program)}});
    if (!change.error)
        change.activation = activate({{"daemon-reload"}, {"enable", "--now", kWatchUnit}});
    return change;
}

UserUnitChange disableWatch() {
    UserUnitChange change;
    // What disable answers is ignored, so a unit that was never enabled does not keep its file
    // from being removed.
    if (onRealSystem()) platform::userSystemctl({"disable", "--now", kWatchUnit});
    change = remove({kWatchUnit});
    if (!change.error) change.activation = activate({{"daemon-reload"}});
    return change;
}

UserUnitChange scheduleClean(const std::string& program, const std::string& period,
                             const std::vector<std::string>& features) {
    UserUnitChange change;
    // The period and the features are checked before any file is written.
    if (period != "daily" && period != "weekly" && period != "monthly") {
        change.error = platform::Error::because(
            "the period must be daily, weekly or monthly, not '" + period + "'");
        return change;
    }
    if (features.empty()) {
        change.error = platform::Error::because("no feature to clean");
        return change;
    }
    change = write(
        {{kCleanUnit, cleanServiceText(program, features)}, {kCleanTimer, cleanTimerText(period)}});
    if (!change.error)
        change.activation = activate({{"daemon-reload"}, {"enable", "--now", kCleanTimer}});
    return change;
}

UserUnitChange unscheduleClean() {
    if (onRealSystem()) platform::userSystemctl({"disable", "--now", kCleanTimer});
    auto change = remove({kCleanTimer, kCleanUnit});
    if (!change.error) change.activation = activate({{"daemon-reload"}});
    return change;
}

UserUnitState userUnitState() {
    UserUnitState state;
    std::string folder = userUnitFolder();
    if (folder.empty()) return state;
    state.watch = platform::fileExists(folder + "/" + kWatchUnit);
    std::string timer = platform::readWholeFile(folder + "/" + kCleanTimer).value_or("");
    std::string service = platform::readWholeFile(folder + "/" + kCleanUnit).value_or("");
    // Both files are needed for a schedule; with only one of them, no period or features are
    // reported, while watch is still read.
    if (!timer.empty() && !service.empty()) {
        state.period = valueOf(timer, "OnCalendar");
        std::string names = valueOf(service, "# X-Clarimond-Features");
        std::istringstream in(names);
        // Empty pieces between commas are skipped.
        for (std::string f; std::getline(in, f, ',');)
            if (!f.empty()) state.features.push_back(f);
    }
    return state;
}

}  // namespace clarimond::app
