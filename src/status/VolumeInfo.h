// A mounted volume as the status screens see it, with the breakdown of its content by kind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/Volumes.h"

namespace clarimond::status {

// Kinds of content in a disk breakdown, in code order.
enum class FileTypeName : int {
    Apps = 0,
    Music = 1,
    Movie = 2,
    Picture = 3,
    Mail = 4,
    iOSBackup = 5,
    iCloud = 6,
    iTunes = 7,
    Document = 8,
    Other = 9,
    Available = 10,
    Calculating = 11,
};

// The name a chart shows for a kind ("Apps", "iOS Backup", "Calculating", ...).
std::string chartName(FileTypeName name);

struct FileType {
    FileTypeName name = FileTypeName::Other;
    int64_t bytes = 0;
    double percent = 0;  // share of the volume's capacity, 0..1
};

// What a volume holds, by kind. Entries keep the order they were first recorded in.
struct FileDistribution {
    // The chart's whole: the used and the available bytes (as df shows them). The blocks a file
    // system keeps for root are neither, so they are not part of the chart.
    int64_t capacity = 0;
    int64_t available = 0;
    std::vector<FileType> distribution;
    // How many kinds the breakdown measures: applications and device backups on macOS, only
    // applications on Linux (which keeps no device backups).
    int measuredKinds = 2;

    // A fresh breakdown: the used space as one "Calculating" entry, then "Available".
    static FileDistribution start(int64_t capacity, int64_t available);

    // Stores or replaces the entry of that kind, then recomputes: each placeholder entry
    // (code 11 and above) takes what the entries below code 11 leave of the capacity (never
    // less than 0); once every measured kind is in (four entries with the two kinds) the
    // placeholder becomes "Other". Every share is
    // then bytes / capacity (0 for a volume of no capacity).
    void record(FileTypeName name, int64_t bytes);
    const FileType* find(FileTypeName name) const;
};

struct VolumeInfo {
    // Which module's folder-size calculator measures the breakdown (the shared one).
    static constexpr int calculateModule = 0;

    std::string path;  // mount point
    std::optional<std::string> name;
    std::optional<std::string> volumeType;
    std::optional<std::string> image;  // icon name from the freedesktop icon theme
    int64_t capacity = 0;              // the file system's size
    int64_t available = 0;             // what the user may still write
    int64_t used = 0;                  // in use; with available, the breakdown's whole
    bool removable = false;
    std::optional<FileDistribution> fileDistribution;
    bool isLocal = false;
    bool startCalculating = false;

    // Builds the record of a mounted volume. A volume whose sizes could not be read logs
    // "Error in mount volumes" and keeps the defaults (no name, zero sizes, no breakdown).
    static VolumeInfo from(const platform::MountedVolume& volume,
                           const std::function<void(const std::string&)>& log = {});
};

}  // namespace clarimond::status
