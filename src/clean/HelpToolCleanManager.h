// The state of one clean request: the direct half, the helper half, their join on the main
// queue, and the compaction of the tree that follows.
//
// Threads: start() and everything that reads or writes the tree's records (the marks, the
// compaction, errors, leftBehind) run on the main queue. The direct half's removals run on a
// background queue and see only paths; the helper's callbacks may come on any thread and
// hop to the main queue. The client's callbacks are delivered on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clean/CleanPlan.h"
#include "clean/CleanServiceProtocol.h"
#include "clean/CleanServices.h"
#include "helper/DeleteFilesProgressProtocol.h"

namespace clarimond {

// The most path bytes one helper request carries; larger removals go as several requests.
constexpr size_t kHelperRequestBytes = 4u << 20;

class HelpToolCleanManager : public DeleteFilesProgressProtocol,
                             public CleanServiceProtocol,
                             public std::enable_shared_from_this<HelpToolCleanManager> {
  public:
    // An entry that was ticked but is still there afterwards, and why.
    using LeftBehind = clarimond::LeftBehind;

    HelpToolCleanManager(std::shared_ptr<CleanServiceProtocol> client,
                         std::vector<CategoryInfoPtr> categories, int64_t moduleIndex);

    // Runs the halves the selection needs (see CleanServices::clean).
    void start(const CleanServices::Selection& selection);

    std::shared_ptr<CleanServiceProtocol> cleanService;
    std::map<int64_t, std::vector<int64_t>> errors;  // category finder -> findex of failures
    int64_t finshDoneCount = 0;
    std::vector<DeleteInfo> helpToolDeleteCategory;
    std::vector<CategoryInfoPtr> categoryInfo;
    bool isMultipleClean = false;
    // Duplicates: a twin goes only while one copy its group keeps is confirmed on disk, right
    // before, to be unchanged since the scan and to hold the same bytes as the twin.
    bool confirmKeptCopies = false;
    bool doubleCleanMode = false;
    int64_t moduleIndex = 0;
    std::vector<LeftBehind> leftBehind;
    // Bytes of folders that went only in part (the rest is in leftBehind, file by file).
    int64_t partlyFreed = 0;
    // Entries the direct half was denied (EACCES, EPERM) and handed to the helper instead.
    std::vector<std::string> passedToHelper;
    // Whether the privileged helper is installed and may take what the direct half was
    // denied without asking for an administrator (set by the caller; none: never).
    std::function<bool()> helperAvailable;
    // Set before start(): the stop watched between direct entries and before the helper's
    // half, and the source-throttled progress of a run handle (optional).
    platform::StopToken stop;
    std::shared_ptr<platform::ProgressThrottle> throttle;

    // DeleteFilesProgressProtocol: the helper's callbacks (any thread).
    void installFailWithError(const std::string& error, int64_t moduleIndex) override;
    void processedWithUrl(const std::string& url, int64_t size, int64_t moduleIndex) override;
    void finishedWithResult(bool result, const platform::PlistValue::Dict& folders,
                            int64_t moduleIndex) override;

    // CleanServiceProtocol: passed on to the client; progress halved in doubleCleanMode.
    void finished(const std::vector<CategoryInfoPtr>& categories, int64_t count,
                  double bytes) override;
    void processed(int64_t size, const std::string& path) override;
    void progress(double increment) override;

    // Takes the marked nodes out and renumbers what is left; returns (count, bytes).
    virtual std::pair<int64_t, double> compactTree();

    // Removes one entry: from its scan location down when it has one, never following a link.
    // The guarded removal of one entry: from its location down when it has one, and only
    // while the item is still what the scan saw (identity, when known).
    static platform::RemoveOutcome removeEntry(
        const std::string& path, const std::shared_ptr<const platform::LocationAnchor>& location,
        const platform::ItemIdentity* identity = nullptr);

  protected:
    void runDirect(const std::vector<DeleteInfo>& direct);
    void runHelper();
    void completeHalf();  // on the main queue
    void applyHelperResult(const platform::PlistValue::Dict& folders);
    void undoHelperMarks(const std::string& reason);

    void helperReplyArrived();  // on the main queue, once per helper request

    bool helperHalfDone_ = false;  // main queue only
    size_t pendingHelperRequests_ = 0;
    platform::PlistValue::Dict helperAnswers_;
    std::string helperError_;  // why requests failed, when one did
};

}  // namespace clarimond
