// clarimond language [CODE]: shows the language of the messages, or chooses one for every
// later run.
#include <iostream>

#include "Cli.h"
#include "app/AppDelegate.h"
#include "app/LocalizationServices.h"
#include "platform/system/Locale.h"

namespace clarimond::cli {

namespace {

// Holds the parsed arguments. `code` and `system` exclude each other; run rejects the pair with
// kExitUsage.
struct Options {
    std::string code;
    bool system = false;
    bool json = false;
};

// The system case leaves the switch and falls to the final return, so it and any value outside the
// three named ones map to "system".
const char* sourceName(app::LocalizationServices::Source s) {
    switch (s) {
        case app::LocalizationServices::Source::stored:
            return "stored";
        case app::LocalizationServices::Source::option:
            return "option";
        case app::LocalizationServices::Source::system:
            break;
    }
    return "system";
}

// Where this run's language came from: --lang, a stored choice, or the environment.
app::LocalizationServices::Source gSource = app::LocalizationServices::Source::system;
// Ignores the service it is given and reports gSource, which run sets before any caller reads it.
app::LocalizationServices::Source currentSource(const app::LocalizationServices&) {
    return gSource;
}

// Prints the current language, its title, and where the choice came from. When withList is set it
// adds every language, with "* " marking the current one. Codes are padded to nine columns, so
// "zh-Hant" (seven letters) gets two spaces before its title.
void printCurrent(const app::LocalizationServices& service, bool withList) {
    std::string code = service.currentLanguage();
    auto source = currentSource(service);
    const char* why = source == app::LocalizationServices::Source::stored
                          ? "chosen with `clarimond language`"
                      : source == app::LocalizationServices::Source::option
                          ? "from --lang"
                          : "from the system's preferred languages";
    std::cout << app::localizedFormat("Language: %@ (%@)", {app::titleForLanguageCode(code), code})
              << ", " << app::localized(why) << "\n";
    if (!withList) return;
    std::cout << app::localized("Languages:") << "\n";
    for (const auto& l : app::languages())
        std::cout << (code == l.code ? "* " : "  ") << l.code
                  << std::string(9 - std::string(l.code).size(), ' ') << l.title << "\n";
}

// First takes the source from the application shell's start-up selection, if there is a shell.
// --system forgets the stored choice and selects again from the preferred languages without
// storing. A code is canonicalized, switched to and stored, and the source becomes stored. Either
// way the result is then printed as JSON or as text.
int run(const Options& o) {
    auto& service = app::LocalizationServices::shared();
    if (const auto* shell = applicationShell()) gSource = shell->languageSelection().source;
    if (o.system && !o.code.empty()) {
        fail("give a language code or --system, not both");
        return kExitUsage;
    }
    if (o.system) {
        if (std::string e = service.forgetStoredLanguage(); !e.empty()) {
            fail(e);
            return kExitFailure;
        }
        gSource = service.selectAtStart(platform::preferredLanguages(), /*store=*/false).source;
        if (!o.json)
            std::cout << app::localized(
                             "The language now follows the system's preferred languages.")
                      << "\n";
    } else if (!o.code.empty()) {
        auto code = app::canonicalLanguageCode(o.code);
        if (!code) {
            std::string known;
            // The error message lists every known code, each preceded by a space.
            for (const auto& l : app::languages()) known += std::string(" ") + l.code;
            fail("unknown language '" + o.code + "'; languages:" + known);
            return kExitUsage;
        }
        if (std::string e = service.switchLanguage(*code); !e.empty()) {
            fail("the language could not be stored: " + e);
            return kExitFailure;
        }
        gSource = app::LocalizationServices::Source::stored;
    }
    if (o.json) {
        std::string code = service.currentLanguage();
        auto stored = service.storedLanguage();
        nlohmann::json list = nlohmann::json::array();
        for (const auto& l : app::languages())
            list.push_back({{"code", l.code}, {"title", l.title}});
        nlohmann::json j = {{"language", code},
                            {"title", app::titleForLanguageCode(code)},
                            {"source", sourceName(currentSource(service))},
                            {"stored", stored ? nlohmann::json(*stored) : nlohmann::json()},
                            {"preferred", platform::preferredLanguages()},
                            {"languages", list}};
        std::cout << jsonText(j) << "\n";
        return kExitOk;
    }
    // The full list of languages is shown only for a bare `clarimond language`, not after a
    // change.
    printCurrent(service, o.code.empty() && !o.system);
    return kExitOk;
}

}  // namespace

void registerLanguage(CLI::App& app, const Runner& runner) {
    auto o = std::make_shared<Options>();
    auto* sub = app.add_subcommand(
        "language", "Show the language of the messages, or choose one for every later run");
    // The positional code is optional; with neither it nor --system given, the command only shows
    // the current language.
    sub->add_option("code", o->code,
                    "A language code: en, ja, fr, es, de, zh-Hant, it, ko, nl, pl, ru");
    sub->add_flag("--system", o->system, "Forget the chosen language; follow the system's");
    sub->add_flag("--json", o->json, "Print one JSON document");
    sub->callback([o, runner] { runner([o] { return run(*o); }); });
}

CLARIMOND_COMMAND(90, "language", registerLanguage);

}  // namespace clarimond::cli
