// What the NTFS operations (types 128, 129, 130) accept: only volumes the mount table shows as
// mounted NTFS, named in the request by both their device name and their mount point.
#pragma once

#include <optional>
#include <string>

#include "Operations.h"
#include "platform/system/Volumes.h"

namespace clarimond::helper {

inline bool isNTFSVolume(const platform::MountedVolume& v) {
    return !v.deviceName.empty() &&
           (v.type == "ntfs" || v.description == "ntfs" || v.description == "ntfs3");
}

// The mounted NTFS volume whose device name and mount point are both keys of folders.
inline std::optional<platform::MountedVolume> requestedNTFSVolume(
    const platform::PlistValue::Dict& folders, const platform::Layout& layout) {
    auto has = [&](const std::string& key) {
        for (const auto& [k, _] : folders)
            if (k == key) return true;
        return false;
    };
    for (const auto& v : platform::mountedVolumes(layout, 0))
        if (isNTFSVolume(v) && has(v.deviceName) && has(v.path)) return v;
    return std::nullopt;
}

// The driver of what is mounted at path now ("" when nothing is).
inline std::string mountedDescription(const std::string& path, const platform::Layout& layout) {
    std::string d;
    for (const auto& v : platform::mountedVolumes(layout, 0))
        if (v.path == path) d = v.description;
    return d;
}

inline bool mountedWritable(const platform::MountedVolume& v) {
    return v.writable && (v.description == "ntfs3" || v.description == "fuseblk");
}

}  // namespace clarimond::helper
