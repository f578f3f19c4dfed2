/*
 * Implements the kind-to-name lookups, the record constructors, the finder sorts and the
 * tick-state rules that keep a box consistent with the boxes below it. A selection change goes
 * through updateSelection, which sets the clicked level and then rebuilds the parent states bottom
 * up with derivedState; refreshCategoryStates redoes only the category level for every category.
 */
#include "model/ResultTree.h"

#include <algorithm>

namespace clarimond {

// The switch names every enumerator; the trailing return only serves values outside the enum.
const char* kindName(ModuleKind k) {
    switch (k) {
        case ModuleKind::Status:
            return "Status";
        case ModuleKind::SizeAndCapacity:
            return "SizeAndCapacity";
        case ModuleKind::Feature:
            return "Feature";
    }
    return "";
}

const char* kindName(FeatureKind k) {
    switch (k) {
        case FeatureKind::Clean:
            return "Clean";
        case FeatureKind::Script:
            return "Script";
        case FeatureKind::Similar:
            return "Similar";
        case FeatureKind::LargeAndOldFiles:
            return "LargeAndOldFiles";
        case FeatureKind::Duplicate:
            return "Duplicate";
    }
    return "";
}

// Indexed by enumerator value, so the names must stay in CategoryKind's declaration order: a new
// enumerator needs its name at the same position, or every later kind gets the wrong name.
const char* kindName(CategoryKind k) {
    static const char* names[] = {
        "Default",
        "Clean",
        "Script",
        "Similar",
        "LargeAndOldFiles",
        "Duplicate",
        "Localization",
        "SystemCache",
        "PhotoCache",
        "Sleep",
        "Battery",
        "DNS",
        "EmailAttachment",
        "OtherDiskTrashBins",
        "LargeAndOldFilesLargeThan100",
        "LargeAndOldFilesBetween5To100",
        "LargeAndOldFilesOldThan1Year",
        "LargeAndOldFilesOldThan30Days",
        "WIFISpeed",
        "WIFISweep",
    };
    return names[static_cast<int>(k)];
}

// Indexed like the category names, so this order must match DetailKind's nine enumerators.
const char* kindName(DetailKind k) {
    static const char* names[] = {
        "Folder",
        "File",
        "Package",
        "SearchKey",
        "PrivacyFile",
        "PrivacyHistory",
        "PrivacyDownloadFile",
        "PrivacySearch",
        "ntfs",
    };
    return names[static_cast<int>(k)];
}

// The one empty optional the accessors return by reference when a record has no Rare block.
const std::optional<std::string> DetailInfo::kAbsent;

// hashValue starts equal to findex; image and id go through the setters, so a record with neither
// allocates no Rare block.
DetailInfo::DetailInfo(Fields f)
    : findex(f.findex),
      size(f.size),
      hashValue(f.findex),
      date(f.date),
      title(std::move(f.title)),
      url(std::move(f.url)),
      icon(std::move(f.icon)),
      description(std::move(f.description)),
      childrenInfos(f.childrenInfos),
      children(std::move(f.children)),
      state(f.state),
      color(f.color),
      kind(f.kind),
      isHidden(f.isHidden),
      canModify(f.canModify) {
    setImage(std::move(f.image));
    setId(std::move(f.id));
}

CategoryInfo::CategoryInfo(TickState state, int64_t finder, std::string title, std::string image,
                           std::optional<Image> realImage, int64_t size, std::string description,
                           CategoryKind type, std::vector<DetailInfoPtr> details)
    : state(state),
      finder(finder),
      title(std::move(title)),
      image(std::move(image)),
      realImage(std::move(realImage)),
      size(size),
      description(std::move(description)),
      type(type),
      details(std::move(details)) {}

FeatureInfo::FeatureInfo(int64_t finder, FeatureKind kind, TickState state, std::string image,
                         std::optional<Image> icon, std::string title, std::string description,
                         std::vector<CategoryURL> categoryURL,
                         std::vector<CategoryInfoPtr> categoryInfo)
    : finder(finder),
      kind(kind),
      state(state),
      image(std::move(image)),
      icon(std::move(icon)),
      title(std::move(title)),
      description(std::move(description)),
      categoryURL(std::move(categoryURL)),
      categoryInfo(std::move(categoryInfo)) {}

ModuleInfo::ModuleInfo(int64_t finder, ModuleKind kind, std::string typeID, std::string title,
                       std::string image, std::string description, std::string version,
                       std::vector<FeatureInfoPtr> featureInfo)
    : finder(finder),
      kind(kind),
      typeID(std::move(typeID)),
      title(std::move(title)),
      image(std::move(image)),
      description(std::move(description)),
      version(std::move(version)),
      featureInfo(std::move(featureInfo)) {}

FolderInfo::FolderInfo(int64_t findex, std::string name, Image icon, int64_t size, Color color,
                       bool isFolder, Date date, FileURL url, bool isPackage,
                       std::vector<FolderInfoPtr> children, bool hidden, int64_t checked,
                       std::string dbNumber)
    : findex(findex),
      name(std::move(name)),
      icon(std::move(icon)),
      size(size),
      color(color),
      isFolder(isFolder),
      date(date),
      url(std::move(url)),
      isPackage(isPackage),
      children(std::move(children)),
      hidden(hidden),
      checked(checked),
      dbNumber(std::move(dbNumber)) {}

// Stable, so modules with equal finders keep their catalog order.
void sortModules(std::vector<ModuleInfoPtr>& modules) {
    std::stable_sort(
        modules.begin(), modules.end(),
        [](const ModuleInfoPtr& a, const ModuleInfoPtr& b) { return a->finder < b->finder; });
}

// Both lists are sorted with the same key and the same stable order, keeping a category's record
// and its locations at the same index.
void sortCategories(FeatureInfo& feature) {
    std::stable_sort(
        feature.categoryInfo.begin(), feature.categoryInfo.end(),
        [](const CategoryInfoPtr& a, const CategoryInfoPtr& b) { return a->finder < b->finder; });
    std::stable_sort(
        feature.categoryURL.begin(), feature.categoryURL.end(),
        [](const CategoryURL& a, const CategoryURL& b) { return a.finder < b.finder; });
}

// Only ticked becomes unticked; unticked and partly ticked both become ticked.
TickState stateAfterClick(TickState current) {
    return current == TickState::ticked ? TickState::unticked : TickState::ticked;
}

// Returns at the first partly ticked child; otherwise the sum of the children's tickNumber values
// is compared with the child count. Example: children ticked, ticked, unticked give partly ticked;
// no children give unticked.
TickState derivedState(const std::vector<DetailInfoPtr>& children) {
    int64_t total = 0;
    for (const auto& c : children) {
        if (c->state == TickState::partlyTicked) return TickState::partlyTicked;
        total += tickNumber(c->state);
    }
    if (children.empty() || total == 0) return TickState::unticked;
    return total == static_cast<int64_t>(children.size()) ? TickState::ticked
                                                          : TickState::partlyTicked;
}

void updateSelection(FeatureInfo& feature, TickState newState, int64_t category, int64_t detail,
                     int64_t child, bool wholeCategory, bool noChildren) {
    // a partly ticked box is ticked by a click
    if (newState == TickState::partlyTicked) newState = TickState::ticked;
    // An out-of-range category leaves every state untouched.
    if (category < 0 || category >= static_cast<int64_t>(feature.categoryInfo.size())) return;
    CategoryInfo& cat = *feature.categoryInfo[category];
    // Sets only the category's own state: its details and children keep theirs.
    if (wholeCategory) {
        cat.state = newState;
        return;
    }
    auto setDetail = [&](DetailInfo& d) {
        if (!noChildren)
            for (auto& c : d.children) c->state = newState;
        d.state = newState;
    };
    // A negative detail applies the state to every detail and, unless noChildren, to every
    // detail's children.
    if (detail < 0) {
        for (auto& d : cat.details) setDetail(*d);
    } else {
        // An out-of-range detail or child returns before the category is re-derived, so nothing
        // changes.
        if (detail >= static_cast<int64_t>(cat.details.size())) return;
        DetailInfo& d = *cat.details[detail];
        if (child < 0) {
            setDetail(d);
        } else {
            if (child >= static_cast<int64_t>(d.children.size())) return;
            d.children[child]->state = newState;
            // Only one child changed, so its detail is re-derived rather than set.
            d.state = derivedState(d.children);
        }
    }
    // Always re-derived from the details, even after setting all of them: a category with no
    // details becomes unticked even when newState is ticked.
    cat.state = derivedState(cat.details);
}

// Categories without details keep their own state, unlike the last step of updateSelection.
void refreshCategoryStates(FeatureInfo& feature) {
    for (auto& c : feature.categoryInfo)
        if (!c->details.empty()) c->state = derivedState(c->details);
}

}  // namespace clarimond
