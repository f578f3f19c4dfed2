// The command line: global options shared by every subcommand, and the small output helpers
// every subcommand uses (human sizes, progress line, confirmation, JSON).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/Tools.h"
#include "app/UserUnits.h"
#include "clean/CleanPlan.h"
#include "helper/HelperCall.h"
#include "model/ResultTree.h"

namespace clarimond::app {
class AppDelegate;
}
namespace clarimond {
struct CleanPlan;
class DetailInfo;
class FeatureInfo;
}  // namespace clarimond

namespace clarimond::cli {

// The application shell of this run (started before a command's action runs).
app::AppDelegate* applicationShell();

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2, kExitInterrupted = 130 };

struct GlobalOptions {
    std::string layout;  // "macos" or "linux"; empty: this OS
    std::string root = "/";
    std::string user;      // login name; empty: the current user
    std::string bundle;    // resources folder; empty: the bundled one
    std::string language;  // message language code for this run; empty: the environment's
    std::vector<std::string> exclude;  // places no tool scans or removes in this run
};

// What a subcommand registers: it adds its options to the CLI11 subcommand and sets the action
// that runs after parsing (and after the global options are applied). The action returns the
// exit code.
struct Command {
    CLI::App* app = nullptr;
    std::function<int()> action;
};
using Runner = std::function<void(std::function<int()>)>;

// The table of subcommand families. Each family's file adds itself with CLARIMOND_COMMAND, so
// a new command is one new file; `order` places it in `--help` (smaller first).
using Registrar = void (*)(CLI::App&, const Runner&);
struct CommandEntry {
    int order;
    const char* name;
    Registrar registrar;
};
// Every registered family, sorted by order.
std::vector<CommandEntry> commandTable();
struct CommandRegistration {
    CommandRegistration(int order, const char* name, Registrar registrar);
};
#define CLARIMOND_COMMAND(order, name, registrar)                             \
    static const ::clarimond::cli::CommandRegistration kCommand_##registrar { \
        order, name, registrar                                                \
    }

// Text from outside (file names, titles, labels) as a terminal may show it: each control
// character (C0, DEL, C1) and each byte that is not part of valid UTF-8 becomes \xHH, as
// `ls --escape` does, so a name cannot move the cursor or recolour the screen. Human output only;
// JSON has its own escaping.
std::string escapeForTerminal(std::string_view text);

// "1 file", "2 files".
std::string plural(int64_t n, const char* one, const char* many);

// The tool's feature of the catalog and its module; false after saying why (the catalog is
// malformed, or has no such feature).
bool catalogFeature(app::Tool tool, FeatureInfoPtr& feature, ModuleInfoPtr& module);

// One privileged-helper job run to its end, Ctrl-C or shouldStop ending the wait; the helpers
// it started end with it.
platform::Completion<HelperAnswer> helperCall(
    std::function<void(std::shared_ptr<DeleteFilesProgressProtocol>)> send, int64_t answerIndex,
    std::function<bool()> shouldStop = {});

// A finder's clean: removes plan's entries through the multi-category clean with a progress
// line (Ctrl-C stops it), takes the compacted tree into f, then report() prints the outcome
// with --json; otherwise the count removed (one/many name the entries), the bytes freed and
// what was left behind, and why. The exit code: 0 when everything went.
int runFinderClean(const CleanPlan& plan, FeatureInfo& f, bool json, const char* one,
                   const char* many, const std::function<void(const CleanReport&)>& report);
// How a finder's clean goes on once its plan is made and shown: count entries (one/many name
// them) of bytes to remove, and the clean's options.
struct FinderCleanChoice {
    int64_t count = 0;
    int64_t bytes = 0;
    const char* one = "";
    const char* many = "";
    bool dryRun = false;
    bool yes = false;
    bool json = false;
};
// With dryRun or nothing to remove: report(nothing removed) with --json, else a line saying so.
// Otherwise the question (unless yes), then runFinderClean. The exit code.
int finishFinderClean(const CleanPlan& plan, FeatureInfo& f, const FinderCleanChoice& choice,
                      const std::function<void(const CleanReport&)>& report);

// One record of a result tree as every command prints it with --json: its position, title,
// path, size, kind, state, rights and date, and its children the same way. extra adds what a
// tool's records carry besides (an identifier, a picture's size).
nlohmann::json recordJson(
    const DetailInfo& d, const std::function<void(const DetailInfo&, nlohmann::json&)>& extra = {});
// An extra for recordJson: the record's "id" and "id2", where it has them.
void addRecordIds(const DetailInfo& d, nlohmann::json& j);

// Categories as every scan command prints them with --json, each detail through detail.
nlohmann::json categoriesJson(const std::vector<CategoryInfoPtr>& categories,
                              const std::function<nlohmann::json(const DetailInfo&)>& detail);

// A scan's feature as every scan command prints it with --json: finder, title, categories,
// total and stopped; detail gives each detail's object (the tools differ in what a detail
// carries).
nlohmann::json featureJson(const FeatureInfo& f, int64_t total, bool stopped,
                           const std::function<nlohmann::json(const DetailInfo&)>& detail);

// What a person reads for one of the program's own texts (a key of the string tables): its
// text in the current language, or the key itself where the table has none. Keys stay keys in
// --json, logs and files.
std::string readable(const std::string& key);

// Prints "clarimond: message" on stderr: every error line starts with the program's name.
void fail(const std::string& message);

// The global options above, added to every subcommand too so that each one's --help lists
// them (they bind the same variables, before or after the subcommand).
void addGlobalOptions(CLI::App& app, GlobalOptions& globals);
// Ends every --help with examples: those given with setExamples, else ones made from the
// command's own options.
void addHelpFooters(CLI::App& app);
// Prints what a change to the user's systemd units did (written, removed, whether systemd took
// it now); done is the line that says what now holds.
int reportUnitChange(const app::UserUnitChange& change, bool json, const std::string& done);

// The manual page: page (the hand-written parts) with %%COMMANDS%% and %%GLOBAL_OPTIONS%% made
// from the command table itself, so that the page and --help cannot drift apart.
std::string manPage(CLI::App& app, const std::string& page);
// Examples for the command at path ("junk scan"); each line a full command.
void setExamples(const std::string& path, std::vector<std::string> lines);
// A command line's first unknown command or option, checked before CLI11 parses it, as an
// error text naming the word ("unknown command 'bogus'"); empty when there is none.
std::string commandLineProblem(CLI::App& app, const std::vector<std::string>& args);
// CLI11's message for e, in the program's own words.
std::string parseErrorText(const CLI::ParseError& e);
// "junk scan " for the subcommands named in args (empty for none): for "see --help" hints.
std::string commandPath(const std::vector<std::string>& args, CLI::App& app);

// "1.5 MB" style sizes (decimal units, as file managers show them).
std::string formatBytes(int64_t bytes);
// A progress line on stderr, redrawn in place; silent when stderr is not a terminal.
class ProgressLine {
  public:
    ProgressLine();
    ~ProgressLine();
    void update(const std::string& text);
    void clear();
    bool enabled() const { return enabled_; }

  private:
    bool enabled_;
    bool shown_ = false;
    int64_t lastDrawMs_ = 0;
};
// Asks "question [y/N]" on the terminal; false without a terminal or on anything but yes.
bool confirm(const std::string& question);
// A clean plan as a person reads it before anything goes: "<heading>: N items, SIZE to
// remove", a line per category with something in it, and with details every file and folder
// under its category, with its size ("/" after a folder; "(helper)" when the privileged helper
// removes it). Every clean command prints its plan with this.
void printPlan(const CleanPlan& plan, const std::string& heading, bool details);
// Selection states by name, beside the integer ("state": 1, "stateName": "ticked"): 1
// ticked, 0 unticked, -1 partlyTicked.
std::string stateName(TickState state);
// A clean plan for --json, one object per entry: {path, size, category, folder, viaHelper}.
nlohmann::json planJson(const CleanPlan& plan);
// Each category's share of a plan: {finder, title, count, bytes, viaHelperCount}.
nlohmann::json planCategoriesJson(const CleanPlan& plan);
// What a clean left behind: {path, size, reason}.
nlohmann::json leftBehindJson(const std::vector<LeftBehind>& left);
// Every clean's --json document: removed, freed, plan, planCategories, leftBehind, dryRun and
// remaining (the tree after the clean, in the scan's own shape); a tool adds its own keys.
nlohmann::json cleanJson(const CleanPlan& plan, int64_t removed, int64_t freed,
                         const std::vector<LeftBehind>& left, bool dryRun,
                         nlohmann::json remaining);

// ISO 8601 (UTC) text of a time.
std::string isoDate(std::chrono::system_clock::time_point t);
// The text of a JSON document, as every command prints it. It never fails on a name that is
// not valid UTF-8: each invalid byte of a text becomes U+FFFD, and an object whose "path" (or
// "...Path") is not valid UTF-8 also carries "pathBytes" ("...PathBytes"): the exact bytes,
// with every byte outside printable ASCII and every "%" written as %XX.
std::string jsonText(nlohmann::json document, int indent = 2);
// The %XX form of a name's exact bytes (see jsonText).
std::string percentBytes(const std::string& bytes);
bool isValidUtf8(std::string_view text);
// Set by SIGINT; the scan commands poll it and request their stop.
bool interrupted();
void installInterruptHandler();

}  // namespace clarimond::cli
