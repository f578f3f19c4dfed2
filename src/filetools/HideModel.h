// The hide-and-encrypt store: a property list of records, kept encrypted with the user's
// passcode under the support folder, and the operations that protect and restore files.
//
// Every operation runs under the store's lock (lockStore), so that two processes never read,
// change and write the store at once. The decrypted store is held in memory only.
//
// Store (a dictionary): "Hide" and "Encrypt" map each record's finderInDB (decimal text) to
// the record; "HideLabel" and "EncryptLabel" are arrays of label strings. A record holds
// type, title, originalPath, encryptPath (file URL strings), label, state, isShow, finderInDB.
//
// Nothing of the user's is lost, whatever step fails or if the process dies between steps:
// - every file is written to a temporary file, flushed and renamed into place; files are
//   encrypted and decrypted in slices (RNCryptor v3, streamed), never held whole in memory;
//   a decrypted file is renamed into place only after the message's HMAC has been checked;
// - encrypt: the record is saved first, then the encrypted bytes replace the file in one rename
//   (a record whose file is still plain is recognised on restore and dropped);
// - hide: the encrypted copy is complete before the record is saved, and the original goes last;
// - restore: the plain file is complete before the record goes, and the encrypted copy goes last.
// A failed step undoes what came before it where that is needed to leave the store as it was.
//
// Every operation returns a platform::Error whose message is the text the user is shown
// (alerts carry the title "Fail"). Log lines go to `log`. The passcode is never logged.
// Not thread-safe: one model is used from one thread; the store has a single writer.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filetools/HideService.h"
#include "platform/core/Error.h"
#include "platform/formats/Plist.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/FileSystem.h"
#include "platform/system/Bundle.h"
#include "platform/system/Layout.h"
#include "platform/system/UserDefaults.h"

namespace clarimond {

// Where the store lives.
struct HideLocations {
    std::string supportFolder;                // Application Support + "/" + bundle identifier
    std::string storePath;                    // supportFolder + "/hide"
    std::string tempPath;                     // supportFolder + "/tempHide.plist" (older versions)
    std::string lockPath;                     // supportFolder + "/hide.lock"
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
    // Said when the passcode is set: nothing opens the store or its files without it.
    static constexpr const char* kLostPasscodeWarning =
        "A lost passcode cannot be recovered: the hidden and encrypted files open only with it.";
    // The two entries at set-up differ.
    static constexpr const char* kPasscodesDifferMessage =
        "The two passcodes do not match: please enter them again";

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
    static constexpr const char* kBusyMessage = "the hide store is in use by another clarimond";
    static constexpr const char* kInSupportFolderMessage =
        "This file belongs to the hide store itself and cannot be hidden or encrypted.";
    static constexpr const char* kHardLinkMessage =
        "The file has other hard links: its contents would stay readable through them. "
        "Remove the other links first.";
    // How long an operation waits for another process's to finish.
    static constexpr std::chrono::seconds kLockWait{30};

    // Takes the store's exclusive lock (creating the support folder), waiting up to wait.
    // nullopt when it is still held by another process (*error: kBusyMessage, code Busy) or
    // cannot be taken. Hold it for the whole of an operation: from loading to the last save.
    static std::optional<platform::FileLock> lockStore(const HideLocations& locations,
                                                       std::chrono::milliseconds wait,
                                                       platform::Error* error);

    HideModel(HideService::HideKind kind, std::string passcode, HideLocations locations);

    // Whether a store exists (the passcode has been set once).
    bool storeExists() const;
    // Model creation: makes the support folder, and when no store exists yet, the store from
    // the bundle's template encrypted with the passcode. An existing store is never touched.
    // Messages: "Create Application Support Dictonary Fail", "Create Encrypt File Failed".
    platform::Error create();
    // Reads and decrypts the store into plistDictonary and rebuilds the lists. A wrong passcode
    // or a damaged store gives "get encrypt file fail" and leaves the model unloaded: an
    // unloaded model changes nothing on disk. A loaded model then removes what interrupted
    // operations left (see removeLeftovers); the caller holds the store's lock.
    platform::Error load();
    bool loaded() const { return loaded_; }
    // Encrypts plistDictonary over the store. Message: "write to file fail"; the store on disk
    // is unchanged on failure.
    platform::Error save();
    // Whether passcode opens the store at locations.
    static bool checkPasscode(const HideLocations& locations, const std::string& passcode);

    // Rebuilds infos, typeInfos and labelInfos from the current kind's records (records of an
    // unknown type or without a usable originalPath are left out, and kept in the store).
    void records();
    // Adds a label to the kind's label array. Messages: "get hide type array error" /
    // "get encrypt type array error", "had same the hide label on plist" /
    // "had same the encrypt label on plist" (nothing changes).
    platform::Error addLabel(const std::string& label);
    // Whether some record of either kind has this originalPath.
    bool isProtected(const platform::FileURL& url) const;

    // Protects one regular file with the model's kind. Messages: "Please add or choose file.",
    // "The file has hidden or encrypted.", kInSupportFolderMessage (anything inside the
    // support folder), kHardLinkMessage (a link count above 1), "Replace File Error", and the
    // save messages. A file encrypted in place keeps its owner, group and permissions.
    platform::Error protect(const platform::FileURL& url, const std::string& label);
    // Decrypts a record back to its original place (a numbered name when that is taken:
    // "report 0.pdf", "report 1.pdf", ...) and drops the record. Messages:
    // "get encrypt file fail", "write data to file fail", "remove encrypt file fail", and the
    // save messages. restoredPath receives where the plain file went. A file that does not
    // decrypt (wrong passcode, damaged) fails with "get encrypt file fail": its record stays
    // and its bytes are left as they were.
    platform::Error restore(const HideInfoPtr& info, std::string* restoredPath = nullptr);

    // Encrypted copies in the support folder that no record names (left by a process that
    // stopped between writing a copy and saving its record).
    std::vector<std::string> orphans() const;
    // Decrypts each orphan into folder under its own name (a numbered name when taken) and
    // removes the encrypted copy once the plain file is complete. An orphan that does not open
    // with the passcode stays, with the reason in error.
    struct Recovered {
        std::string orphan;
        std::string target;  // where the plain file went; empty on failure
        platform::Error error;
    };
    std::vector<Recovered> recover(const std::string& folder);
    // Removes "tempHide.plist" (older versions wrote the plain list there) and the temporary
    // pieces of interrupted writes in the support folder and beside files encrypted in place.
    void removeLeftovers();
    // Sets a record's isShow and saves.
    platform::Error showOrHide(const HideInfoPtr& info, bool isShow);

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
    platform::Error saveDictionary(const platform::PlistValue& dict);
    // Decrypts the store's bytes into a dictionary, in memory.
    std::optional<platform::PlistValue> readStore(platform::Error* error);
    bool isInSupportFolder(const std::string& path) const;
    static bool beginsLikeEncrypted(const std::string& path);
    platform::Error protectByEncrypting(const std::string& path,
                                        const platform::ResourceValues& values,
                                        platform::PlistValue record);
    platform::Error protectByHiding(const std::string& path, platform::PlistValue record);
    platform::Error dropRecord(int64_t finderInDB);
    int64_t nextFinderInDB() const;
    std::string newCopyPath() const;

    std::string passcode_;
    HideLocations locations_;
    bool loaded_ = false;
};

}  // namespace clarimond
