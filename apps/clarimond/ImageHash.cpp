// clarimond image-hash FILE... [--json]: the 64-bit difference hash of each picture.
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <optional>

#include "Cli.h"
#include "finders/DHAAlgorithm.h"
#include "finders/PictureHashes.h"

namespace clarimond::cli {

namespace {

// The value is written as 16 zero-padded lowercase hex digits, e.g. 0x1f gives "000000000000001f";
// the 17th byte holds the terminating null.
std::string hex(uint64_t value) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, value);
    return buf;
}

}  // namespace

void registerImageHash(CLI::App& app, const Runner& run) {
    auto* sub =
        app.add_subcommand("image-hash", "Difference hash (9 x 8) of JPEG and PNG pictures");
    // Both are held by shared_ptr so the lambdas, which copy them with [=], keep alive the storage
    // CLI11 writes into.
    auto files = std::make_shared<std::vector<std::string>>();
    auto json = std::make_shared<bool>(false);
    sub->add_option("files", *files, "Pictures to hash")->required();
    sub->add_flag("--json", *json, "Print a JSON list of {path, hash, DHA} records");
    sub->callback([=] {
        run([=] {
            // The results line up with the files by index, each an optional bit pattern with the
            // error that explains a missing one.
            const auto results = hashPictures(*files);
            int rc = kExitOk;
            nlohmann::json out = nlohmann::json::array();
            for (size_t i = 0; i < files->size(); ++i) {
                const auto& [bits, error] = results[i];
                // A picture that cannot be decoded is reported and makes the exit status
                // kExitFailure, but the remaining pictures are still hashed.
                if (!bits) {
                    fail((*files)[i] + ": cannot decode picture (" + error.message() + ")");
                    rc = kExitFailure;
                    continue;
                }
                const std::string value = hex(DHAAlgorithm::hashValue(*bits));
                if (*json)
                    out.push_back({{"path", (*files)[i]}, {"hash", value}, {"DHA", *bits}});
                else
                    std::cout << value << "  " << escapeForTerminal((*files)[i]) << '\n';
            }
            // The JSON list is printed once, after every picture, so any decode failures are
            // reported before it.
            if (*json) std::cout << jsonText(out, -1) << '\n';
            return rc;
        });
    });
}

CLARIMOND_COMMAND(60, "image-hash", registerImageHash);

}  // namespace clarimond::cli
