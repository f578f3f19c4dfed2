// The location walker every junk scanner uses, and the folder-size operation.
#pragma once

#include <functional>
#include <string>

#include "model/ResultTree.h"
#include "platform/fs/FileSystem.h"

namespace clarimond {

// Answers keep (true) or drop for one item; may call skipDescendants() on the enumerator.
// The enumerator is null when the location is a single file.
using ItemFilter =
    std::function<bool(const platform::ResourceValues& item, platform::DirectoryEnumerator* e)>;

// Threads: walk() runs on the calling worker and may size folders on the shared pool; the
// filter, onDetail and progress are called on worker threads and must be thread-safe when the
// caller shares state between them. The details it makes are new records owned by the caller.
class FolderServices {
  public:
    struct Found {
        DetailInfoPtr detail;
        // The item's content-access date, read in the same pass; absent: the detail keeps its date.
        std::optional<Date> accessDate;
    };
    using DetailSink = std::function<void(Found found)>;
    using Progress = std::function<void(const std::string& path, int64_t bytes)>;

    // Walks one location: every item the filter keeps is sized; items above 0 bytes become
    // details (findex is left for the collector to set at append time). Returns the
    // location's totals. A missing location yields nothing. Once stop is requested nothing
    // more is enumerated or sized, and the walk returns what it has.
    //
    // The location's own link is followed (a cache folder linked to another disk is walked
    // there); links below it never are. Each detail records the location it was found below
    // (its identity included), so that a clean removes it from there or not at all. With
    // trustedBase, url lies below that folder and is reached from it without following any
    // link (nothing is walked otherwise); the details record trustedBase as their location.
    // A folder whose sizing a stop cut short becomes a detail with measured false and size 0,
    // left out of the totals and unticked.
    static Folder walk(const FileURL& url, TickState state, int options,
                       const platform::StopToken& stop, const ItemFilter& filter,
                       const DetailSink& onDetail, const Progress& progress,
                       const std::string& trustedBase = {});

    // File: its own size; Folder and Package: every file beneath, hidden ones and package
    // contents included; SearchKey and the rest: 0. Links are never followed.
    // A stop ends the recursion; complete (when given) then says false.
    static int64_t folderSize(const FileURL& url, DetailKind kind);
    static int64_t folderSize(const std::string& path, DetailKind kind,
                              const platform::StopToken& stop = {}, bool* complete = nullptr);

    static DetailKind kindOf(const platform::ResourceValues& item);
    // A file a finder found, as a record of size bytes: its name, icon, kind, modification
    // date, removal right and identity.
    static DetailInfoPtr foundRecord(const platform::ResourceValues& item, int64_t size);
    // A detail from an item, by the walker's per-item rules.
    static DetailInfoPtr makeDetail(const platform::ResourceValues& item, TickState state,
                                    int64_t size, DetailKind kind);
};

// Keeps everything.
bool keepEverything(const platform::ResourceValues&, platform::DirectoryEnumerator*);
// Drops the caches the system relies on (kernel extension and helper caches).
bool systemProtectionFilter(const platform::ResourceValues& item, platform::DirectoryEnumerator*);

}  // namespace clarimond
