// The similar-image finder: the JPEG and PNG pictures below a folder, reduced to 64-bit
// difference hashes, gathered into groups of look-alike pictures. Each group becomes one
// category of the Similar feature, titled by a member's file name without its extension.
//
// A scan: list the root's top-level entries (hidden ones skipped); walk each (hidden items
// skipped, package contents walked) keeping the accepted pictures; decode and hash them on
// every processor (the hash map is updated one picture at a time); then, on the serial queue
// "Similar-AnalyzingData-Serial-Queue1", gather the groups in sorted path order (see
// SimilarGrouping.h); then fill the feature.
//
// A picture that does not decode is left out of the grouping: it groups with nothing.
//
// Thread-safety and ownership: run() fills the feature it is given and must not race with other
// writers of that feature. The request's callbacks are called from worker threads, never at
// once. Stop: set request.stop (or write 2 into the scan-status table for the feature's
// finder); the walk and the decoding stop, and the groups of the pictures hashed by then are
// delivered in a completion with stopped = true.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finders/SimilarGrouping.h"
#include "model/ResultTree.h"
#include "platform/core/Error.h"
#include "platform/core/Problem.h"
#include "platform/core/StopToken.h"
#include "platform/formats/ImageDecoder.h"
#include "platform/run/Run.h"
#include "scan/Service.h"

namespace clarimond {

enum class SimilarVariant {
    Pro,      // the Pictures folder
    Regular,  // the Desktop folder
};
// "pro" or "regular"; any other version starts no scan.
std::optional<SimilarVariant> similarVariantOf(const std::string& version);

// The picture filter on a file's last path component: it contains one of ".JPG", ".JPEG",
// ".jpeg", ".jpg", ".PNG", ".png" (case-sensitive substrings, so "photo.jpg.txt" passes and
// "a.Jpg" does not) and neither "_thumb_" nor "_mini_".
bool isAcceptedPicture(std::string_view name);

// The process-wide similarity level: the largest distance (of 64) at which two pictures are
// alike. 5 at start.
int64_t similarityLevel();
void setSimilarityLevel(int64_t level);
// A setting's text read as a decimal integer; 3 when it is not a number.
int64_t similarityLevelFromText(const std::string& text);
// The user-defaults key the stored level is kept under (an integer, or a text read as above).
inline constexpr const char* kSimilarityLevelKey = "SimilarImageLevel";
// Sets the level from the stored setting when there is one; returns the level in force.
int64_t loadSimilarityLevel();

struct SimilarProgress {
    std::string phase;  // "Walking", "Hashing", "Grouping"
    int64_t itemsWalked = 0;
    int64_t pictures = 0;  // accepted pictures found
    int64_t hashed = 0;    // pictures decoded (or found unreadable) so far
    std::string currentPath;
    double fraction = 0;  // hashed / pictures while hashing
};

struct SimilarRequest {
    FeatureInfoPtr feature;  // its categories and category locations are replaced
    SimilarVariant variant = SimilarVariant::Pro;
    // Folders (or pictures) to search; empty: the layout's Pictures (Pro) or Desktop (Regular).
    std::vector<std::string> roots;
    int64_t level = -1;  // below 0: the process-wide level
    SimilarIndex index = SimilarIndex::Blocks;
    platform::StopToken stop;
    // The picture being hashed and its size.
    std::function<void(const std::string& text, int64_t value)> status;
    // At most about 20 a second, and at each phase change.
    std::function<void(const SimilarProgress&)> progress;
    // Once per top-level entry walked, with (-1, 0).
    std::function<void(int64_t, int64_t)> entryDone;
};

struct SimilarOutcome {
    FeatureInfoPtr feature;
    int64_t total = 0;     // bytes of all groups
    int64_t level = 0;     // the level used
    int64_t pictures = 0;  // accepted pictures found
    int64_t hashed = 0;    // pictures that decoded
    SimilarGroups groups;
    // Pixel dimensions of the group members, read from their headers.
    std::map<std::string, platform::PictureSize> dimensions;
    // Folders that could not be read, then the pictures that did not decode (notDecoded, in
    // path order).
    std::vector<platform::Problem> problems;
};

class SimilarService : public Service {
  public:
    explicit SimilarService(SimilarVariant variant = SimilarVariant::Pro) : variant_(variant) {}

    // Runs a whole scan on the calling thread and the shared pool; returns when the feature is
    // filled. Sets the feature's scan status to 0 at the start and 1 at the end.
    static platform::Completion<SimilarOutcome> run(const SimilarRequest& request);

    // The run-handle form: returns at once; cancel() stops it; progress (phase; items: entries
    // walked, then pictures hashed; the path at hand; the hashed fraction) and the completion
    // arrive on the main queue. The request's stop is replaced by the handle's; its progress,
    // when set, is still called (from worker threads).
    static platform::RunHandlePtr start(SimilarRequest request,
                                        platform::RunObserver<SimilarOutcome> observer);

    // The asynchronous form of the result screens, for the catalog's version ("pro" or
    // "regular"; others start nothing): runs on queue; status, progress (fraction of the walk
    // and then of the hashing) and entryDone come from workers; completion comes on the main
    // queue with the feature and the total, after the scan status became 1.
    void scanSimilar(const FeatureInfoPtr& feature, const std::string& version,
                     std::function<void(const std::string&, int64_t)> status,
                     std::function<void(float)> progress,
                     std::function<void(int64_t, int64_t)> entryDone,
                     std::function<void(const FeatureInfoPtr&, int64_t)> completion,
                     platform::ConcurrentQueue& queue);

    // Service: a scan of the variant's root; done receives every group's category.
    void scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
              platform::ConcurrentQueue& queue) override;

    // Serves the scanning framework's SimilarScanService with this engine: the scan paths
    // replace the root, thresholdValue is the level, a stop of the feature's scan status stops
    // it.
    static void installAsFrameworkEngine();

  private:
    SimilarVariant variant_;
};

// Which picture of each group a clean keeps.
enum class SimilarKeepRule {
    Largest,  // most pixels, then most bytes, then the first path
    Newest,   // the latest modification time
    First,    // the first path
};

// Ticks every member but one of each category (group) by rule, or every member with
// allMembers; returns (ticked, bytes).
std::pair<int64_t, int64_t> chooseSimilarToRemove(
    FeatureInfo& feature, SimilarKeepRule rule,
    const std::map<std::string, platform::PictureSize>& dimensions, bool allMembers = false);

}  // namespace clarimond
