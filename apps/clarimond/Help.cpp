// What a person meets first: errors naming the wrong word, the global options in every
// command's help, and examples at the end of each help.
#include <iostream>
#include <map>

#include "Cli.h"

namespace clarimond::cli {

namespace {

// Hand-written help examples keyed by command path: space-joined names below the root, with "" for
// the root itself. A function-local static makes the table ready whenever setExamples is first
// called from a command's registration.
std::map<std::string, std::vector<std::string>>& examples() {
    static std::map<std::string, std::vector<std::string>> table = {
        {"", {"clarimond scan", "clarimond junk clean --dry-run --details", "clarimond junk list"}},
        {"scan",
         {"clarimond scan", "clarimond scan --json > junk.json",
          "clarimond scan --layout macos --root /mnt/mac --user anna"}},
        {"junk",
         {"clarimond junk list", "clarimond junk scan --feature trash",
          "clarimond junk clean --dry-run --details"}},
        {"junk list",
         {"clarimond junk list", "clarimond junk list --json",
          "clarimond junk list --layout macos"}},
        {"junk scan",
         {"clarimond junk scan", "clarimond junk scan --feature trash --all",
          "clarimond junk scan --feature system --json"}},
        {"junk clean",
         {"clarimond junk clean --dry-run --details",
          "clarimond junk clean --category user-cache-files",
          "clarimond junk clean --feature trash --yes"}},
        {"helper",
         {"clarimond helper status", "clarimond helper install", "clarimond helper uninstall"}},
        {"helper status", {"clarimond helper status", "clarimond helper status --json"}},
        {"helper install",
         {"clarimond helper install", "sudo clarimond helper install --user anna"}},
        {"helper uninstall", {"clarimond helper uninstall", "sudo clarimond helper uninstall"}},
        {"hide",
         {"clarimond hide passcode set", "clarimond hide add --kind hide ~/taxes.pdf",
          "clarimond hide restore h0"}},
        {"hide add",
         {"clarimond hide add --kind hide ~/Documents/return.pdf",
          "clarimond hide add --kind encrypt --label Taxes ~/diary.txt"}},
        {"hide list", {"clarimond hide list", "clarimond hide list --kind encrypt --json"}},
        {"hide restore", {"clarimond hide restore h0", "clarimond hide restore --all --kind hide"}},
        {"hide label",
         {"clarimond hide label add Taxes", "clarimond hide label add --kind encrypt Private"}},
        {"hide label add",
         {"clarimond hide label add Taxes", "clarimond hide label add --kind encrypt Private"}},
        {"hide passcode",
         {"clarimond hide passcode set",
          "printf 'pw\\npw\\n' | clarimond hide passcode set --passcode-stdin"}},
        {"hide passcode set",
         {"clarimond hide passcode set",
          "printf 'pw\\npw\\n' | clarimond hide passcode set --passcode-stdin"}},
        {"duplicates clean",
         {"clarimond duplicates clean --keep first --dry-run",
          "clarimond duplicates clean --keep newest --details --dry-run",
          "clarimond duplicates clean --keep oldest --yes"}},
        {"status", {"clarimond status", "clarimond status --watch", "clarimond status --json"}},
        {"image-hash", {"clarimond image-hash photo.jpg", "clarimond image-hash --json *.png"}},
        {"privacy",
         {"clarimond privacy scan", "clarimond privacy clean --dry-run",
          "clarimond privacy clean --browser chrome --kind visits --yes"}},
        {"privacy scan",
         {"clarimond privacy scan", "clarimond privacy scan --details",
          "clarimond privacy scan --json"}},
        {"privacy clean",
         {"clarimond privacy clean --dry-run",
          "clarimond privacy clean --browser firefox --kind cookies --yes",
          "clarimond privacy clean --match example.com --yes"}},
    };
    return table;
}

// Builds the space-joined path by walking up the parents; the root, which has no parent, adds no
// name. For example, `clean` under `duplicates` gives "duplicates clean", and the root gives "".
std::string pathOf(const CLI::App* app) {
    std::string path;
    for (const CLI::App* a = app; a && a->get_parent(); a = a->get_parent())
        path = a->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

// The always-true filter returns every registered subcommand, not only the ones parsed on this
// command line.
std::vector<CLI::App*> childrenOf(CLI::App* app) {
    return app->get_subcommands([](CLI::App*) { return true; });
}

// Visits every command below app depth-first, parent before children; app itself is not visited.
template <class F>
void forEachCommand(CLI::App* app, const F& f) {
    for (CLI::App* sub : childrenOf(app)) {
        f(sub);
        forEachCommand(sub, f);
    }
}

// Examples for a command nobody wrote any for: the command itself, with its first option, and
// with --json when it has one.
std::vector<std::string> madeExamples(CLI::App* app) {
    // A command with subcommands gets up to three examples naming its first subcommands, in
    // registration order.
    std::string base = "clarimond " + pathOf(app);
    auto subs = childrenOf(app);
    if (!subs.empty()) {
        std::vector<std::string> out;
        for (size_t i = 0; i < subs.size() && i < 3; ++i)
            out.push_back(base + " " + subs[i]->get_name());
        return out;
    }
    std::vector<std::string> out = {base};
    bool json = false;
    // Otherwise the examples are the bare command, then its first long non-global option with "
    // VALUE" if it takes one, and then --json when present. Global options and --help are skipped.
    for (const CLI::Option* o : app->get_options()) {
        if (o->get_group() == "Global options" || o->check_name("--help")) continue;
        if (o->check_name("--json")) {
            json = true;
            continue;
        }
        if (out.size() < 2 && o->nonpositional()) {
            std::string name = o->get_name(false, true);
            // Options with only a short name are skipped, because the example uses the long form.
            if (name.rfind("--", 0) != 0) continue;
            out.push_back(base + " " + name + (o->get_items_expected_max() > 0 ? " VALUE" : ""));
        }
    }
    if (json) out.push_back(base + " --json");
    // A command with no usable option would show one line; a --root/--user line brings it to two.
    if (out.size() < 2) out.push_back(base + " --root /mnt/old-disk --user anna");
    return out;
}

// Searches app and then each ancestor, so an option defined on a parent, such as the global
// options on the root, is accepted after a subcommand name. Returns nullptr when no level knows
// the name.
const CLI::Option* knownOption(CLI::App* app, const std::string& name) {
    for (CLI::App* a = app; a; a = a->get_parent())
        for (const CLI::Option* o : a->get_options())
            if (o->nonpositional() && o->check_name(name)) return o;
    return nullptr;
}

// Comma-separated names of every subcommand of app, in registration order.
std::string commandNames(CLI::App* app) {
    std::string out;
    for (CLI::App* sub : childrenOf(app)) out += (out.empty() ? "" : ", ") + sub->get_name();
    return out;
}

}  // namespace

// Names from outside may be part of the message: escaped like every human output.
void fail(const std::string& message) {
    std::cerr << "clarimond: " << escapeForTerminal(message) << "\n";
}

// Overwrites any earlier examples for the same path, including the built-in ones.
void setExamples(const std::string& path, std::vector<std::string> lines) {
    examples()[path] = std::move(lines);
}

// Binds the same GlobalOptions fields on the root and on every command, so they can be given at
// any level. This covers only commands registered before the call. The group name "Global options"
// is what madeExamples, manCommand and manPage filter on.
void addGlobalOptions(CLI::App& app, GlobalOptions& g) {
    auto add = [&g](CLI::App* a) {
        a->add_option("--layout", g.layout, "Path layout: macos or linux (default: this OS)")
            ->group("Global options");
        a->add_option("--root", g.root, "Root prefix of the layout's paths (default: /)")
            ->group("Global options");
        a->add_option("--user", g.user, "Whose home folder (default: you)")
            ->group("Global options");
        a->add_option("--bundle", g.bundle,
                      "Resources folder (default: ../share/clarimond beside the program)")
            ->group("Global options");
        a->add_option("--lang", g.language,
                      "Language of the messages for this run (en, ja, fr, es, de, zh-Hant, it, ko, "
                      "nl, pl, ru)")
            ->group("Global options");
        a->add_option("--exclude", g.exclude,
                      "A file or folder no tool scans or removes in this run (repeatable; beside "
                      "the list kept by `clarimond exclude`)")
            ->expected(1)
            ->take_all()
            ->group("Global options");
    };
    add(&app);
    forEachCommand(&app, add);
}

// Sets an "Examples:" footer on every command, using the table when it has the command's path and
// madeExamples otherwise. Commands registered later get no footer.
void addHelpFooters(CLI::App& app) {
    auto footer = [](CLI::App* a) {
        auto it = examples().find(pathOf(a));
        auto lines = it != examples().end() ? it->second : madeExamples(a);
        std::string text = "Examples:\n";
        for (const auto& l : lines) text += "  " + l + "\n";
        a->footer(text);
    };
    footer(&app);
    forEachCommand(&app, footer);
}

namespace {
// True when the command has any positional option, meaning it accepts operands.
bool takesOperands(CLI::App* app) {
    for (const CLI::Option* o : app->get_options())
        if (o->get_positional()) return true;
    return false;
}
}  // namespace

// Walks the words before CLI11 parses them and returns the first problem as a message, or an empty
// string. It tracks which command the words have reached, so unknown options and commands can be
// named with their place.
std::string commandLineProblem(CLI::App& app, const std::vector<std::string>& args) {
    CLI::App* at = &app;
    bool operands = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Everything after "--" is left to the parser.
        if (word == "--") break;
        // A lone "-" is too short to count as an option and falls through to the command and
        // operand handling.
        if (word.size() > 1 && word[0] == '-') {
            // For "--min-size=100", only "--min-size" is looked up.
            std::string name = word.substr(0, word.find('='));
            // Help and version requests skip every check, so they work even on an otherwise wrong
            // line.
            if (name == "-h" || name == "--help" || name == "--help-all" || name == "--version")
                return {};
            // Short flags may be bundled (-yq): each letter must be known.
            if (name[1] != '-' && name.size() > 2) {
                for (size_t k = 1; k < name.size(); ++k)
                    if (!knownOption(at, std::string("-") + name[k]))
                        return "unknown option '-" + std::string(1, name[k]) + "' in '" + word +
                               "'";
                continue;
            }
            const CLI::Option* o = knownOption(at, name);
            if (!o) {
                std::string where = pathOf(at);
                return "unknown option '" + name + "'" +
                       (where.empty() ? "" : " for 'clarimond " + where + "'");
            }
            // An option that takes a value and has no "=" consumes the next word. For example,
            // "--min-size 100" skips "100", so it is not mistaken for a command.
            if (word.find('=') == std::string::npos && o->get_items_expected_max() > 0) ++i;
            continue;
        }
        auto subs = childrenOf(at);
        // Words under a command with no subcommands, or after operands have started, are operands
        // and are not checked.
        if (subs.empty() || operands) continue;  // an operand of the command
        CLI::App* next = nullptr;
        for (CLI::App* s : subs)
            if (s->check_name(word)) next = s;
        // With "duplicates ~/Pics clean", "~/Pics" names no command, so operands start and "clean"
        // is then an operand as well.
        if (!next && takesOperands(at)) {
            // "duplicates PATH..." beside "duplicates clean": a word that names no command is
            // an operand, and so is everything after it.
            operands = true;
            continue;
        }
        if (!next) {
            std::string where = pathOf(at);
            return "unknown command '" + word + "'" +
                   (where.empty() ? "" : " for 'clarimond " + where + "'") +
                   "; commands: " + commandNames(at);
        }
        at = next;
    }
    // Reaching a command that requires a subcommand without naming one gives the list of choices.
    // For example, "clarimond helper" gives "'clarimond helper' needs a command: status, install,
    // uninstall".
    if (!operands && !childrenOf(at).empty() && at->get_require_subcommand_min() > 0)
        return "'clarimond" + (pathOf(at).empty() ? "" : " " + pathOf(at)) +
               "' needs a command: " + commandNames(at);
    return {};
}

// Only the two CLI11 "not expected" messages are shortened, matched by their prefix; any other
// error text is returned unchanged.
std::string parseErrorText(const CLI::ParseError& e) {
    std::string text = e.what();
    const std::string extras = "The following argument was not expected: ";
    const std::string extrasMany = "The following arguments were not expected: ";
    if (text.rfind(extras, 0) == 0)
        return "unexpected argument '" + text.substr(extras.size()) + "'";
    if (text.rfind(extrasMany, 0) == 0)
        return "unexpected arguments: " + text.substr(extrasMany.size());
    return text;
}

// Follows the words down the command tree, ignoring any word that names no child at the current
// level. The result keeps a trailing space, e.g. "duplicates clean ".
std::string commandPath(const std::vector<std::string>& args, CLI::App& app) {
    CLI::App* at = &app;
    std::string path;
    for (const auto& word : args) {
        for (CLI::App* s : childrenOf(at))
            if (s->check_name(word)) {
                at = s;
                path += word + " ";
                break;
            }
    }
    return path;
}

namespace {

// Text for roff: backslashes and hyphens escaped, and no line starting with a control dot.
std::string roff(const std::string& text) {
    // Backslash becomes "\e" and hyphen becomes "\-", so roff prints them literally and keeps
    // option dashes unbroken.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // "\&" is a zero-width prefix, so a leading dot or quote is not read as a roff request. Only
    // the start of the whole text is checked.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// Appends a tagged paragraph for this command, its own options inside an indented .RS/.RE block,
// and then its subcommands recursively. Global options and help are left out.
void manCommand(CLI::App* app, std::string& out) {
    out += ".TP\n.B clarimond " + roff(pathOf(app)) + "\n" + roff(app->get_description()) + "\n";
    std::string options;
    for (const CLI::Option* o : app->get_options()) {
        if (o->get_group() == "Global options" || o->get_name() == "--help" ||
            o->get_name() == "-h,--help" || o->get_lnames() == std::vector<std::string>{"help"})
            continue;
        std::string names;
        if (o->get_positional()) {
            // Positional operands are set in italics under their name; other options are set in
            // bold with short names first.
            names = "\\fI" + roff(o->get_name()) + "\\fR";
        } else {
            for (const auto& s : o->get_snames())
                names += (names.empty() ? "" : ", ") + ("\\-" + s);
            for (const auto& l : o->get_lnames())
                names += (names.empty() ? "" : ", ") + roff("--" + l);
            names = "\\fB" + names + "\\fR";
            // A value type is named only for options that take a value.
            if (o->get_type_size() != 0 && !o->get_type_name().empty())
                names += " \\fI" + roff(o->get_type_name()) + "\\fR";
        }
        options += ".TP\n" + names + "\n" + roff(o->get_description()) + "\n";
    }
    if (!options.empty()) out += ".RS\n" + options + ".RE\n";
    for (CLI::App* sub : childrenOf(app)) manCommand(sub, out);
}

}  // namespace

// Fills a man page template: each marker, including its newline, is replaced by the generated roff
// text. Only the first occurrence is replaced; a missing marker leaves the page as it is.
std::string manPage(CLI::App& app, const std::string& page) {
    std::string commands;
    for (CLI::App* sub : childrenOf(&app)) manCommand(sub, commands);
    std::string globals;
    // Global options are taken from the root, where addGlobalOptions binds them under the same
    // group name.
    for (const CLI::Option* o : app.get_options())
        if (o->get_group() == "Global options")
            globals += ".TP\n.B " + roff(o->get_name()) + " \\fI" + roff(o->get_type_name()) +
                       "\\fR\n" + roff(o->get_description()) + "\n";
    std::string out = page;
    for (auto [marker, text] : {std::pair<std::string, std::string>{"%%COMMANDS%%\n", commands},
                                {"%%GLOBAL_OPTIONS%%\n", globals}})
        if (auto at = out.find(marker); at != std::string::npos)
            out.replace(at, marker.size(), text);
    return out;
}

}  // namespace clarimond::cli
