// The per-browser cleaners: walk the ticked parts of one browser category and remove what
// they stand for (database rows, entries of a JSON or property-list file, cookies, files),
// then update the category in place.
//
// Selection per kind detail: state 1 cleans the whole kind, -1 only its records with state 1,
// 0 nothing. A database kind is cleaned inside one write transaction: when another program
// holds the database (the browser is running), nothing in it changes, its records stay listed
// and a message names the browser. Every value taken from a record is bound, never pasted into
// SQL. Removing visits also removes the pages they leave with no trace left to suggest them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/ResultTree.h"
#include "platform/core/StopToken.h"
#include "privacy/PrivacyInfos.h"

namespace clarimond {

// What a clean removed: records and the bytes they count (512 per row, plist entry or cookie,
// 0 per Firefox saved login, the real size per file), and why anything ticked stayed.
struct PrivacyTally {
    int64_t count = 0;
    int64_t bytes = 0;
    std::vector<std::string> messages;

    PrivacyTally& operator+=(const PrivacyTally& other);
};

class PrivacyFolderInfo {
  public:
    // Each cleans one browser category (shared, modified in place) and returns its tally.
    static PrivacyTally cleanChrome(const CategoryInfoPtr& category, const PrivacyLocations& loc,
                                    const platform::StopToken& stop = {});
    static PrivacyTally cleanFirefox(const CategoryInfoPtr& category, const PrivacyLocations& loc,
                                     const platform::StopToken& stop = {});
    static PrivacyTally cleanSafari(const CategoryInfoPtr& category, const PrivacyLocations& loc,
                                    const platform::StopToken& stop = {});

    // The database statement helper: opens database, runs statement, closes with
    // sqlite3_close. Returns "OpenDB Fail", "CloseDB Fail", the statement's error message, or
    // the empty string on success.
    static std::string execute(const std::string& statement, const std::string& database);
};

}  // namespace clarimond
