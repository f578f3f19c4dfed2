// The browser readers: each turns one browser's stores (SQLite databases, a JSON file, a
// property list, the cookie store, local-storage folders) into one result-tree category. The
// browser is the category, each trace kind a detail of it, and each row, entry, cookie or
// leftover file a record under the kind, with the identifier the cleaner deletes by.
//
// All database access goes through SQLiteUtil's shared connection: call the readers one at a
// time (the privacy service runs them on one queue).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/ResultTree.h"
#include "platform/core/StopToken.h"
#include "platform/system/Layout.h"
#include "privacy/BrowserStores.h"
#include "privacy/SQLiteUtil.h"

namespace clarimond {

// The eight kinds every browser category lists, in this order.
enum PrivacyKind : int {
    kVisitHistory = 0,
    kDownloadsHistory = 1,
    kDownloadedFiles = 2,
    kSearchHistory = 3,
    kCookies = 4,
    kLoginHistory = 5,
    kAutoFillHistory = 6,
    kHTML5LocalStorage = 7,
};
constexpr int kPrivacyKindCount = 8;
extern const std::array<const char*, kPrivacyKindCount> kPrivacyKindNames;

// Kinds that hold the user's own things rather than traces: the downloaded files (the user's
// documents) and the saved logins. Ticking a browser, or a clean that names no kind, leaves
// them; they go only when named or ticked themselves.
constexpr bool isNamedOnlyKind(int kind) {
    return kind == kDownloadedFiles || kind == kLoginHistory;
}

// A record with canModify false is a file path that leaves the scanned tree
// (platform::kOutsideScannedTree): it is listed under the text the store holds and is never
// removed.

// The nominal size a history-type record (row, plist entry, cookie) counts.
constexpr int64_t kPrivacyRecordSize = 512;

// Chrome's stores for the chosen profile.
struct ChromeStores {
    std::string dataFolder;
    std::string profile;  // folder name, "Default" or "Profile N"
    std::string history;
    std::string cookies;  // "Network/Cookies" when Chrome keeps it there, else "cookies"
    std::string login;
    std::string formFill;
    std::string localStorage;
};

// Firefox's stores for the chosen profile; profile is empty when none was found.
struct FirefoxStores {
    std::string profilesFolder;
    std::string profile;  // the profile folder's path
    std::string history;
    std::string cookies;
    std::string logins;
    std::string formHistory;
    std::string localStorage;
};

struct SafariStores {
    std::string history;
    std::string downloads;
    std::string localStorageIndex;
    std::string cookies;
};

// Every store location, computed once from a layout (profile choices included).
struct PrivacyLocations {
    platform::BrowserStores stores;
    ChromeStores chrome;
    FirefoxStores firefox;
    std::optional<SafariStores> safari;  // absent on a layout without Safari
    std::vector<std::string> log;        // what the profile choices noted

    static PrivacyLocations locate(const platform::Layout& layout);
    bool hasChrome() const;
    bool hasFirefox() const;
};

// What the row mapper needs for one database kind.
struct RowMapping {
    int kind = kVisitHistory;
    std::string browserKey;
    std::string mainColumn;
    std::string dateColumn;  // empty: no date column
    double offset = 0;       // seconds subtracted after dividing
    int64_t divisor = 1;
    std::string idColumns;  // comma-separated names
    std::string urlColumn;
    std::string addressColumn;  // the record's web address (DetailInfo::address); empty: none
    int64_t recordSize = kPrivacyRecordSize;
    std::string titleColumn;  // visits: the title, else the main column
    // The columns a record is deleted by (comma-separated), kept in its id2: the row's own
    // unique key, then the values shown, which must still match when the row goes. Empty:
    // the record is deleted by its id.
    std::string keyColumns;
    // The scanned tree a file record must stay in (the layout's root, "" for the whole
    // machine), and where a home-relative path ("~/...") points.
    std::string root;
    std::string home;
};

struct MappedRecords {
    std::vector<DetailInfoPtr> records;
    int64_t total = 0;
};

class PrivacyInfos {
  public:
    // Profile choices.
    // Chrome: the first entry containing "Default" gives "Default"; else the first (sorted)
    // entry beginning with "Profile"; else "Default".
    static std::string chromeProfileName(const std::string& dataFolder,
                                         std::vector<std::string>* log = nullptr);
    // Firefox by folder name: of the directories containing ".default", the one whose second
    // dot-separated piece without "default" sorts first. Empty when none.
    static std::string firefoxProfilePath(const std::string& profilesFolder);
    // Firefox by profiles.ini: the [Install...] section's Default path, else the [Profile...]
    // section marked Default=1, else the folder-name rule. Empty when none exists.
    static std::string firefoxProfileFromIni(const std::string& iniPath,
                                             const std::string& profilesFolder);

    // The readers. Each builds the category with all eight kinds and fills what it supports.
    // Databases another program holds locked leave their kinds empty and add a message naming
    // the browser to messages.
    static CategoryInfoPtr readChrome(const PrivacyLocations& loc,
                                      std::vector<std::string>* messages = nullptr,
                                      const platform::StopToken& stop = {});
    static CategoryInfoPtr readFirefox(const PrivacyLocations& loc,
                                       std::vector<std::string>* messages = nullptr,
                                       const platform::StopToken& stop = {});
    static CategoryInfoPtr readSafari(const PrivacyLocations& loc,
                                      std::vector<std::string>* messages = nullptr,
                                      const platform::StopToken& stop = {});

    // A category titled title with the eight empty kind details.
    static CategoryInfoPtr makeCategory(const std::string& title, const std::string& image,
                                        const std::string& description);
    // Stores records under a kind detail and sets its totals.
    static void setKind(CategoryInfo& category, int kind, MappedRecords mapped);

    // The row mapper.
    static MappedRecords mapRows(const std::vector<SQLiteRow>& rows, const RowMapping& mapping);
    // A date from column text: read as a double (0 when unparseable), divided by divisor,
    // offset subtracted, taken as seconds since 1970. Values beyond what a date holds are
    // clamped.
    static Date dateFromText(const std::string& text, int64_t divisor, double offset);

    // The exact values a record is deleted by: those kept in id2 when it was read (its key
    // columns, values that may hold "," or any other byte), else its id split at ",".
    static std::vector<std::string> identifierValues(const DetailInfo& record);
};

}  // namespace clarimond
