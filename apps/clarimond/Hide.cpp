// clarimond hide: put files out of sight or encrypt them in place under a passcode, list them,
// restore them.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "Cli.h"
#include "app/FileTools.h"
#include "filetools/HideModel.h"
#include "filetools/HideRecords.h"
#include "platform/system/Terminal.h"

namespace clarimond::cli {

namespace {

using Kind = HideService::HideKind;
// The order here is the order used whenever no --kind narrows a command: list prints hide records
// before encrypt ones, and restore --all restores the hide kind first.
const Kind kKinds[] = {Kind::hide, Kind::encrypt};

using hide::parseRecordID;
using hide::recordID;
// Callers dereference the result without a check, so the text must already be one of the names
// CLI::IsMember(kindNames) admits for --kind.
std::optional<Kind> kindFromOption(const std::string& text) { return hide::kindFromName(text); }
const char* kindOption(Kind k) { return hide::kindName(k); }

// One line of standard input, without its line end.
std::optional<std::string> readStdinLine() {
    std::string line;
    // End of input or a read error gives nullopt, so an empty standard input counts as no passcode
    // at all rather than an empty one.
    if (!std::getline(std::cin, line)) return std::nullopt;
    // Dropping a trailing carriage return makes a passcode piped from a file with CRLF line ends
    // match the same passcode typed at a terminal.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// With fromStdin the terminal is never used; otherwise the passcode is read without echo, and
// nullopt (after fail reports the hint about --passcode-stdin) means there was no terminal to read
// from.
std::optional<std::string> askPasscode(bool fromStdin, const std::string& prompt) {
    if (fromStdin) return readStdinLine();
    auto answer = platform::readSecretFromTerminal(prompt);
    if (!answer) fail("no terminal to ask the passcode on; pass it with --passcode-stdin");
    return answer;
}

// The store's lock for the whole command; nullopt (after saying why) when another clarimond
// keeps it past the wait.
std::optional<platform::FileLock> lockStore() {
    platform::Error error;
    // Waits up to HideModel::kLockWait for another holder to let go; the lock is released when the
    // returned value is destroyed, so each command keeps it in a local for its whole run.
    auto lock = HideModel::lockStore(HideLocations::standard(), HideModel::kLockWait, &error);
    if (!lock) fail(readable(error.message()));
    return lock;
}

// Asks the passcode and checks it against the store. nullopt (after saying why) when there is
// no store yet or the passcode does not open it.
std::optional<std::string> enterPasscode(bool fromStdin) {
    HideLocations loc = HideLocations::standard();
    // The model built with an empty passcode is only a probe for whether the store exists, so
    // nobody is asked for a passcode that could not be checked.
    if (!HideModel(Kind::hide, "", loc).storeExists()) {
        fail("no passcode is set yet; run `clarimond hide passcode set` first");
        return std::nullopt;
    }
    auto passcode = askPasscode(fromStdin, "Passcode: ");
    if (!passcode) return std::nullopt;
    // An empty answer is turned away before checkPasscode is tried.
    if (passcode->empty()) {
        fail(readable("Please Enter Password"));
        return std::nullopt;
    }
    if (!HideModel::checkPasscode(loc, *passcode)) {
        fail(
            "wrong passcode: the store does not open with it (or it is damaged); nothing was "
            "opened");
        return std::nullopt;
    }
    // Set only after checkPasscode succeeds, so what later steps find there is a passcode that
    // opens the store.
    HidePasscode::set(*passcode);
    return passcode;
}

// A loaded model of one kind. Each kind is loaded afresh when its turn comes, so that it sees
// what the other kind's model saved before it.
std::unique_ptr<HideModel> openModel(Kind kind) {
    // Each log line from loading is reported through fail; when no model comes back, the load
    // error is reported too and a null pointer is returned, which every caller turns into
    // kExitFailure.
    auto opened = app::openHideModel(kind, [](const std::string& line) { fail(readable(line)); });
    if (!opened.model) fail(readable(opened.error.message()));
    return std::move(opened.model);
}

std::vector<Kind> kindsOf(const std::string& option) {
    // An empty option means both kinds, in kKinds order; "encrypt", for example, gives just
    // {encrypt}.
    if (option.empty()) return {std::begin(kKinds), std::end(kKinds)};
    return {*kindFromOption(option)};
}

nlohmann::json recordJSON(const HideInfo& info) {
    // The id is the same text that restore accepts and that recordID prints elsewhere (like h0 or
    // e3), built from the kind and the record's finderInDB.
    return {{"id", recordID(info.kind, info.finderInDB)},
            {"kind", HideService::rawValue(info.kind)},
            {"finderInDB", info.finderInDB},
            {"type", HideService::rawValue(info.type)},
            {"title", info.title},
            {"originalPath", info.originalPath.path()},
            {"encryptPath", info.encryptPath.path()},
            {"label", info.label},
            {"state", tickNumber(info.state)},
            {"isShow", info.showOrHide}};
}

// One Options is made for each subcommand; items holds files for add and record IDs for restore,
// and label doubles as the DIR argument of recover.
struct Options {
    std::string kind;
    std::string label;
    std::vector<std::string> items;  // files or record IDs
    bool all = false;
    bool json = false;
    bool passcodeStdin = false;
};

void addPasscodeFlag(CLI::App* sub, const std::shared_ptr<Options>& o) {
    sub->add_flag("--passcode-stdin", o->passcodeStdin,
                  "Read the passcode from the first line of standard input");
}

// Steps run in a fixed order: take the store lock, check the passcode, load the model, check the
// label, then protect each file.
int runAdd(const Options& o) {
    Kind kind = *kindFromOption(o.kind);
    auto lock = lockStore();
    if (!lock) return kExitFailure;
    if (!enterPasscode(o.passcodeStdin)) return kExitFailure;
    auto m = openModel(kind);
    if (!m) return kExitFailure;
    // A non-empty label must already be among this kind's labelInfos; it is checked before any
    // file is touched, so a wrong label leaves every file as it was.
    if (!o.label.empty()) {
        bool known = false;
        for (const auto& l : m->labelInfos) known = known || l->label == o.label;
        if (!known) {
            fail("no label \"" + o.label + "\" among the " + HideService::rawValue(kind) +
                 " labels; add it with `clarimond hide label add --kind " + kindOption(kind) + " " +
                 o.label + "`");
            return kExitFailure;
        }
    }
    int failures = 0;
    for (const std::string& item : o.items) {
        // Each item is made absolute and normalised, so "./a/../b" is protected and reported as
        // the current folder's "b".
        std::string path = std::filesystem::absolute(item).lexically_normal().string();
        platform::Error error = m->protect(platform::FileURL::fromPath(path), o.label);
        if (error) {
            std::string message = error.message();
            // The store answers a missing file as it answers any file it cannot replace; a
            // person is better served by the plain reason. One it holds already keeps its own.
            std::error_code ec;
            // symlink_status counts a dangling link as present, and the error_code keeps a failed
            // status call from throwing; the message is rewritten only when the path is truly gone
            // and the store's text is exactly "Replace File Error".
            if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)) &&
                message == "Replace File Error")
                message = "No such file";
            fail(path + ": " + readable(message));
            // A failed file is counted and skipped, so the rest are still protected; any failure
            // makes the exit status kExitFailure.
            ++failures;
            continue;
        }
        // The ID printed is taken from the last record in m->infos, standing for the file just
        // protected, with 0 when the list is empty.
        std::cout << (kind == Kind::hide ? "Hidden: " : "Encrypted: ") << escapeForTerminal(path)
                  << "  (" << recordID(kind, m->infos.empty() ? 0 : m->infos.back()->finderInDB)
                  << ")\n";
    }
    return failures ? kExitFailure : kExitOk;
}

int runList(const Options& o) {
    // Listing still takes the lock and asks the passcode, because the records are read through the
    // store.
    auto lock = lockStore();
    if (!lock) return kExitFailure;
    if (!enterPasscode(o.passcodeStdin)) return kExitFailure;
    nlohmann::json records = nlohmann::json::array();
    nlohmann::json labels = nlohmann::json::object();
    std::vector<HideInfoPtr> all;
    std::vector<std::string> orphans;
    for (Kind kind : kindsOf(o.kind)) {
        auto m = openModel(kind);
        if (!m) return kExitFailure;
        orphans = m->orphans();
        nlohmann::json names = nlohmann::json::array();
        for (const auto& l : m->labelInfos) names.push_back(l->label);
        // Labels are keyed by the kind's raw value, and an empty array is stored for a kind
        // without labels.
        labels[HideService::rawValue(kind)] = names;
        for (const auto& info : m->infos) {
            records.push_back(recordJSON(*info));
            all.push_back(info);
        }
    }
    // With --json the table and label lines are skipped; records of every kind listed come in one
    // array, in the order they were loaded.
    if (o.json) {
        std::cout << jsonText(nlohmann::json{
                         {"records", records}, {"labels", labels}, {"orphans", orphans}})
                  << "\n";
        return kExitOk;
    }
    if (all.empty()) {
        std::cout << "No hidden or encrypted files.\n";
    } else {
        // Fixed minimum widths line the columns up; a longer ID, label or kind simply pushes the
        // following columns to the right.
        std::printf("%-6s %-8s %-6s %-12s %s\n", "ID", "KIND", "TYPE", "LABEL", "PATH");
        for (const auto& info : all)
            std::printf("%-6s %-8s %-6s %-12s %s\n", recordID(info->kind, info->finderInDB).c_str(),
                        HideService::rawValue(info->kind).c_str(),
                        HideService::rawValue(info->type).c_str(),
                        escapeForTerminal(info->label).c_str(),
                        escapeForTerminal(info->originalPath.path()).c_str());
    }
    // A JSON object iterates its keys in sorted order, so labels print by kind name, and a kind
    // with no labels prints no line.
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        if (it->empty()) continue;
        std::cout << escapeForTerminal(it.key()) << " labels:";
        for (const auto& l : *it) std::cout << " " << escapeForTerminal(l.get<std::string>());
        std::cout << "\n";
    }
    if (!orphans.empty()) {
        std::cout << "Encrypted copies without a record (bring them back with `clarimond hide "
                     "recover DIR`):\n";
        for (const auto& path : orphans) std::cout << "  " << escapeForTerminal(path) << "\n";
    }
    return kExitOk;
}

int runRecover(const Options& o) {
    auto lock = lockStore();
    if (!lock) return kExitFailure;
    if (!enterPasscode(o.passcodeStdin)) return kExitFailure;
    std::error_code ec;
    // The DIR argument arrives in label; it is made absolute before use, and create_directories
    // makes it (and any parents) when missing.
    std::string folder = std::filesystem::absolute(o.label).lexically_normal().string();
    std::filesystem::create_directories(folder, ec);
    // create_directories reports failure through ec instead of throwing, so this check alone
    // decides; a DIR naming an existing regular file fails here.
    if (!std::filesystem::is_directory(folder, ec)) {
        fail(folder + ": not a folder");
        return kExitFailure;
    }
    // Recovery always goes through the hide kind's model.
    auto m = openModel(Kind::hide);
    if (!m) return kExitFailure;
    auto results = m->recover(folder);
    // No orphaned encrypted copies is not an error: the command says so and exits kExitOk.
    if (results.empty()) {
        std::cout << "No encrypted copies without a record.\n";
        return kExitOk;
    }
    int failures = 0;
    for (const auto& r : results) {
        // A result may carry both a target and an error, in which case the copy is reported as
        // recovered and also counted as a failure.
        if (!r.target.empty())
            std::cout << "Recovered: " << escapeForTerminal(r.orphan) << " -> "
                      << escapeForTerminal(r.target) << "\n";
        if (r.error) {
            fail("Fail: " + r.orphan + ": " + readable(r.error.message()));
            ++failures;
        }
    }
    return failures ? kExitFailure : kExitOk;
}

int runRestore(const Options& o) {
    // This is true when both IDs and --all are given, or neither, which is a usage error found
    // before the lock or the passcode is asked for.
    if (o.all == !o.items.empty()) {
        fail("name the records to restore (IDs from `clarimond hide list`) or pass --all");
        return kExitUsage;
    }
    std::map<Kind, std::set<int64_t>> wanted;
    // Every ID is parsed before the store is opened; any bad one stops the command with
    // kExitUsage, and repeated IDs collapse into one set entry.
    for (const std::string& id : o.items) {
        auto parsed = parseRecordID(id);
        if (!parsed) {
            fail("\"" + id + "\" is not a record ID (like h0 or e3)");
            return kExitUsage;
        }
        wanted[parsed->first].insert(parsed->second);
    }
    auto lock = lockStore();
    if (!lock) return kExitFailure;
    if (!enterPasscode(o.passcodeStdin)) return kExitFailure;

    // With --all the kinds come from --kind (both when it is empty); otherwise they are the kinds
    // of the named IDs, in map order, and --kind plays no part.
    std::vector<Kind> kinds = o.all ? kindsOf(o.kind) : std::vector<Kind>{};
    if (!o.all)
        for (const auto& [k, ids] : wanted) kinds.push_back(k);
    // Every named record must exist before anything is restored.
    if (!o.all) {
        // This first pass only checks: if any named record is missing, the command fails before a
        // single file is restored.
        for (Kind kind : kinds) {
            auto m = openModel(kind);
            if (!m) return kExitFailure;
            std::set<int64_t> present;
            for (const auto& info : m->infos) present.insert(info->finderInDB);
            for (int64_t id : wanted[kind])
                if (!present.count(id)) {
                    fail("no record " + recordID(kind, id) + "; see `clarimond hide list`");
                    return kExitFailure;
                }
        }
    }
    int restored = 0, failures = 0;
    for (Kind kind : kinds) {
        // Each kind is loaded again for the restore pass, so it sees what was saved by the kind
        // restored before it.
        auto m = openModel(kind);
        if (!m) return kExitFailure;
        // The records to restore are gathered first, so the walk over m->infos is finished before
        // any restore runs.
        std::vector<HideInfoPtr> selected;
        for (const auto& info : m->infos)
            if (o.all || wanted[kind].count(info->finderInDB)) selected.push_back(info);
        for (const auto& info : selected) {
            std::string target;
            platform::Error error = m->restore(info, &target);
            if (error) {
                fail(HideService::rawValue(kind) + " Fail! " + info->originalPath.path() + ": " +
                     readable(error.message()));
                ++failures;
                // An error with no target skips the record; an error that still gives a target is
                // reported as a failure and also printed and counted as restored.
                if (target.empty()) continue;
            }
            std::cout << "Restored: " << escapeForTerminal(target) << "\n";
            ++restored;
        }
    }
    // This message is printed only for --all with nothing found; named IDs always hit a record,
    // because the first pass checked them.
    if (o.all && restored == 0 && failures == 0) std::cout << "Nothing to restore.\n";
    return failures ? kExitFailure : kExitOk;
}

int runLabelAdd(const Options& o) {
    auto lock = lockStore();
    if (!lock) return kExitFailure;
    // The lock is taken first, but an empty label is still a usage error found before any passcode
    // is asked.
    if (o.label.empty()) {
        fail("a label cannot be empty");
        return kExitUsage;
    }
    if (!enterPasscode(o.passcodeStdin)) return kExitFailure;
    auto m = openModel(*kindFromOption(o.kind));
    if (!m) return kExitFailure;
    // Without a log callback, addLabel's error reaches the person only once, through the fail just
    // below.
    m->log = nullptr;  // the message is reported once, below
    if (platform::Error e = m->addLabel(o.label)) {
        fail(readable(e.message()));
        return kExitFailure;
    }
    std::cout << "Label added: " << escapeForTerminal(o.label) << "\n";
    return kExitOk;
}

int runPasscodeSet(const Options& o) {
    auto lock = lockStore();
    if (!lock) return kExitFailure;
    HideLocations loc = HideLocations::standard();
    HideModel probe(Kind::hide, "", loc);
    // Setting a passcode is allowed only while no store exists, so no passcode check is done here,
    // and an existing store is never replaced.
    if (probe.storeExists()) {
        fail("a passcode is already set; the store at " + loc.storePath + " opens only with it");
        return kExitFailure;
    }
    // The warning about a lost passcode is printed before anything is asked.
    std::cout << readable(HidePasscode::kLostPasscodeWarning) << std::endl;
    std::optional<std::string> first, second;
    if (o.passcodeStdin) {
        first = readStdinLine();
        // From standard input one line is enough: a missing second line counts as a repeat, while
        // "abc" followed by "abd" ends in the passcodes-differ message.
        second = readStdinLine();  // a second line, when given, must repeat the first
        if (!second) second = first;
    } else {
        first = askPasscode(false, "New passcode: ");
        // The second prompt appears only after a non-empty first answer, so an empty passcode
        // fails below without being asked twice.
        if (first && !first->empty()) second = askPasscode(false, "Passcode again: ");
    }
    if (!first || first->empty()) {
        fail(readable("Please Enter Password"));
        return kExitFailure;
    }
    if (!second || *second != *first) {
        fail(readable(HidePasscode::kPasscodesDifferMessage));
        return kExitFailure;
    }
    // The passcode is set before create runs, and the new model is given it as well.
    HidePasscode::set(*first);
    HideModel m(Kind::hide, *first, loc);
    m.log = [](const std::string& line) { fail(readable(line)); };
    if (platform::Error e = m.create()) {
        fail(readable(e.message()));
        return kExitFailure;
    }
    std::cout << "Passcode set. The store is " << escapeForTerminal(loc.storePath) << "\n";
    return kExitOk;
}

}  // namespace

// Each subcommand owns an Options through a shared_ptr that its callback captures, so the values
// CLI11 fills in outlive this function; run is handed a function that returns the exit code.
void registerHide(CLI::App& app, const Runner& run) {
    auto* hide = app.add_subcommand("hide", "Hide files or encrypt them in place under a passcode");
    // Exactly one subcommand must follow "hide", and the same holds for "label" and "passcode"
    // below.
    hide->require_subcommand(1);
    const std::vector<std::string> kindNames = {"hide", "encrypt"};

    {
        auto o = std::make_shared<Options>();
        // add and label add default to the hide kind, and capture_default_str shows that default
        // in the help; list and restore leave kind empty, which means both kinds.
        o->kind = "hide";
        auto* sub = hide->add_subcommand(
            "add",
            "Protect files: hide moves them out of sight, encrypt leaves them unreadable in place");
        sub->add_option("--kind", o->kind, "hide or encrypt")
            ->check(CLI::IsMember(kindNames))
            ->capture_default_str();
        sub->add_option("--label", o->label, "A label of that kind (see `hide label add`)");
        sub->add_option("FILE", o->items, "Files to protect")->required();
        addPasscodeFlag(sub, o);
        sub->callback([o, run] { run([o] { return runAdd(*o); }); });
    }
    {
        auto o = std::make_shared<Options>();
        auto* sub =
            hide->add_subcommand("list", "List the hidden and encrypted files and the labels");
        sub->add_option("--kind", o->kind, "Only hide or encrypt")->check(CLI::IsMember(kindNames));
        sub->add_flag("--json", o->json, "Machine-readable output");
        addPasscodeFlag(sub, o);
        sub->callback([o, run] { run([o] { return runList(*o); }); });
    }
    {
        auto o = std::make_shared<Options>();
        auto* sub = hide->add_subcommand("restore", "Decrypt files back to where they were");
        // IDs are optional here because --all may stand in for them; runRestore enforces that
        // exactly one of the two is given.
        sub->add_option("ID", o->items, "Record IDs from `hide list` (h0, e3, ...)");
        sub->add_flag("--all", o->all, "Restore every record (of --kind, when given)");
        sub->add_option("--kind", o->kind, "With --all: only hide or encrypt")
            ->check(CLI::IsMember(kindNames));
        addPasscodeFlag(sub, o);
        sub->callback([o, run] { run([o] { return runRestore(*o); }); });
    }
    {
        auto o = std::make_shared<Options>();
        auto* sub = hide->add_subcommand(
            "recover",
            "Decrypt the encrypted copies no record names (left by an interrupted hide) into DIR");
        sub->add_option("DIR", o->label, "Folder to put the recovered files in")->required();
        addPasscodeFlag(sub, o);
        sub->callback([o, run] { run([o] { return runRecover(*o); }); });
    }
    {
        auto* label = hide->add_subcommand("label", "Labels");
        label->require_subcommand(1);
        auto o = std::make_shared<Options>();
        o->kind = "hide";
        auto* sub = label->add_subcommand("add", "Add a label");
        sub->add_option("LABEL", o->label, "The label")->required();
        sub->add_option("--kind", o->kind, "hide or encrypt")
            ->check(CLI::IsMember(kindNames))
            ->capture_default_str();
        addPasscodeFlag(sub, o);
        sub->callback([o, run] { run([o] { return runLabelAdd(*o); }); });
    }
    {
        auto* passcode = hide->add_subcommand("passcode", "The passcode");
        passcode->require_subcommand(1);
        auto o = std::make_shared<Options>();
        auto* sub =
            passcode->add_subcommand("set", "Set the passcode (first use): it is asked twice");
        // passcode set declares its own flag rather than using addPasscodeFlag, because it may
        // read a second line.
        sub->add_flag(
            "--passcode-stdin", o->passcodeStdin,
            "Read the passcode from standard input (a second line, when given, must repeat it)");
        sub->callback([o, run] { run([o] { return runPasscodeSet(*o); }); });
    }
}

CLARIMOND_COMMAND(50, "hide", registerHide);

}  // namespace clarimond::cli
