// The hide-and-encrypt store: a property list of records, kept encrypted with the user's
// passcode under the support folder, and the operations that protect and restore files.
//
// Store (a dictionary): "Hide" and "Encrypt" map each record's finderInDB (decimal text) to
// the record; "HideLabel" and "EncryptLabel" are arrays of label strings. A record holds
// type, title, originalPath, encryptPath (file URL strings), label, state, isShow, finderInDB.
//
// Nothing of the user's is lost, whatever step fails or if the process dies between steps:
// - every file is written to a temporary file, flushed and renamed into place;
// - encrypt: the record is saved first, then the encrypted bytes replace the file in one rename
//   (a record whose file is still plain is recognised on restore and dropped);
// - hide: the encrypted copy is complete before the record is saved, and the original goes last;
// - restore: the plain file is complete before the record goes, and the encrypted copy goes last.
// A failed step undoes what came before it where that is needed to leave the store as it was.
//
// Every operation returns a message: empty on success, else the text the user is shown
// (alerts carry the title "Fail"). Log lines go to `log`. The passcode is never logged.
// Not thread-safe: one model is used from one thread; the store has a single writer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filetools/HideService.h"
#include "platform/Bundle.h"
#include "platform/Layout.h"
#include "platform/Plist.h"
#include "platform/UserDefaults.h"

namespace clarimond {

// Where the store lives.
struct HideLocations {
    std::string supportFolder;                // Application Support + "/" + bundle identifier
    std::string storePath;                    // supportFolder + "/hide"
    std::string tempPath;                     // supportFolder + "/tempHide.plist"
    std::optional<std::string> templatePath;  // the bundle's "Hide.plist"

    static HideLocations make(const platform::Layout& layout, const platform::Bundle& bundle);
    static HideLocations standard();  // the running layout and the main bundle
};

// The passcode every encryption uses, held in memory for the process. It starts as the
// default-passcode setting and is replaced by what the user sets or enters.
class HidePasscode {
  public:
    // The setting's key is the product name followed by this.
    static constexpr const char* kDefaultsKeySuffix = "HideDefaultPasscode";
    static constexpr const char* kDefaultValue = "123";

    static std::string defaultPasscode(const platform::UserDefaults& defaults,
                                       const std::string& productName);
    static std::string current();
    static void set(std::string passcode);
};

// The steps a fault can be injected before (tests only).
enum class HideStep {
    readSource,       // protect: read the file
    writeCopy,        // hide: write the encrypted copy into the support folder
    replaceOriginal,  // encrypt: rename the encrypted bytes over the file
    removeOriginal,   // hide: remove the original
    writeTempPlist,   // save and load: write "tempHide.plist"
    removeTempPlist,  // save and load: remove "tempHide.plist"
    writeStore,       // save: replace the store
    readCopy,         // restore: read the encrypted bytes
    writePlain,       // restore: write the plain file
    removeCopy,       // restore: remove the encrypted copy
};
const char* hideStepName(HideStep step);
// What happens at a step: it goes ahead, it fails as if the system refused it, or the process
// "dies" there (the operation stops at once, cleaning nothing up, and returns kDiedMessage).
enum class HideFault { none, fail, die };
using HideFaultHook = std::function<HideFault(HideStep)>;

class HideModel {
  public:
    static constexpr const char* kDiedMessage = "(stopped by an injected fault)";

    HideModel(HideService::HideKind kind, std::string passcode, HideLocations locations);

    // Whether a store exists (the passcode has been set once).
    bool storeExists() const;
    // Model creation: makes the support folder, and when no store exists yet, the store from
    // the bundle's template encrypted with the passcode. An existing store is never touched.
    // Messages: "Create Application Support Dictonary Fail", "Create Encrypt File Failed".
    std::string create();
    // Reads and decrypts the store into plistDictonary and rebuilds the lists. A wrong passcode
    // or a damaged store gives "get encrypt file fail" and leaves the model unloaded: an
    // unloaded model changes nothing on disk.
    std::string load();
    bool loaded() const { return loaded_; }
    // Encrypts plistDictonary over the store. Messages: "write hideTempPath fail",
    // "write to file fail"; the store on disk is unchanged on failure.
    std::string save();
    // Whether passcode opens the store at locations.
    static bool checkPasscode(const HideLocations& locations, const std::string& passcode);

    // Rebuilds infos, typeInfos and labelInfos from the current kind's records (records of an
    // unknown type or without a usable originalPath are left out, and kept in the store).
    void records();
    // Adds a label to the kind's label array. Messages: "get hide type array error" /
    // "get encrypt type array error", "had same the hide label on plist" /
    // "had same the encrypt label on plist" (nothing changes).
    std::string addLabel(const std::string& label);
    // Whether some record of either kind has this originalPath.
    bool isProtected(const platform::FileURL& url) const;

    // Protects one regular file with the model's kind. Messages: "Please add or choose file.",
    // "The file has hidden or encrypted.", "Replace File Error", and the save messages.
    std::string protect(const platform::FileURL& url, const std::string& label);
    // Decrypts a record back to its original place (a numbered name when that is taken:
    // "report 0.pdf", "report 1.pdf", ...) and drops the record. Messages:
    // "get encrypt file fail", "write data to file fail", "remove encrypt file fail", and the
    // save messages. restoredPath receives where the plain file went.
    std::string restore(const HideInfoPtr& info, std::string* restoredPath = nullptr);
    // Sets a record's isShow and saves.
    std::string showOrHide(const HideInfoPtr& info, bool isShow);

    // The free name a restore of originalPath writes to ("name n.ext" for n = 0, 1, ...).
    static std::string freeRestorePath(const std::string& originalPath);

    // The store's dictionary as last loaded or saved.
    platform::PlistValue plistDictonary;
    std::vector<HideInfoPtr> infos;
    std::vector<HideLabelInfoPtr> labelInfos;
    std::vector<HideTypeInfoPtr> typeInfos;
    HideService::HideKind kind;

    std::function<void(const std::string&)> log;
    HideFaultHook faultHook;  // tests only

    const HideLocations& locations() const { return locations_; }

  private:
    HideFault fault(HideStep step) const;
    void logLine(const std::string& line) const;
    // Saves dict and, on success, makes it the model's dictionary.
    std::string saveDictionary(const platform::PlistValue& dict);
    // Decrypts the store's bytes into a dictionary, through "tempHide.plist".
    std::optional<platform::PlistValue> readStore(std::string* message);
    std::string protectByEncrypting(const std::string& path, const std::string& encrypted,
                                    platform::PlistValue record);
    std::string protectByHiding(const std::string& path, const std::string& encrypted,
                                platform::PlistValue record);
    std::string dropRecord(int64_t finderInDB);
    int64_t nextFinderInDB() const;
    std::string newCopyPath() const;

    std::string passcode_;
    HideLocations locations_;
    bool loaded_ = false;
};

}  // namespace clarimond
