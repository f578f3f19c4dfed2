// The photo-library, mail, music-library and Trash junk scanners.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/system/Layout.h"
#include "scan/ScanRun.h"
#include "scan/Service.h"

namespace clarimond {

// Caches inside photo libraries: the image files under each library's face, master and
// Version folders.
class iPhotoJunkService : public Service {
  public:
    void scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
              platform::ConcurrentQueue& queue) override;
    // Keeps names that contain ".png", ".jpg" or ".jpeg" (case-sensitive, anywhere).
    static bool imageFilter(const platform::ResourceValues& item, platform::DirectoryEnumerator*);
    static std::vector<std::string> libraries(const platform::Layout& layout);
};

// Mail attachments of the accounts the mail store lists, and other mail data.
class EmailJunkService : public Service {
  public:
    void scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
              platform::ConcurrentQueue& queue) override;
    // The account folder names the store's "PersistenceInfo.plist" lists. A list that exists
    // but cannot be read (damaged, or nested past the reader's limit) gives no names and, when
    // problem is given, the reason; the scan goes on without it.
    static std::vector<std::string> accountFolders(const std::string& mailStore,
                                                   std::string* problem = nullptr);
};

// Music-library leftovers and device backups, titled by the backup's "Display Name".
class iTunesJunkService : public Service {
  public:
    void scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
              platform::ConcurrentQueue& queue) override;
    // The "Display Name" of a backup folder, read from a scratch copy of its "Info.plist".
    static std::optional<std::string> backupDisplayName(const std::string& backupFolder);
};

// The user's Trash and the Trash folders of other mounted disks.
class TrashBinService : public Service {
  public:
    void scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
              platform::ConcurrentQueue& queue) override;
    // Adds an OtherDiskTrashBins category for every removable, unmountable, non-HFS volume
    // that the feature does not hold yet (by name).
    static void addVolumeTrashBins(FeatureInfo& feature, const platform::Layout& layout);
};

}  // namespace clarimond
