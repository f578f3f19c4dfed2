// The result tree every scan fills: module -> feature -> category -> detail -> child detail.
// Records are shared reference objects: the scanner, the front end and the cleaner hold the
// same objects and see each other's changes. Sizes are logical byte counts.
//
// Who may change the records, and where:
// - While a scan runs, its scanner builds new details off the main queue and hands them over
//   only in its completion (on the main queue); until then nobody else holds them. The
//   categories of the catalog's feature are replaced on the main queue when the scan is done.
// - Between runs, only the main queue reads or changes records (selection updates by the
//   front end, ticking by the command line).
// - While a clean runs (CleanPlan.h), the tree belongs to the clean: front ends read it but
//   change nothing until the completion, after which the categories are compacted.
// Identity: a detail's findex is its position in its parent's list and is renumbered when the
// tree is compacted after a clean, so it identifies a node only between two compactions. To
// keep a node across a clean, hold its shared pointer (or its path); a clean plan's entries
// carry both the (category, findex, child) location for the helper's replies and the path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/SharedText.h"
#include "model/TickState.h"
#include "platform/core/FileURL.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/NoFollowRemove.h"

namespace clarimond {

using platform::FileURL;
using Date = platform::TimePoint;

// A loaded image, known by its resource or icon name.
struct Image {
    SharedText name;
    bool operator==(const Image&) const = default;
};

struct Color {
    uint8_t red = 255, green = 255, blue = 255, alpha = 255;
    static Color white() { return {}; }
    bool operator==(const Color&) const = default;
};

enum class ModuleKind : uint8_t { Status, SizeAndCapacity, Feature };
enum class FeatureKind { Clean, Script, Similar, LargeAndOldFiles, Duplicate };
enum class CategoryKind {
    Default,
    Clean,
    Script,
    Similar,
    LargeAndOldFiles,
    Duplicate,
    Localization,
    SystemCache,
    PhotoCache,
    Sleep,
    Battery,
    DNS,
    EmailAttachment,
    OtherDiskTrashBins,
    LargeAndOldFilesLargeThan100,
    LargeAndOldFilesBetween5To100,
    LargeAndOldFilesOldThan1Year,
    LargeAndOldFilesOldThan30Days,
    WIFISpeed,
    WIFISweep,
};
enum class DetailKind {
    Folder,
    File,
    Package,
    SearchKey,
    PrivacyFile,
    PrivacyHistory,
    PrivacyDownloadFile,
    PrivacySearch,
    ntfs,
};

const char* kindName(ModuleKind k);
const char* kindName(FeatureKind k);
const char* kindName(CategoryKind k);
const char* kindName(DetailKind k);

// One scan location.
struct urlInfo {
    int64_t state = 0;  // whether the location is enabled
    FileURL url;
    std::string type;  // the location's kind as written in the catalog
};

// The scan locations of one category.
struct CategoryURL {
    int64_t finder = 0;
    std::vector<urlInfo> url;
    std::string icon;
    std::optional<Image> image;
};

struct ChildrenInfos {
    int64_t hashValue = 0;
    int64_t finder = 0;
    int64_t totalSize = 0;
    int64_t totalNumber = 0;
    bool operator==(const ChildrenInfos&) const = default;
};

class DetailInfo;
using DetailInfoPtr = std::shared_ptr<DetailInfo>;

class DetailInfo {
  public:
    // What a scanner knows of a record, by name; what it leaves out takes these defaults.
    struct Fields {
        TickState state = TickState::unticked;
        int64_t findex = 0;
        std::string title;
        Image icon;
        std::optional<std::string> image;
        int64_t size = 0;
        Color color = Color::white();
        DetailKind kind = DetailKind::File;
        Date date{};
        FileURL url;
        SharedText description;
        bool isHidden = false;
        bool canModify = true;
        ChildrenInfos childrenInfos;
        std::vector<DetailInfoPtr> children;
        std::optional<std::string> id;
    };
    explicit DetailInfo(Fields f);

    // A scan may hold a record per file it found (hundreds of thousands): what most records
    // leave empty sits behind one pointer, texts that many records repeat are shared, and the
    // small fields are kept together.
    int64_t findex;  // position in the parent's list; also the detail's identity
    int64_t size;
    int64_t hashValue;  // starts equal to findex
    Date date;
    std::string title;
    FileURL url;
    Image icon;
    SharedText description;
    ChildrenInfos childrenInfos;
    std::vector<DetailInfoPtr> children;
    // The scan location the item was found below, as resolved then (absent for entries not
    // found by a location walk). A clean removes the item from there and only while the
    // location is still the folder that was scanned, never through a link.
    std::shared_ptr<const platform::LocationAnchor> location;
    // What the scan saw of the item itself: the clean removes it only while it is still that
    // object (absent for records that are no file, such as a browser's rows).
    std::optional<platform::ItemIdentity> identity;
    TickState state;
    Color color;
    DetailKind kind;
    bool isHidden;
    bool canModify;
    bool removeFromCategory = false;
    bool isShow = true;
    // False when a stop came before the item was sized: its size is unknown, not 0.
    bool measured = true;
    // The names (hard links) the file had when the scan saw it, up to 255; 0: not known. A
    // name of a file with others frees nothing when it goes.
    uint8_t linkCount = 0;

    // Identifiers that only some record kinds carry (absent until set).
    const std::optional<std::string>& image() const { return rare_ ? rare_->image : kAbsent; }
    const std::optional<std::string>& id() const { return rare_ ? rare_->id : kAbsent; }
    const std::optional<std::string>& id2() const { return rare_ ? rare_->id2 : kAbsent; }
    void setImage(std::optional<std::string> v) { setRare(&Rare::image, std::move(v)); }
    void setId(std::optional<std::string> v) { setRare(&Rare::id, std::move(v)); }
    void setId2(std::optional<std::string> v) { setRare(&Rare::id2, std::move(v)); }
    // The web address a browser's record stands for, as its store wrote it (a visit's or a
    // search's page, a download's source): text from the browser's files, to be shown escaped
    // or elided, never followed.
    const std::optional<std::string>& address() const { return rare_ ? rare_->address : kAbsent; }
    void setAddress(std::optional<std::string> v) { setRare(&Rare::address, std::move(v)); }

    // Two details are the same entry when their positions are equal.
    bool operator==(const DetailInfo& other) const { return findex == other.findex; }

  private:
    struct Rare {
        std::optional<std::string> image, id, id2, address;
    };
    static const std::optional<std::string> kAbsent;
    void setRare(std::optional<std::string> Rare::*field, std::optional<std::string> v) {
        if (!rare_) {
            if (!v) return;
            rare_ = std::make_unique<Rare>();
        }
        (*rare_).*field = std::move(v);
    }
    std::unique_ptr<Rare> rare_;
};

class CategoryInfo;
using CategoryInfoPtr = std::shared_ptr<CategoryInfo>;

class CategoryInfo {
  public:
    CategoryInfo(TickState state, int64_t finder, std::string title, std::string image,
                 std::optional<Image> realImage, int64_t size, std::string description,
                 CategoryKind type, std::vector<DetailInfoPtr> details);

    TickState state;
    int64_t finder;
    std::string title;
    std::string image;
    std::optional<Image> realImage;
    int64_t size;
    std::string description;
    CategoryKind type;
    std::vector<DetailInfoPtr> details;
    bool removeCategory = false;
    bool isShow = true;
};

class FeatureInfo;
using FeatureInfoPtr = std::shared_ptr<FeatureInfo>;

class FeatureInfo {
  public:
    FeatureInfo(int64_t finder, FeatureKind kind, TickState state, std::string image,
                std::optional<Image> icon, std::string title, std::string description,
                std::vector<CategoryURL> categoryURL, std::vector<CategoryInfoPtr> categoryInfo);

    int64_t finder;
    FeatureKind kind;
    TickState state;
    std::string image;
    std::optional<Image> icon;
    std::string title;
    std::string description;
    std::vector<CategoryURL> categoryURL;
    std::vector<CategoryInfoPtr> categoryInfo;
};

class ModuleInfo;
using ModuleInfoPtr = std::shared_ptr<ModuleInfo>;

class ModuleInfo {
  public:
    ModuleInfo(int64_t finder, ModuleKind kind, std::string typeID, std::string title,
               std::string image, std::string description, std::string version,
               std::vector<FeatureInfoPtr> featureInfo);

    int64_t finder;
    ModuleKind kind;
    std::string typeID;
    std::string title;
    std::string image;
    std::string description;
    std::string version;
    std::vector<FeatureInfoPtr> featureInfo;
};

// Totals of one scanned location.
struct Folder {
    FileURL url;
    int64_t folderSize = 0;
    int64_t folderNumber = 0;
    int64_t fileSize = 0;
    int64_t fileNumber = 0;
};

// A node of the older file-browser tree; the finders derive their node types from it.
class FolderInfo;
using FolderInfoPtr = std::shared_ptr<FolderInfo>;

class FolderInfo {
  public:
    FolderInfo(int64_t findex, std::string name, Image icon, int64_t size, Color color,
               bool isFolder, Date date, FileURL url, bool isPackage,
               std::vector<FolderInfoPtr> children, bool hidden, int64_t checked,
               std::string dbNumber);
    virtual ~FolderInfo() = default;

    int64_t findex;
    std::string name;
    Image icon;
    int64_t size;
    Color color;
    bool isFolder;
    Date date;
    FileURL url;
    bool isPackage;
    std::vector<FolderInfoPtr> children;
    bool hidden;
    int64_t checked;
    std::string dbNumber;
};

// A location with its selection, for lists of locations.
struct FolderUrl {
    explicit FolderUrl(std::string url, std::string type = "Folder", int64_t checked = 0)
        : url_(std::move(url)), type(std::move(type)), checked(checked) {}
    const std::string& url() const { return url_; }

  private:
    std::string url_;  // fixed at creation

  public:
    std::string type;
    int64_t checked;
};

// Stable sorts by ascending finder.
void sortModules(std::vector<ModuleInfoPtr>& modules);
void sortCategories(FeatureInfo& feature);

// The state a click turns a box into: a partly ticked box becomes ticked, never unticked.
TickState stateAfterClick(TickState current);

// A parent's state from its children's states: any partly ticked gives partly ticked; all
// ticked gives ticked; none ticked (or no children) gives unticked; otherwise partly ticked.
TickState derivedState(const std::vector<DetailInfoPtr>& children);

// The one selection update of every result view. detail and child are positions (-1: all /
// none). wholeCategory sets only the category's own state; noChildren leaves children alone.
void updateSelection(FeatureInfo& feature, TickState newState, int64_t category, int64_t detail,
                     int64_t child, bool wholeCategory, bool noChildren);

// Re-derives every category's state from its details: after an update of records that sit in
// several categories at once (a large file that is also old).
void refreshCategoryStates(FeatureInfo& feature);

}  // namespace clarimond

template <>
struct std::hash<clarimond::DetailInfo> {
    size_t operator()(const clarimond::DetailInfo& d) const noexcept {
        return std::hash<int64_t>()(d.hashValue);
    }
};
template <>
struct std::hash<clarimond::ChildrenInfos> {
    size_t operator()(const clarimond::ChildrenInfos& c) const noexcept {
        return std::hash<int64_t>()(c.hashValue);
    }
};
