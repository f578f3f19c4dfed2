#include "Cli.h"

namespace clarimond::cli {

void registerJunk(CLI::App& app, const Runner& run) {
    auto* junk = app.add_subcommand("junk", "Junk scan and clean");
    junk->require_subcommand(1);
}

void registerScan(CLI::App& app, const Runner& run) {}

}  // namespace clarimond::cli
