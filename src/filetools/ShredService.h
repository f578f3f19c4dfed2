// The shredder: the user chooses one file or folder; its regular files go to the privileged
// helper (operation type 2), which overwrites, renames and unlinks each; when the helper
// reports success, what is left of the chosen item (folders, links, empty files' names) is
// removed here. The application never writes over a file itself.
//
// Thread-safety: a ShredController is used on the main queue; the helper's replies reach it on
// the connection's thread and it moves them to the main queue itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "helper/DeleteFilesProgressProtocol.h"
#include "platform/core/FileURL.h"
#include "platform/formats/Plist.h"
#include "platform/fs/NoFollowRemove.h"
#include "scan/Service.h"

namespace clarimond {

// Holds nothing: the work lies in the shredder screens' controller below.
class ShredService : public Services {};

class ShredController : public DeleteFilesProgressProtocol,
                        public std::enable_shared_from_this<ShredController> {
  public:
    static constexpr int64_t kModuleIndex = 0;

    // The texts a shredder screen shows.
    static constexpr const char* kDescription =
        "Completely remove files and make them unrecoverable.";
    static constexpr const char* kShredding = "Shredding Files";
    static constexpr const char* kChooseFirst = "Please choose file or folder to shred";
    static constexpr const char* kConfirm = "Are you sure to delete the selected files?";
    static constexpr const char* kInProgress = "File shredding...";
    static constexpr const char* kFailed = "Shred Failed";
    static constexpr const char* kSuccess = "Shred Success";
    static constexpr const char* kDropPrompt = "Drag the file to here and shred it.";
    static constexpr const char* kLinkRefused =
        "A symbolic link is not shredded: neither it nor what it points to was touched";

    // What the screen does for the controller; every call comes on the main queue.
    struct View {
        // A message; failure marks the failure style.
        std::function<void(const std::string& message, bool failure)> show;
        // Asks the question; true when the user confirms.
        std::function<bool(const std::string& question)> confirm;
        // Sets the drop area's prompt. Optional.
        std::function<void(const std::string& prompt)> prompt;
        // One file handled by the helper (its path and the bytes overwritten; 0 when refused).
        // Optional.
        std::function<void(const std::string& path, int64_t size)> processed;
        // The helper's answer, after its message was shown: each path with [0, 2, status].
        // Optional.
        std::function<void(bool result, const platform::PlistValue::Dict& folders)> finished;
    };

    explicit ShredController(View view) : view_(std::move(view)) {}

    // Sets the chosen item and computes deleteSize (a folder's regular files beneath, hidden
    // ones included; links are not followed).
    void choose(const platform::FileURL& url);
    const std::optional<platform::FileURL>& shredFile() const { return shredFile_; }
    int64_t deleteSize() const { return deleteSize_; }

    // The dictionary for the helper: each regular file of the item (the item itself when it
    // is one; for a folder every regular file beneath it, hidden ones included, folders and
    // links not listed) mapped to [0, 2]. Sorted by path.
    static platform::PlistValue::Dict foldersFor(const platform::FileURL& item);

    // Runs a shred of the chosen item: refuses while one runs, without a choice or for a
    // symbolic link; asks; sends the dictionary to the helper. True when it was sent.
    bool shred();

    // What choose() and shred() read from the disk, measured beforehand on another thread so
    // that a large folder does not hold the screen: the item's size and its dictionary.
    struct Measured {
        int64_t size = 0;
        platform::PlistValue::Dict folders;
    };
    static Measured measure(const platform::FileURL& item);
    // choose() and shred() with what measure() found.
    void choose(const platform::FileURL& url, int64_t measuredSize);
    bool shred(platform::PlistValue::Dict measuredFolders);

    // True while a shred of this process is in flight.
    static bool isShredding();

    void installFailWithError(const std::string& error, int64_t moduleIndex) override;
    void processedWithUrl(const std::string& url, int64_t size, int64_t moduleIndex) override;
    void finishedWithResult(bool result, const platform::PlistValue::Dict& folders,
                            int64_t moduleIndex) override;

  private:
    bool send(std::optional<platform::PlistValue::Dict> measured);
    void onFinished(bool result, const platform::PlistValue::Dict& folders);
    void show(const std::string& message, bool failure) const;

    View view_;
    std::optional<platform::FileURL> shredFile_;
    std::optional<platform::ItemIdentity> chosenIdentity_;  // what was chosen, seen then
    int64_t deleteSize_ = 0;
};

}  // namespace clarimond
