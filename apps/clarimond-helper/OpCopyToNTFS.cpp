// Type 129: copies the picked files onto an NTFS volume mounted for writing (the helper's
// writable mount of it, or the volume itself when it is mounted read-write).
//
// The helper never opens a source: the client opens each file with its own rights and passes
// the open file with the request, so nothing the user may not read can reach the volume, and
// no link swapped in on the user's side is followed by root. The request's "items" say where
// each goes: {"source": picked path, "path": "Album/p1.jpg", "folder": bool, "fd": index}.
//
// Destinations are made beneath the volume's root descriptor, one component at a time without
// following links and without leaving the volume: folders with mkdirat, files with O_CREAT |
// O_EXCL | O_NOFOLLOW, so nothing on the volume is overwritten and a folder swapped for a link
// while the copy runs leads nowhere. A picked item whose name is taken on the volume is not
// copied. A request that copies nothing fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <vector>

#include "NTFSVolumes.h"
#include "helper/HelperProtocol.h"
#include "platform/core/Descriptor.h"
#include "platform/core/FileURL.h"
#include "platform/fs/ConfinedPath.h"
#include "platform/fs/NoFollowRemove.h"

namespace clarimond::helper {

using platform::PlistValue;
using platform::UniqueFd;

namespace {

std::optional<dev_t> deviceNumber(const std::string& majorMinor) {
    unsigned major = 0, minor = 0;
    char end = 0;
    if (std::sscanf(majorMinor.c_str(), "%u:%u%c", &major, &minor, &end) != 2) return std::nullopt;
    return makedev(major, minor);
}

// The volume's root, opened without following a link, and only when it is that volume.
UniqueFd openVolumeRoot(const platform::MountedVolume& volume) {
    auto dev = deviceNumber(volume.majorMinor);
    int err = 0;
    UniqueFd fd = platform::openTrustedFolder(volume.path, err);
    struct stat st {};
    if (!dev || !fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_dev != *dev) return {};
    return fd;
}

// The folder that holds relative's last name on the volume, reached by the helper's one
// resolver (beneath the root's descriptor, never through a link), and only while it is still
// on the volume's device.
platform::BeneathParent parentOnVolume(int root, const std::string& relative, dev_t dev) {
    auto parent = platform::openParentBeneath(root, relative);
    struct stat st {};
    if (parent.folder.valid() && (::fstat(parent.folder.get(), &st) != 0 || st.st_dev != dev))
        parent.folder.reset();
    return parent;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies the client's open file into a new file name in folder; its size, or -1.
int64_t copyFile(int source, int folder, const std::string& name) {
    struct stat st {};
    int mode = ::fcntl(source, F_GETFL);
    if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode) || mode < 0 ||
        (mode & O_ACCMODE) == O_WRONLY || (mode & O_PATH) != 0)
        return -1;
    int err = 0;
    UniqueFd out = platform::createBeneath(folder, name, O_WRONLY, 0644, err);
    if (!out.valid()) return -1;
    std::vector<char> buffer(1 << 20);
    int64_t total = 0;
    for (;;) {
        ssize_t n = ::pread(source, buffer.data(), buffer.size(), total);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0 || !writeAll(out.get(), buffer.data(), static_cast<size_t>(n))) {
            out.reset();
            ::unlinkat(folder, name.c_str(), 0);
            return -1;
        }
        total += n;
    }
    if (::fsync(out.get()) != 0) {
        out.reset();
        ::unlinkat(folder, name.c_str(), 0);
        return -1;
    }
    return total;
}

// The volume to write to: the helper's writable mount of the named device, else the named
// volume itself when it is mounted read-write.
std::optional<platform::MountedVolume> copyTarget(const PlistValue::Dict& folders,
                                                  const platform::Layout& layout) {
    auto has = [&](const std::string& key) {
        for (const auto& [k, _] : folders)
            if (k == key) return true;
        return false;
    };
    for (const auto& v : platform::mountedVolumes(layout, 0))
        if (!v.deviceName.empty() && has(v.deviceName) && v.writable &&
            v.path == layout.ntfsWritableMountPoint(v.deviceName) &&
            v.description.find(layout.ntfsWritableMarker()) != std::string::npos)
            return v;
    if (auto v = requestedNTFSVolume(folders, layout); v && mountedWritable(*v)) return v;
    return std::nullopt;
}

bool isBelowAny(const std::string& path, const std::set<std::string>& folders) {
    for (const auto& f : folders)
        if (path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/')
            return true;
    return false;
}

OperationResult copyToNTFS(const OperationRequest& request) {
    OperationResult result;
    auto layout = helperLayout(request.options);
    auto volume = copyTarget(request.folders, layout);
    if (!volume) return result;
    UniqueFd root = openVolumeRoot(*volume);
    if (!root.valid()) return result;
    const dev_t dev = *deviceNumber(volume->majorMinor);

    // The picked items: every key but the device name (first) and the mount point (last).
    struct Picked {
        const PlistValue* location;
        int copied = 0;
        bool failed = false;
    };
    std::vector<std::pair<std::string, Picked>> picked;
    const auto& f = request.folders;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i].first == volume->deviceName || (i + 1 == f.size() && i > 0)) continue;
        picked.push_back({f[i].first, Picked{&f[i].second}});
    }
    auto pickedOf = [&](const std::string& source) -> Picked* {
        for (auto& [path, p] : picked)
            if (path == source) return &p;
        return nullptr;
    };

    std::set<std::string> failedFolders;  // relative paths: what lies below them is left out
    int copiedTotal = 0;
    for (const auto& item : *request.items.asArray()) {
        const PlistValue* s = item.get("source");
        const PlistValue* r = item.get("path");
        const PlistValue* d = item.get("folder");
        const PlistValue* n = item.get("fd");
        Picked* owner = s ? pickedOf(s->asString().value_or("")) : nullptr;
        if (!owner) continue;  // names nothing that was picked
        std::string relative = r ? r->asString().value_or("") : "";
        bool isFolder = d && d->asBool().value_or(false);
        int64_t index = n ? n->asInteger().value_or(-1) : -1;
        int64_t bytes = -1;
        if (platform::isPlainRelativePath(relative) && !isBelowAny(relative, failedFolders)) {
            auto parent = parentOnVolume(root.get(), relative, dev);
            if (parent.folder.valid()) {
                const std::string& name = parent.name;
                if (isFolder) {
                    bytes = ::mkdirat(parent.folder.get(), name.c_str(), 0755) == 0 ? 0 : -1;
                } else if (index >= 0 && index < static_cast<int64_t>(request.descriptors.size())) {
                    bytes = copyFile(request.descriptors[static_cast<size_t>(index)].get(),
                                     parent.folder.get(), name);
                }
            }
        }
        if (bytes < 0) {
            owner->failed = true;
            if (isFolder) failedFolders.insert(relative);
            continue;
        }
        ++owner->copied;
        ++copiedTotal;
        // The source's own path, as the client knows it.
        std::string shown = s->asString().value_or("");
        if (auto slash = relative.find('/'); slash != std::string::npos)
            shown += relative.substr(slash);
        PlistValue p = PlistValue::dict();
        p.set("progress", PlistValue(PlistValue::Array{
                              PlistValue(shown), PlistValue(static_cast<long long>(bytes)),
                              PlistValue(static_cast<long long>(request.moduleIndex))}));
        request.progress(p);
    }

    result.ok = copiedTotal > 0;
    for (auto& [path, p] : picked) {
        int64_t status = p.copied > 0 && !p.failed ? 1 : 0;
        if (status != 1) result.ok = false;
        PlistValue list = p.location->isArray() ? *p.location : PlistValue::array();
        list.append(PlistValue(static_cast<long long>(status)));
        result.folders.emplace_back(path, std::move(list));
    }
    return result;
}

}  // namespace

CLARIMOND_HELPER_OPERATION(kHelperCopyToNTFS, copyToNTFS);

}  // namespace clarimond::helper
