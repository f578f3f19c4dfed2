/*
 * Names the breakdown kinds for charts and keeps a volume's breakdown. FileDistribution starts
 * with the used space as one "Calculating" entry beside "Available". Each record stores a measured
 * kind, then gives the placeholder whatever the capacity has left. VolumeInfo::from copies a
 * mounted volume's figures and starts its breakdown.
 */
#include "status/VolumeInfo.h"

#include <algorithm>

namespace clarimond::status {

std::string chartName(FileTypeName name) {
    switch (name) {
        case FileTypeName::Apps:
            return "Apps";
        case FileTypeName::Music:
            return "Music";
        case FileTypeName::Movie:
            return "Movie";
        case FileTypeName::Picture:
            return "Picture";
        case FileTypeName::Mail:
            return "Mail";
        case FileTypeName::iOSBackup:
            return "iOS Backup";
        case FileTypeName::iCloud:
            return "iCloud";
        case FileTypeName::iTunes:
            return "iTunes";
        case FileTypeName::Document:
            return "Document";
        case FileTypeName::Other:
            return "Other";
        case FileTypeName::Available:
            return "Available";
        case FileTypeName::Calculating:
            return "Calculating";
    }
    // Reached only by a value outside the listed kinds.
    return "Other";
}

namespace {
double share(int64_t bytes, int64_t capacity) {
    return capacity > 0 ? static_cast<double>(bytes) / static_cast<double>(capacity) : 0.0;
}
}  // namespace

FileDistribution FileDistribution::start(int64_t capacity, int64_t available) {
    FileDistribution d;
    d.capacity = capacity;
    d.available = available;
    d.distribution.push_back(
        {FileTypeName::Calculating, capacity - available, 1.0 - share(available, capacity)});
    d.distribution.push_back({FileTypeName::Available, available, share(available, capacity)});
    // With no capacity, share gives 0, which would leave the first entry at 1 − 0 = 1; it is set
    // to 0 instead.
    if (capacity <= 0) d.distribution.front().percent = 0;
    return d;
}

const FileType* FileDistribution::find(FileTypeName name) const {
    auto it = std::find_if(distribution.begin(), distribution.end(),
                           [&](const FileType& t) { return t.name == name; });
    return it == distribution.end() ? nullptr : &*it;
}

void FileDistribution::record(FileTypeName name, int64_t bytes) {
    auto it = std::find_if(distribution.begin(), distribution.end(),
                           [&](const FileType& t) { return t.name == name; });
    if (it != distribution.end())
        it->bytes = bytes;
    else
        distribution.push_back({name, bytes, 0});

    // The sum includes Available (code 10) as well as the measured kinds, so the placeholder gets
    // the used space the measurements have not covered. Example: with capacity 100 and available
    // 40, recording Apps 25 leaves the placeholder 100 − 65 = 35. Recording iOSBackup 10 then
    // leaves 25, and with four entries it becomes Other; the shares are 0.25, 0.4, 0.25 and 0.1.
    int64_t measured = 0;
    for (const auto& t : distribution)
        if (static_cast<int>(t.name) < static_cast<int>(FileTypeName::Calculating))
            measured += t.bytes;
    for (auto& t : distribution) {
        if (static_cast<int>(t.name) < static_cast<int>(FileTypeName::Calculating)) continue;
        // Folders measured on another volume, or hard links counted twice, can outgrow the used
        // space; the remainder then is nothing rather than a negative size.
        t.bytes = std::max<int64_t>(0, capacity - measured);
        t.percent = share(t.bytes, capacity);
        if (distribution.size() == static_cast<size_t>(2 + measuredKinds))
            t.name = FileTypeName::Other;
    }
    // Every share is refreshed, including that of an entry just appended with 0.
    for (auto& t : distribution) t.percent = share(t.bytes, capacity);
}

VolumeInfo VolumeInfo::from(const platform::MountedVolume& volume,
                            const std::function<void(const std::string&)>& log) {
    VolumeInfo info;
    info.path = volume.path;
    if (!volume.hasCapacity) {
        if (log) log("Error in mount volumes");
        return info;
    }
    info.name = volume.name;
    info.volumeType = volume.type;
    info.capacity = volume.capacity;
    info.removable = volume.removable;
    info.available = volume.available;
    info.used = volume.used;
    info.isLocal = volume.isLocal;
    info.image = !volume.isLocal ? "folder-remote"
                                 : (volume.removable ? "drive-removable-media" : "drive-harddisk");
    // Example: used 50 and available 45 on a volume of capacity 100 give a breakdown whole of 95,
    // with Calculating 50 and Available 45.
    info.fileDistribution = FileDistribution::start(info.used + info.available, info.available);
    return info;
}

}  // namespace clarimond::status
