/*
 * Keeps a passcode-encrypted property-list store of records for files that are hidden (an
 * encrypted copy in the support folder, the original removed) or encrypted in place, and carries
 * out protect, restore and recovery. load decrypts the store into plistDictonary and sets loaded_,
 * which protect, restore, addLabel, showOrHide and saveDictionary require. Each change is made on
 * a copy of the dictionary and adopted only once saveDictionary has written it atomically, after
 * which records() rebuilds infos, typeInfos and labelInfos for the model's kind. The steps of
 * protect and restore are ordered so a stop between them leaves a state that restore,
 * removeLeftovers or recover can handle, and faultHook can make any step fail or stop there.
 * lockStore serialises access to the store across processes through a lock file.
 */
#include "filetools/HideModel.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>

#include "platform/formats/crypto/CipherFile.h"
#include "platform/formats/crypto/RNCryptor.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"

namespace clarimond {

using platform::Error;
using platform::FileURL;
using platform::PlistValue;
using platform::RNCryptor;

namespace {

// Whether an operation ended at an injected stop (as if the process had died there).
bool died(const Error& e) { return e.reason == HideModel::kDiedMessage; }

// The store and hidden copies, and files restored for the user, get ordinary modes.
constexpr mode_t kStoreMode = 0644;
constexpr mode_t kRestoredMode = 0644;

// Each kind's records sit in one dictionary under the kind's raw value, keyed by the decimal
// finderInDB.
std::string storeKey(HideService::HideKind kind) { return HideService::rawValue(kind); }

// Times are stored as integer nanoseconds since the epoch; timeOf turns them back into a
// time_point, truncating to the system clock's resolution, and gives nullopt when the value is
// absent or not an integer.
long long nanosecondsOf(std::chrono::system_clock::time_point t) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

std::optional<std::chrono::system_clock::time_point> timeOf(const PlistValue* v) {
    auto ns = v ? v->asInteger() : std::nullopt;
    if (!ns) return std::nullopt;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(*ns)));
}

// Record keys are decimal finderInDB values. A key that is empty, longer than 18 digits (which
// would risk overflowing v) or holds any non-digit is not a record key, and callers skip it.
std::optional<int64_t> parseKey(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// A record's URL string: the "file://" form; a bare absolute path is taken too.
FileURL urlOf(const PlistValue* v) {
    auto s = v ? v->asString() : std::nullopt;
    // A missing or non-string value gives an empty URL, whose empty path callers treat as no path
    // at all.
    if (!s) return {};
    FileURL u = FileURL::fromString(*s);
    if (u.empty() && !s->empty() && s->front() == '/') u = FileURL::fromPath(*s);
    return u;
}

std::string pathOfRecord(const PlistValue& record, const char* key) {
    return urlOf(record.get(key)).path();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

HideLocations HideLocations::make(const platform::Layout& layout, const platform::Bundle& bundle) {
    std::string id = bundle.bundleIdentifier();
    // Without a bundle identifier, the store still goes into a named folder under Application
    // Support.
    if (id.empty()) id = "clarimond";
    HideLocations l;
    l.supportFolder = layout.applicationSupport() + "/" + id;
    l.storePath = l.supportFolder + "/hide";
    l.tempPath = l.supportFolder + "/tempHide.plist";
    l.lockPath = l.supportFolder + "/hide.lock";
    l.templatePath = bundle.pathForResource("Hide", "plist");
    return l;
}

HideLocations HideLocations::standard() {
    return make(platform::Layout::current(), platform::Bundle::main());
}

namespace {
// One passcode for the whole process: read lazily from user defaults on the first current() and
// replaced by set; the mutex guards both.
std::mutex gPasscodeMutex;
std::optional<std::string> gPasscode;
}  // namespace

std::string HidePasscode::defaultPasscode(const platform::UserDefaults& defaults,
                                          const std::string& productName) {
    // An empty stored string counts as unset, so it falls back to kDefaultValue just as a missing
    // one does.
    if (auto v = defaults.string(productName + kDefaultsKeySuffix); v && !v->empty()) return *v;
    return kDefaultValue;
}

std::string HidePasscode::current() {
    std::lock_guard lock(gPasscodeMutex);
    if (!gPasscode)
        gPasscode = defaultPasscode(platform::UserDefaults::standard(),
                                    platform::Bundle::main().productName());
    return *gPasscode;
}

void HidePasscode::set(std::string passcode) {
    std::lock_guard lock(gPasscodeMutex);
    gPasscode = std::move(passcode);
}

const char* hideStepName(HideStep step) {
    switch (step) {
        case HideStep::readSource:
            return "readSource";
        case HideStep::writeCopy:
            return "writeCopy";
        case HideStep::replaceOriginal:
            return "replaceOriginal";
        case HideStep::removeOriginal:
            return "removeOriginal";
        case HideStep::writeStore:
            return "writeStore";
        case HideStep::readCopy:
            return "readCopy";
        case HideStep::writePlain:
            return "writePlain";
        case HideStep::removeCopy:
            return "removeCopy";
    }
    return "?";
}

// ---------------------------------------------------------------------------------------------

HideModel::HideModel(HideService::HideKind kind, std::string passcode, HideLocations locations)
    : kind(kind), passcode_(std::move(passcode)), locations_(std::move(locations)) {}

// With no hook installed, every step runs normally.
HideFault HideModel::fault(HideStep step) const {
    return faultHook ? faultHook(step) : HideFault::none;
}

void HideModel::logLine(const std::string& line) const {
    if (log) log(line);
}

bool HideModel::storeExists() const { return platform::fileExists(locations_.storePath); }

Error HideModel::create() {
    // A missing template is only logged here; creation then fails at the encryption check below,
    // because there is nothing to parse.
    if (!locations_.templatePath) logLine("App no hide plist file");
    if (!platform::makeDirectories(locations_.supportFolder)) {
        logLine("Create Application Support Dictonary Fail");
        return Error::because("Create Application Support Dictonary Fail");
    }
    // Any temporary plain list is removed before anything else, since it would name every hidden
    // file in the clear.
    if (platform::fileExists(locations_.tempPath)) platform::removeItem(locations_.tempPath);
    // An existing store is returned untouched, so calling create again keeps every record.
    if (storeExists()) return {};
    std::optional<std::string> templ;
    if (locations_.templatePath) templ = platform::readWholeFile(*locations_.templatePath);
    auto parsed = templ ? PlistValue::parse(*templ) : std::nullopt;
    // The template must parse as a dictionary, but its original text is what gets encrypted, not a
    // reserialised copy.
    auto encrypted =
        parsed && parsed->isDict() ? RNCryptor::encrypt(*templ, passcode_) : std::nullopt;
    if (!encrypted ||
        !platform::writeFileAtomically(locations_.storePath, *encrypted, kStoreMode).empty())
        return Error::because("Create Encrypt File Failed");
    return {};
}

// Unreadable bytes, a wrong passcode and text that is not a dictionary all give the same error.
// error is written without a check and must not be null.
std::optional<PlistValue> HideModel::readStore(Error* error) {
    const std::string kFail = "get encrypt file fail";
    // The decrypted list stays in memory: on disk it would name every hidden file in the clear.
    auto bytes = platform::readWholeFile(locations_.storePath);
    auto plain = bytes ? RNCryptor::decrypt(*bytes, passcode_) : std::nullopt;
    auto dict = plain ? PlistValue::parse(*plain) : std::nullopt;
    if (!dict || !dict->isDict()) {
        logLine(kFail);
        *error = Error::because(kFail);
        return std::nullopt;
    }
    return dict;
}

void HideModel::removeLeftovers() {
    // Older versions passed the plain list through this file.
    if (platform::fileExists(locations_.tempPath)) {
        if (std::string err = platform::removeItem(locations_.tempPath); !err.empty())
            logLine("remove hidetmppath fail:" + err);
    }
    // Temporary pieces of writes a process did not finish: in the support folder, and beside
    // the files encrypted in place.
    auto sweep = [this](const std::string& folder, const std::string& base) {
        // A name is looked at only when it contains ".tmp". The part before the last ".tmp" must
        // equal base when base is given, and isTemporarySibling makes the final decision.
        for (const std::string& name : platform::directoryEntryNames(folder)) {
            const auto dot = name.rfind(".tmp");
            if (dot == std::string::npos) continue;
            const std::string stem = name.substr(0, dot);
            if (!base.empty() && stem != base) continue;
            if (platform::isTemporarySibling(name, stem)) platform::removeItem(folder + "/" + name);
        }
    };
    // An empty base accepts any stem, so leftovers of store writes in the support folder are swept
    // whatever file they belonged to.
    sweep(locations_.supportFolder, "");
    // Only encrypt-kind records rewrite a file beside its original; hidden copies are written into
    // the support folder, which the sweep above already covered.
    const PlistValue* recs = plistDictonary.get(storeKey(HideService::HideKind::encrypt));
    if (recs && recs->asDict())
        for (const auto& [key, record] : *recs->asDict()) {
            if (!record.isDict()) continue;
            std::string path = pathOfRecord(record, "originalPath");
            if (!path.empty()) sweep(platform::parentPath(path), platform::lastPathComponent(path));
        }
}

Error HideModel::load() {
    Error error;
    auto dict = readStore(&error);
    if (!dict) return error;
    plistDictonary = std::move(*dict);
    loaded_ = true;
    // removeLeftovers reads the records' paths, so it can only run once plistDictonary holds the
    // decrypted store.
    removeLeftovers();
    records();
    return {};
}

// Decrypting alone decides the answer; the text is not parsed, and no model's state is touched.
bool HideModel::checkPasscode(const HideLocations& locations, const std::string& passcode) {
    auto bytes = platform::readWholeFile(locations.storePath);
    return bytes && RNCryptor::decrypt(*bytes, passcode);
}

Error HideModel::save() { return saveDictionary(plistDictonary); }

Error HideModel::saveDictionary(const PlistValue& dict) {
    if (!loaded_) return Error::because("get encrypt file fail");
    auto encrypted = RNCryptor::encrypt(dict.toXML(), passcode_);
    // An injected stop returns before anything is written, as a process dying before the write
    // would.
    if (HideFault f = fault(HideStep::writeStore); f == HideFault::die) {
        return Error::because(kDiedMessage);
    } else if (f == HideFault::fail || !encrypted ||
               !platform::writeFileAtomically(locations_.storePath, *encrypted, kStoreMode)
                    .empty()) {
        logLine("write to file fail");
        return Error::because("write to file fail");
    }
    // On failure the member is never reassigned, so memory always matches what is on disk; the
    // address check avoids copying when save() passes the member itself.
    if (&dict != &plistDictonary) plistDictonary = dict;
    return {};
}

// ---------------------------------------------------------------------------------------------

void HideModel::records() {
    // Rows are sorted by numeric finderInDB rather than key text, so keys "2" and "10" come out as
    // 2 then 10, in the order they were created. finder is the position in infos; a skipped record
    // makes it differ from finderInDB.
    infos.clear();
    labelInfos.clear();
    typeInfos.clear();
    std::vector<std::pair<int64_t, const PlistValue*>> rows;
    if (const PlistValue* recs = plistDictonary.get(storeKey(kind)); recs && recs->asDict()) {
        for (const auto& [key, record] : *recs->asDict()) {
            auto finderInDB = parseKey(key);
            if (finderInDB && record.isDict()) rows.emplace_back(*finderInDB, &record);
        }
    }
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [finderInDB, record] : rows) {
        auto typeText = record->get("type") ? record->get("type")->asString() : std::nullopt;
        auto type = typeText ? HideService::typeFromRawValue(*typeText) : std::nullopt;
        FileURL original = urlOf(record->get("originalPath"));
        FileURL encrypted = urlOf(record->get("encryptPath"));
        if (!type || original.empty() || encrypted.empty()) continue;
        auto info = std::make_shared<HideInfo>();
        info->finder = static_cast<int64_t>(infos.size());
        info->type = *type;
        info->title = record->get("title") ? record->get("title")->asString().value_or("") : "";
        info->originalPath = original;
        info->encryptPath = encrypted;
        info->kind = kind;
        info->label = record->get("label") ? record->get("label")->asString().value_or("") : "";
        info->state =
            tickStateFrom(record->get("state") ? record->get("state")->asInteger().value_or(0) : 0);
        info->showOrHide =
            record->get("isShow") ? record->get("isShow")->asBool().value_or(true) : true;
        info->hashValue = static_cast<int64_t>(std::hash<std::string>{}(original.absoluteString()));
        info->finderInDB = finderInDB;
        infos.push_back(std::move(info));
    }
    // typeInfos always holds these three entries, even when empty; an info of any other type
    // belongs to none of them.
    const HideService::HideType kTypes[] = {
        HideService::HideType::file, HideService::HideType::music, HideService::HideType::video};
    for (auto type : kTypes) {
        auto t = std::make_shared<HideTypeInfo>();
        t->finder = static_cast<int64_t>(typeInfos.size());
        t->type = type;
        t->kind = kind;
        for (const auto& info : infos)
            if (info->type == type) t->hideInfo.push_back(info);
        typeInfos.push_back(std::move(t));
    }
    // labelInfos follow the order of the stored label array, and the same HideInfo pointers are
    // shared with infos and typeInfos.
    if (const PlistValue* labels = plistDictonary.get(HideService::labelKey(kind));
        labels && labels->asArray()) {
        for (const PlistValue& l : *labels->asArray()) {
            auto text = l.asString();
            if (!text) continue;
            auto li = std::make_shared<HideLabelInfo>();
            li->finder = static_cast<int64_t>(labelInfos.size());
            li->label = *text;
            li->kind = kind;
            for (const auto& info : infos)
                if (info->label == *text) li->hideInfo.push_back(info);
            labelInfos.push_back(std::move(li));
        }
    }
}

Error HideModel::addLabel(const std::string& label) {
    if (!loaded_) return Error::because("get encrypt file fail");
    bool hide = kind == HideService::HideKind::hide;
    // The label array is changed on a copy, so a failed save leaves the model unchanged. A missing
    // array is an error; it is not created here.
    PlistValue dict = plistDictonary;
    PlistValue* labels = dict.get(HideService::labelKey(kind));
    if (!labels || !labels->asArray()) {
        std::string m = hide ? "get hide type array error" : "get encrypt type array error";
        logLine(m);
        return Error::because(std::move(m));
    }
    for (const PlistValue& l : *labels->asArray()) {
        if (l.asString() == label) {
            std::string m =
                hide ? "had same the hide label on plist" : "had same the encrypt label on plist";
            logLine(m);
            return Error::because(std::move(m));
        }
    }
    labels->append(label);
    Error m = saveDictionary(dict);
    // Rebuilding after the save makes the new label appear in labelInfos.
    if (!m) records();
    return m;
}

bool HideModel::isProtected(const FileURL& url) const {
    std::string path = url.path();
    if (path.empty()) return false;
    // Both kinds are searched, so one file cannot be hidden and encrypted at once. The comparison
    // is on the path text of originalPath.
    for (auto k : {HideService::HideKind::hide, HideService::HideKind::encrypt}) {
        const PlistValue* recs = plistDictonary.get(storeKey(k));
        if (!recs || !recs->asDict()) continue;
        for (const auto& [key, record] : *recs->asDict())
            if (record.isDict() && pathOfRecord(record, "originalPath") == path) return true;
    }
    return false;
}

// One past the largest key, or 0 when there are none: keys 0 and 3 give 4. A key freed by restore
// is reused only when it was the largest.
int64_t HideModel::nextFinderInDB() const {
    int64_t next = 0;
    const PlistValue* recs = plistDictonary.get(storeKey(kind));
    if (recs && recs->asDict())
        for (const auto& [key, record] : *recs->asDict())
            if (auto k = parseKey(key)) next = std::max(next, *k + 1);
    return next;
}

std::string HideModel::newCopyPath() const {
    std::random_device rd;
    std::mt19937 gen(rd());
    std::uniform_int_distribution<uint32_t> draw;
    for (;;) {
        // Names are random 32-bit numbers, at most 10 digits, which is the shape orphans looks
        // for. The loop draws again until it finds a name that is not taken.
        std::string path = locations_.supportFolder + "/" + std::to_string(draw(gen));
        if (!platform::fileExists(path)) return path;
    }
}

// An existing file at the original path is never overwritten. Numbers are tried from 0 between the
// title HideService::titleOf gives and the rest of the name: with a title "song" for
// "/a/song.mp3", the candidates are "/a/song 0.mp3", "/a/song 1.mp3" and so on. A path without a
// slash gives an empty folder.
std::string HideModel::freeRestorePath(const std::string& originalPath) {
    if (!platform::fileExists(originalPath)) return originalPath;
    auto slash = originalPath.rfind('/');
    std::string folder = originalPath.substr(0, slash + 1);
    std::string name = originalPath.substr(slash + 1);
    std::string stem = HideService::titleOf(name);
    std::string ext = stem.size() < name.size() ? name.substr(stem.size()) : "";  // with its dot
    for (int64_t n = 0;; ++n) {
        std::string candidate = folder + stem + " " + std::to_string(n) + ext;
        if (!platform::fileExists(candidate)) return candidate;
    }
}

bool HideModel::isInSupportFolder(const std::string& path) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The folder of the item resolved, the item itself not: a link in the support folder is
    // part of it, a link elsewhere to a file in it is caught by its target's own checks.
    fs::path parent = fs::weakly_canonical(fs::path(path).parent_path(), ec);
    if (ec) return false;
    fs::path item = parent / fs::path(path).filename();
    fs::path support = fs::weakly_canonical(locations_.supportFolder, ec);
    if (ec) return false;
    // With the support folder at /x/S, "/x/S/hide" gives "hide" (inside) and "/x/T" gives "../T"
    // (outside). The folder itself gives ".", which also counts as inside. A resolution error
    // counts as outside.
    auto rel = item.lexically_relative(support);
    return !rel.empty() && *rel.begin() != "..";
}

Error HideModel::protect(const FileURL& url, const std::string& label) {
    if (url.empty() || url.path().empty()) return Error::because("Please add or choose file.");
    if (!loaded_) return Error::because("get encrypt file fail");
    if (isProtected(url)) return Error::because("The file has hidden or encrypted.");
    std::string path = url.path();
    // The store, its hidden copies and its lock are never protected with the store itself:
    // every record would lose its file.
    if (isInSupportFolder(path)) return Error::because(kInSupportFolderMessage);

    // Only a regular file: a link or a folder would be replaced by a file of its bytes.
    auto values = platform::resourceValues(path);
    if (!values || !values->isRegularFile) return Error::because("Replace File Error");
    // Another hard link would keep the plain bytes readable under its own name.
    if (values->linkCount > 1) return Error::because(kHardLinkMessage);
    if (HideFault f = fault(HideStep::readSource); f == HideFault::die)
        return Error::because(kDiedMessage);
    else if (f == HideFault::fail)
        return Error::because("Replace File Error");

    // The key is taken before any file work, so the record and its key are fixed ahead of either
    // protect path.
    int64_t finderInDB = nextFinderInDB();
    PlistValue record = PlistValue::dict();
    record.set("type", HideService::rawValue(HideService::typeOfFile(path)));
    record.set("title", HideService::titleOf(path));
    record.set("originalPath", FileURL::fromPath(path).absoluteString());
    record.set("encryptPath", "");
    record.set("label", label);
    record.set("state", 0);
    record.set("isShow", true);
    record.set("finderInDB", static_cast<long long>(finderInDB));
    // What a restore gives back besides the bytes: the file's mode and times.
    record.set("mode", static_cast<long long>(values->mode & 07777));
    if (values->contentModificationDate)
        record.set("modificationTime", nanosecondsOf(*values->contentModificationDate));
    if (values->contentAccessDate)
        record.set("accessTime", nanosecondsOf(*values->contentAccessDate));

    Error m = kind == HideService::HideKind::encrypt
                  ? protectByEncrypting(path, *values, std::move(record))
                  : protectByHiding(path, std::move(record));
    // The tables are rebuilt whether or not protecting succeeded, since a failure may still have
    // rolled the dictionary back.
    records();
    return m;
}

Error HideModel::protectByEncrypting(const std::string& path,
                                     const platform::ResourceValues& values, PlistValue record) {
    // The file keeps its owner, group and permissions.
    platform::NewFileAttributes attributes;
    attributes.mode = static_cast<mode_t>(values.mode & 07777);
    attributes.owner = values.owner;
    attributes.group = values.group;
    record.set("encryptPath", FileURL::fromPath(path).absoluteString());
    // protect always sets finderInDB, so the get here is never null.
    auto key = record.get("finderInDB")->asInteger().value_or(0);
    // before keeps the dictionary as it was, for rolling back when encryption fails after the
    // record is saved.
    PlistValue before = plistDictonary;
    PlistValue dict = plistDictonary;
    if (!dict.get(storeKey(kind)) || !dict.get(storeKey(kind))->isDict())
        dict.set(storeKey(kind), PlistValue::dict());
    dict.get(storeKey(kind))->set(std::to_string(key), std::move(record));
    // The record first: should the process stop before the file is replaced, restore finds a
    // plain file under the record and only drops the record.
    if (Error m = saveDictionary(dict)) return m;

    // The encrypted bytes go to a temporary file beside the original and are renamed over it:
    // at every moment the path holds either the whole plain or the whole encrypted file.
    HideFault f = fault(HideStep::replaceOriginal);
    if (f == HideFault::die) return Error::because(kDiedMessage);
    std::string err = f == HideFault::fail
                          ? "injected failure"
                          : platform::encryptFile(path, path, passcode_, attributes);
    if (!err.empty()) {
        logLine("encrypt " + path + ": " + err);
        // The rollback's own result is ignored; should it fail, restore later finds a plain file
        // under the record and drops the record.
        saveDictionary(before);  // the file is untouched; a stale record would be dropped anyway
        return Error::because("Replace File Error");
    }
    return {};
}

Error HideModel::protectByHiding(const std::string& path, PlistValue record) {
    std::string copy = newCopyPath();
    record.set("encryptPath", FileURL::fromPath(copy).absoluteString());
    auto key = record.get("finderInDB")->asInteger().value_or(0);

    // The copy is complete and flushed before anything refers to it or the original goes.
    platform::NewFileAttributes attributes;
    // The hidden copy gets the store's mode; the original's mode travels in the record and is
    // applied on restore.
    attributes.mode = kStoreMode;
    if (HideFault f = fault(HideStep::writeCopy); f == HideFault::die) {
        return Error::because(kDiedMessage);
    } else if (f == HideFault::fail) {
        return Error::because("Replace File Error");
    } else if (std::string err = platform::encryptFile(path, copy, passcode_, attributes);
               !err.empty()) {
        logLine("hide " + path + ": " + err);
        return Error::because("Replace File Error");
    }
    PlistValue before = plistDictonary;
    PlistValue dict = plistDictonary;
    if (!dict.get(storeKey(kind)) || !dict.get(storeKey(kind))->isDict())
        dict.set(storeKey(kind), PlistValue::dict());
    dict.get(storeKey(kind))->set(std::to_string(key), std::move(record));
    if (Error m = saveDictionary(dict)) {
        // After an injected stop the copy is left as a dead process would leave it: nothing refers
        // to it, so orphans and recover find it.
        if (!died(m)) platform::removeItem(copy);
        return m;
    }
    if (HideFault f = fault(HideStep::removeOriginal); f == HideFault::die) {
        return Error::because(kDiedMessage);
    } else if (f == HideFault::fail || !platform::removeItem(path).empty()) {
        // The original stays; take the record back, and the copy once nothing refers to it.
        if (!saveDictionary(before)) platform::removeItem(copy);
        return Error::because("Replace File Error");
    }
    return {};
}

Error HideModel::dropRecord(int64_t finderInDB) {
    PlistValue dict = plistDictonary;
    // A key that is already absent still leads to a save of the unchanged dictionary.
    if (PlistValue* recs = dict.get(storeKey(kind)); recs && recs->isDict())
        recs->remove(std::to_string(finderInDB));
    return saveDictionary(dict);
}

Error HideModel::restore(const HideInfoPtr& info, std::string* restoredPath) {
    if (!loaded_ || !info) return Error::because("get encrypt file fail");
    const PlistValue* recs = plistDictonary.get(storeKey(kind));
    // The record is looked up again in the store by finderInDB; the passed info only supplies the
    // key.
    const PlistValue* record = recs ? recs->get(std::to_string(info->finderInDB)) : nullptr;
    if (!record || !record->isDict()) return Error::because("get encrypt file fail");
    std::string original = pathOfRecord(*record, "originalPath");
    std::string encryptedAt = pathOfRecord(*record, "encryptPath");
    if (original.empty() || encryptedAt.empty()) return Error::because("get encrypt file fail");
    bool inPlace = original == encryptedAt;

    if (HideFault f = fault(HideStep::readCopy); f == HideFault::die)
        return Error::because(kDiedMessage);
    else if (f == HideFault::fail)
        return Error::because("get encrypt file fail");
    auto values = platform::resourceValues(encryptedAt);
    if (!values || !values->isRegularFile) return Error::because("get encrypt file fail");

    // An in-place file decrypts over itself, while a hidden copy goes to a free name near its
    // original path.
    std::string target = inPlace ? original : freeRestorePath(original);
    platform::NewFileAttributes attributes;
    attributes.mode = kRestoredMode;
    // The mode starts at 0644, an in-place file then keeps its current mode, owner and group, and
    // a mode stored in the record overrides both.
    if (inPlace) {
        attributes.mode = static_cast<mode_t>(values->mode & 07777);
        attributes.owner = values->owner;
        attributes.group = values->group;
    }
    // Records written before these were kept restore as before.
    if (auto mode = record->get("mode") ? record->get("mode")->asInteger() : std::nullopt)
        attributes.mode = static_cast<mode_t>(*mode & 07777);
    attributes.modified = timeOf(record->get("modificationTime"));
    attributes.accessed = timeOf(record->get("accessTime"));
    // The plain file is complete (written beside, its HMAC checked, flushed, renamed) before
    // the record goes; a file that does not decrypt is left as it is, with its record.
    RNCryptor::Error error = RNCryptor::Error::none;
    if (HideFault f = fault(HideStep::writePlain); f == HideFault::die) {
        return Error::because(kDiedMessage);
    } else if (f == HideFault::fail) {
        logLine("write data to file fail");
        return Error::because("write data to file fail");
    } else if (std::string err =
                   platform::decryptFile(encryptedAt, target, passcode_, attributes, &error);
               !err.empty()) {
        logLine("restore " + encryptedAt + ": " + err);
        // A file encrypted in place that does not even begin like an encrypted file was never
        // replaced (the process stopped between saving its record and the rename): it is
        // already plain. A damaged encrypted file begins like one and keeps its record.
        if (inPlace && error == RNCryptor::Error::notInFormat && !beginsLikeEncrypted(original)) {
            logLine("file was never encrypted, record dropped: " + original);
            Error m = dropRecord(info->finderInDB);
            if (!m) {
                if (restoredPath) *restoredPath = original;
                records();
            }
            return m;
        }
        // A failure with no decryption error was a write failure; any other error, such as a wrong
        // passcode or a bad HMAC, keeps the record and reports the read failure.
        if (error == RNCryptor::Error::none) {
            logLine("write data to file fail");
            return Error::because("write data to file fail");
        }
        return Error::because("get encrypt file fail");
    }
    // For an in-place file that is already plain here, a failed drop leaves a record over a plain
    // file, which a later restore detects through beginsLikeEncrypted and drops.
    if (Error m = dropRecord(info->finderInDB)) {
        // The record and its encrypted copy stay; a new file beside them would only duplicate.
        if (!inPlace && !died(m)) platform::removeItem(target);
        return m;
    }
    if (restoredPath) *restoredPath = target;
    Error result;
    if (!inPlace) {
        if (HideFault f = fault(HideStep::removeCopy); f == HideFault::die) {
            return Error::because(kDiedMessage);
        } else if (f == HideFault::fail || !platform::removeItem(encryptedAt).empty()) {
            logLine("remove encrypt file fail");
            result = Error::because("remove encrypt file fail");
        }
    }
    records();
    return result;
}

bool HideModel::beginsLikeEncrypted(const std::string& path) {
    // Only the first two bytes are read, enough for hasHeaderBytes to tell an encrypted file's
    // header from plain content.
    auto bytes = platform::readFilePrefix(path, 2);
    return bytes && RNCryptor::hasHeaderBytes(*bytes);
}

std::vector<std::string> HideModel::orphans() const {
    std::vector<std::string> out;
    if (!loaded_) return out;
    std::set<std::string> named;
    for (auto k : {HideService::HideKind::hide, HideService::HideKind::encrypt}) {
        const PlistValue* recs = plistDictonary.get(storeKey(k));
        if (!recs || !recs->asDict()) continue;
        for (const auto& [key, record] : *recs->asDict())
            if (record.isDict()) named.insert(pathOfRecord(record, "encryptPath"));
    }
    // Hidden copies are named by a number (see newCopyPath).
    for (const std::string& name : platform::directoryEntryNames(locations_.supportFolder)) {
        if (name.empty() || name.size() > 10 ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::string path = locations_.supportFolder + "/" + name;
        auto v = platform::resourceValues(path);
        if (v && v->isRegularFile && !named.count(path)) out.push_back(path);
    }
    return out;
}

std::vector<HideModel::Recovered> HideModel::recover(const std::string& folder) {
    std::vector<Recovered> out;
    // Each orphan is decrypted into folder under its numeric name, or a free variant of it, using
    // the current passcode; orphans is empty before load.
    for (const std::string& orphan : orphans()) {
        Recovered r;
        r.orphan = orphan;
        r.target = freeRestorePath(folder + "/" + platform::lastPathComponent(orphan));
        platform::NewFileAttributes attributes;
        attributes.mode = kRestoredMode;
        // Recovered files get 0644, since no record remains to supply the original mode or times.
        std::string why = platform::decryptFile(orphan, r.target, passcode_, attributes);
        // The encrypted copy goes only once the plain file is complete.
        if (why.empty()) {
            if (std::string err = platform::removeItem(orphan); !err.empty())
                r.error = Error::because("recovered, but the encrypted copy stays: " + err);
        } else {
            r.error = Error::because(std::move(why));
            // A failed decryption clears target, so the entry reports only the orphan and the
            // reason.
            r.target.clear();
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<platform::FileLock> HideModel::lockStore(const HideLocations& locations,
                                                       std::chrono::milliseconds wait,
                                                       Error* error) {
    // The lock file lives in the support folder, which has to exist before the lock can be taken.
    if (!platform::makeDirectories(locations.supportFolder)) {
        if (error) *error = Error::because("Create Application Support Dictonary Fail");
        return std::nullopt;
    }
    bool busy = false;
    Error why;
    auto lock = platform::FileLock::acquire(locations.lockPath, wait, &busy, &why);
    if (!lock && error)
        *error = busy ? Error::because(kBusyMessage, platform::ErrorCode::Busy) : std::move(why);
    return lock;
}

Error HideModel::showOrHide(const HideInfoPtr& info, bool isShow) {
    if (!loaded_ || !info) return Error::because("get encrypt file fail");
    PlistValue dict = plistDictonary;
    PlistValue* recs = dict.get(storeKey(kind));
    PlistValue* record = recs ? recs->get(std::to_string(info->finderInDB)) : nullptr;
    if (!record || !record->isDict()) return Error::because("get encrypt file fail");
    record->set("isShow", isShow);
    Error m = saveDictionary(dict);
    // The visible flag changes only after the save succeeds; no records() rebuild is needed, since
    // only this one field changed.
    if (!m) info->showOrHide = isShow;
    return m;
}

}  // namespace clarimond
