// The duplicate finder: files, and whole folders, that exist more than once with identical
// content below the scan roots, delivered into the Duplicate feature as groups (a parent
// detail per set of identical items, the items as its children) filed by content type.
//
// How equal content is found, cheapest test first (each stage only sees what the previous
// one left in groups of two or more):
//   1. one parallel walk of the roots, keeping only candidates (regular files at or above the
//      floor; shallow folders by the level rule); hard links to one inode count as one file;
//   2. size groups;
//   3. XXH3-128 of the first and last 4 KiB (of the whole content up to 64 KiB);
//   4. XXH3-128 of the whole content, on every processor.
// The grouping digest is internal; FileHash (MD5, SHA-512) serves what users see.
//
// Thread-safety and ownership: run() fills the feature it is given and must not race with
// other writers of that feature; the callbacks are called from worker threads, never at once.
// Stop: set request.stop (or write 2 into the scan-status table for the feature's finder);
// the walk stops enumerating, hashing stops between blocks, and the groups complete by then
// are delivered in a completion with stopped = true.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/ResultTree.h"
#include "platform/core/Error.h"
#include "platform/core/Problem.h"
#include "platform/core/StopToken.h"
#include "platform/run/Run.h"
#include "scan/Service.h"

namespace clarimond {

// Smallest size of a candidate file or folder.
constexpr int64_t kDuplicateSizeFloor = 524288;

// Category positions the classification gives.
enum DuplicateCategoryIndex : int {
    kDuplicateMedias = 0,
    kDuplicatePicture = 1,
    kDuplicateDocument = 2,
    kDuplicateOther = 3,
    kDuplicateFile = 4,
    kDuplicateFolder = 5,
};
// "Medias", "Picutre", "Document", "Other", "File", "Folder" by index; "All" holds every group.
const char* duplicateCategoryTitle(int index);
inline constexpr const char* kDuplicateAllTitle = "All";

enum class DuplicateVariant {
    Pro,      // the home folder
    Regular,  // the documents folder, and only what the user may delete
};
// "pro" or "regular"; any other version starts no scan.
std::optional<DuplicateVariant> duplicateVariantOf(const std::string& version);

// A snapshot of a running scan.
struct DuplicateProgress {
    std::string phase;  // "Walking", "Sorting Data", "Hashing", "Make List"
    int64_t itemsWalked = 0;
    int64_t candidates = 0;
    int64_t filesHashed = 0;
    int64_t bytesHashed = 0;
    int64_t bytesToHash = 0;  // known once hashing starts
    std::string currentPath;
    double fraction = 0;
};

struct DuplicateRequest {
    FeatureInfoPtr feature;  // its categories are emptied and filled
    DuplicateVariant variant = DuplicateVariant::Pro;
    // Folders (or files) to search; empty: the layout's home folder (Pro) or documents (Regular).
    std::vector<std::string> roots;
    // The part of every path that the level rule does not count: the layout's root prefix.
    std::string layoutRoot;
    int64_t minSize = kDuplicateSizeFloor;
    platform::StopToken stop;
    // "Sorting Data" and "Make List", each with 0.
    std::function<void(const std::string& text, int64_t value)> status;
    // At most about 20 a second, and once per phase change.
    std::function<void(const DuplicateProgress&)> progress;
};

struct DuplicateOutcome {
    FeatureInfoPtr feature;
    int64_t total = 0;  // bytes of all groups (the "All" size)
    int64_t groups = 0;
    std::vector<platform::Problem> problems;  // folders and files that could not be read
};

class DuplicateService : public Service {
  public:
    explicit DuplicateService(DuplicateVariant variant = DuplicateVariant::Pro)
        : variant_(variant) {}

    // Runs a whole scan on the calling thread and the shared pool; returns when the feature
    // is filled. Sets the feature's scan status to 0 at the start and 1 at the end.
    static platform::Completion<DuplicateOutcome> run(const DuplicateRequest& request);

    // The run-handle form: returns at once; the scan runs on the shared pool, cancel() stops
    // it, progress (phase; items: entries walked, then files hashed; bytes hashed; the path at
    // hand; the hashed fraction) and the completion arrive on the main queue. The request's
    // own stop and progress are replaced by the handle's.
    static platform::RunHandlePtr start(DuplicateRequest request,
                                        platform::RunObserver<DuplicateOutcome> observer);

    // The asynchronous form of the result screens: runs on queue, then calls completion on
    // the main queue with the feature and the total.
    void scanDuplicate(const FeatureInfoPtr& feature, const std::string& version,
                       std::function<void(const std::string&, int64_t)> status,
                       std::function<void(float)> progress,
                       std::function<void(int64_t, int64_t)> entryDone,
                       std::function<void(const FeatureInfoPtr&, int64_t)> completion,
                       platform::ConcurrentQueue& queue);

    // Service: a scan of the variant's root; done receives every category's groups.
    void scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
              platform::ConcurrentQueue& queue) override;

    // After a clean: empties every category but the first of the list, keeps in "All" (at
    // allIndex) only the groups with at least two children left, and files them again by type,
    // recomputing sizes.
    static void reorganize(std::vector<CategoryInfoPtr>& categories, int64_t allIndex);

    // The bytes that removing every copy but one of each group (of "All") would free, each
    // file counted once: a file inside a folder that goes is counted with the folder, a copy
    // that only goes along with such a folder is no copy left to keep, and a name of a file
    // with other names frees nothing.
    static int64_t freeableKeepingOne(const std::vector<DetailInfoPtr>& groups);

    // Serves the scanning framework's DuplicateScanService with this engine: the feature is
    // filled in the same shape, the limit in bytes replaces the floor, a stop of the feature's
    // scan status stops it.
    static void installAsFrameworkEngine();

    // The classification of an item by its content-type tree: 0 Medias, 1 Picutre, 2 Document,
    // 3 Other, 5 Folder (never 4).
    static int classify(const std::vector<std::string>& contentTypes);

  private:
    DuplicateVariant variant_;
};

// Which copy of each group the duplicates clean keeps.
enum class KeepRule {
    First,   // the first path in byte order
    Newest,  // the latest modification time
    Oldest,
};

struct KeepChoice {
    int64_t ticked = 0;  // members ticked for removal
    int64_t bytes = 0;   // bytes their removal frees (a hard link frees nothing)
    // Members the rule would have removed but that are kept so that no content loses its last
    // copy, and members left out because a removed folder already holds them.
    std::vector<std::string> keptForSafety;
    std::vector<std::string> insideRemovedFolder;
};

// Ticks every member but one of each group in the feature's "All" category by rule, then makes
// sure that every group keeps a member that is neither ticked nor inside a ticked folder
// (files inside duplicate folders also form file groups, so the two choices can collide),
// unticking what must stay. Members inside a ticked folder are unticked: the folder's removal
// takes them.
KeepChoice chooseCopiesToRemove(FeatureInfo& feature, KeepRule rule);

// Whether every group of "All" keeps a member that is neither ticked nor inside a ticked
// folder; the paths of groups that would lose their last copy otherwise.
std::vector<std::string> groupsWithoutSurvivor(const FeatureInfo& feature);

}  // namespace clarimond
