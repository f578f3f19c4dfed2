// The large-and-old finder: files below the home folder that are big or have not been modified
// for a long time, sorted into the four categories of the LargeAndOldFiles feature (larger than
// 100 MB, 5 to 100 MB, older than one year, older than 30 days). A file can be listed in one
// size category and one age category at once; both entries are the same record (one findex),
// so a multi-category clean removes it once.
//
// Which files are candidates (one parallel walk; hidden items and package contents are never
// entered, nor the user's Library folder, nor anything named "*.zip", which is judged as a
// file):
//   - regular files of at least 65536 bytes, and of those
//   - every file above 5242880 bytes, and the smaller ones not modified for 30 days;
//   - the regular variant also requires that the current user may delete the file.
// Which category a candidate goes to: by size (> 104857600, > 5242880) and, independently, by
// its date, the earlier of its birth time and its modification time (< now - 365 days,
// < now - 30 days). A copied, downloaded or unpacked file keeps its old modification time but
// gets a new birth time; the earlier of the two keeps such a file old.
//
// Thread-safety and ownership: run() fills the feature it is given and must not race with
// other writers of that feature. Stop: set request.stop (or write 2 into the scan-status table
// for the feature's finder); the walk stops and what was found by then is delivered in a
// completion with stopped = true.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/ResultTree.h"
#include "platform/core/Error.h"
#include "platform/core/Problem.h"
#include "platform/core/StopToken.h"
#include "platform/fs/FileSystem.h"
#include "platform/run/Run.h"
#include "scan/Service.h"

namespace clarimond {

// Thresholds, in bytes of logical size and seconds before the moment of the scan.
constexpr int64_t kLargeAndOldMinimumSize = 65536;
constexpr int64_t kLargeAndOldLargeSize = 5242880;
constexpr int64_t kLargeAndOldHugeSize = 104857600;
constexpr std::chrono::seconds kLargeAndOldRecentAge{2592000};
constexpr std::chrono::seconds kLargeAndOldOldAge{31536000};

enum class LargeAndOldVariant {
    Pro,      // every candidate
    Regular,  // only candidates the current user may delete
};
// "pro" or "regular"; any other version starts no scan.
std::optional<LargeAndOldVariant> largeAndOldVariantOf(const std::string& version);

// A snapshot of a running scan.
struct LargeAndOldProgress {
    int64_t itemsWalked = 0;
    int64_t candidates = 0;
    int64_t candidateBytes = 0;
    std::string currentPath;
};

struct LargeAndOldRequest {
    FeatureInfoPtr feature;  // the categories of the four kinds are filled; others are left alone
    LargeAndOldVariant variant = LargeAndOldVariant::Pro;
    // The folder (or file) to search; empty: the layout's home folder.
    std::string root;
    // The subtree never searched; empty: the layout's Library folder.
    std::string excluded;
    // The moment the ages count from; absent: the start of the scan.
    std::optional<Date> now;
    platform::StopToken stop;
    // From worker threads, at most about 20 a second, and once at the end.
    std::function<void(const LargeAndOldProgress&)> progress;
};

struct LargeAndOldOutcome {
    FeatureInfoPtr feature;
    int64_t total = 0;  // bytes of every candidate, each counted once
    int64_t candidates = 0;
    std::vector<platform::Problem> problems;  // folders that could not be read
};

class LargeAndOldFileService : public Service {
  public:
    explicit LargeAndOldFileService(LargeAndOldVariant variant = LargeAndOldVariant::Pro)
        : variant_(variant) {}

    // The file rule: too small never; above the large size always; otherwise when not
    // modified since now - 30 days. An unknown modification date counts as the distant past.
    static bool isCandidate(int64_t size, std::optional<Date> modified, Date now);
    // The date a candidate is sorted by: the earlier of its birth and modification times
    // (either may be absent; both absent: the distant past).
    static Date sortingDate(const platform::ResourceValues& item);

    // Runs a whole scan on the calling thread and the shared pool; returns when the feature is
    // filled. Sets the feature's scan status to 0 at the start and 1 at the end.
    static platform::Completion<LargeAndOldOutcome> run(const LargeAndOldRequest& request);

    // The run-handle form: returns at once; cancel() stops the walk; progress (phase
    // "Scanning"; items: entries walked; bytes: bytes of the candidates; the path at hand) and
    // the completion arrive on the main queue. The request's stop and progress are replaced.
    static platform::RunHandlePtr start(LargeAndOldRequest request,
                                        platform::RunObserver<LargeAndOldOutcome> observer);

    // Service: a scan of the home folder; done receives every category's files.
    void scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
              platform::ConcurrentQueue& queue) override;

    // Serves the scanning framework's LargeAndOldFileService with this engine: the home
    // folder, the feature filled in the same shape, a stop of the feature's scan status stops it.
    static void installAsFrameworkEngine();

  private:
    LargeAndOldVariant variant_;
};

}  // namespace clarimond
