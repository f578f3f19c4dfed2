/*
 * Runs the shredder for one controller. choose() records the item, its size and its on-disk
 * identity. shred() runs the checks, asks the user, and hands the per-file dictionary to the
 * helper. The helper's replies are moved back to the main queue, where the busy flag is cleared
 * and the leftover item removed. The busy flag is process-wide, so no controller can start a shred
 * while any other is running.
 */
#include "filetools/ShredService.h"

#include <algorithm>
#include <atomic>

#include "helper/HelperProtocol.h"
#include "helper/XPCUtil.h"
#include "platform/fs/Exclusions.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/NoFollowRemove.h"
#include "platform/run/Dispatch.h"

namespace clarimond {

using platform::PlistValue;

namespace {

// Shared by every controller. It is set only in send(), just before the helper call, and cleared
// only on the main queue by the failure or finish reply.
std::atomic<bool> gShredding{false};

// Built afresh for each path: the [0, 2] array the helper's dictionary pairs with every file.
PlistValue shredLocation() {
    return PlistValue(PlistValue::Array{PlistValue(0LL), PlistValue(2LL)});
}

}  // namespace

bool ShredController::isShredding() { return gShredding; }

void ShredController::show(const std::string& message, bool failure) const {
    if (view_.show) view_.show(message, failure);
}

namespace {

// The bytes an item counts for: a folder's total from totalFileSize, a regular file's size, and 0
// for anything else or when its attributes cannot be read.
int64_t sizeOfItem(const std::string& path) {
    auto values = platform::resourceValues(path);
    if (!values) return 0;
    if (values->isDirectory) return platform::totalFileSize(path);
    return values->isRegularFile ? values->fileSize : 0;
}

}  // namespace

void ShredController::choose(const platform::FileURL& url) { choose(url, sizeOfItem(url.path())); }

void ShredController::choose(const platform::FileURL& url, int64_t measuredSize) {
    shredFile_ = url;
    deleteSize_ = measuredSize;
    // Recorded so send() can refuse if something else occupies this path by the time the user
    // confirms; an empty identity also makes send() refuse.
    chosenIdentity_ = platform::itemIdentityNoFollow(url.path());
}

ShredController::Measured ShredController::measure(const platform::FileURL& item) {
    return {sizeOfItem(item.path()), foldersFor(item)};
}

PlistValue::Dict ShredController::foldersFor(const platform::FileURL& item) {
    PlistValue::Dict folders;
    const std::string path = item.path();
    auto values = platform::resourceValues(path);
    if (!values) return folders;
    if (values->isRegularFile && !values->isDirectory) {
        folders.emplace_back(path, shredLocation());
        return folders;
    }
    if (!values->isDirectory) return folders;
    // Hidden files too: left out, they would only be unlinked by the final removal, their
    // contents still on the disk.
    std::vector<std::string> files;
    platform::DirectoryEnumerator walk(path, 0);
    while (const auto* entry = walk.next())
        if (!entry->isDirectory && entry->isRegularFile) files.push_back(entry->path);
    // Sorted so the helper gets paths in a fixed order, whatever order the enumerator returns them
    // in.
    std::sort(files.begin(), files.end());
    for (auto& f : files) folders.emplace_back(std::move(f), shredLocation());
    return folders;
}

bool ShredController::shred() { return send(std::nullopt); }

bool ShredController::shred(PlistValue::Dict measuredFolders) {
    return send(std::move(measuredFolders));
}

bool ShredController::send(std::optional<PlistValue::Dict> measured) {
    // The cheap checks run before the question, so a refused shred never asks. The identity check
    // follows the question because the wait is when the item can change.
    if (gShredding) {
        show(kShredding, false);
        return false;
    }
    // A choice whose item has gone since counts as no choice.
    if (shredFile_ && !platform::fileExists(shredFile_->path())) shredFile_.reset();
    if (!shredFile_) {
        show(kChooseFirst, false);
        return false;
    }
    auto values = platform::resourceValues(shredFile_->path());
    if (values && values->isSymbolicLink) {
        show(kLinkRefused, true);
        return false;
    }
    if (platform::touchesExcludedPath(shredFile_->path())) {
        show(platform::kExcludedFromEveryTool, true);
        return false;
    }
    if (!view_.confirm || !view_.confirm(kConfirm)) return false;
    // What is shredded is what was chosen: an item swapped while the question waited stays.
    auto now = platform::itemIdentityNoFollow(shredFile_->path());
    if (!now || !chosenIdentity_ || !(*now == *chosenIdentity_)) {
        show(platform::kChangedSinceScan, true);
        return false;
    }
    // Measured folders were listed beforehand; without them the item is walked here, on the
    // calling thread.
    PlistValue::Dict folders = measured ? std::move(*measured) : foldersFor(*shredFile_);
    // Set before the helper call, so any further shred() is turned away with kShredding until a
    // reply clears it.
    gShredding = true;
    show(kInProgress, false);
    XPCUtil::shared().operationWithFolder(folders, shared_from_this(), kHelperShredFiles,
                                          kModuleIndex);
    return true;
}

void ShredController::installFailWithError(const std::string& error, int64_t) {
    // The captured shared pointer keeps the controller alive until the posted block runs, so the
    // controller must be owned by a shared_ptr. An empty error text falls back to kFailed.
    auto self = shared_from_this();
    platform::MainQueue::shared().async([self, error] {
        gShredding = false;
        self->show(error.empty() ? kFailed : error, true);
        if (self->view_.finished) self->view_.finished(false, {});
    });
}

void ShredController::processedWithUrl(const std::string& url, int64_t size, int64_t) {
    auto self = shared_from_this();
    platform::MainQueue::shared().async([self, url, size] {
        if (self->view_.processed) self->view_.processed(url, size);
    });
}

void ShredController::finishedWithResult(bool result, const PlistValue::Dict& folders, int64_t) {
    auto self = shared_from_this();
    platform::MainQueue::shared().async(
        [self, result, folders] { self->onFinished(result, folders); });
}

void ShredController::onFinished(bool result, const PlistValue::Dict& folders) {
    gShredding = false;
    if (!result) {
        show(kFailed, true);
    } else {
        // What the helper left: the folders, links and other entries of the chosen item.
        // Removed without following a link; a failure here is not the shred's.
        if (shredFile_ && chosenIdentity_)
            platform::removeGuarded(shredFile_->path(), *chosenIdentity_);
        // Success clears the choice, so a later shred() without a new choose() shows kChooseFirst.
        // A failure keeps the choice, so shred() can run again on the same item.
        shredFile_.reset();
        deleteSize_ = 0;
        if (view_.prompt) view_.prompt(kDropPrompt);
        show(kSuccess, false);
    }
    if (view_.finished) view_.finished(result, folders);
}

}  // namespace clarimond
