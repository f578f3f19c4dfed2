#include "platform/system/Volumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "platform/fs/FileIO.h"

namespace clarimond::platform {

namespace {

std::mutex& providerMutex() {
    static std::mutex m;
    return m;
}
VolumeProvider& providerSlot() {
    static VolumeProvider p;
    return p;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

bool isNetworkType(const std::string& type) {
    static const std::set<std::string> kNetwork = {
        "nfs",         "nfs4",           "cifs",  "smb3",  "smbfs",      "9p",
        "ceph",        "glusterfs",      "afs",   "davfs", "fuse.sshfs", "fuse.rclone",
        "fuse.davfs2", "fuse.glusterfs", "ncpfs", "coda"};
    return kNetwork.count(type) > 0;
}

// Mount points where the system keeps its own file systems; nothing a user browses.
bool isSystemMountPoint(const std::string& mp) {
    static const char* kSystem[] = {"/boot",
                                    "/efi",
                                    "/proc",
                                    "/sys",
                                    "/dev",
                                    "/snap",
                                    "/var/lib/snapd",
                                    "/var/snap",
                                    "/var/lib/docker",
                                    "/var/lib/containers"};
    for (const char* s : kSystem) {
        std::string p = s;
        if (mp == p || startsWith(mp, p + "/")) return true;
    }
    if ((mp == "/run" || startsWith(mp, "/run/")) && !startsWith(mp, "/run/media/")) return true;
    return false;
}

bool isMediaMountPoint(const std::string& mp) {
    return startsWith(mp, "/media/") || startsWith(mp, "/run/media/") || startsWith(mp, "/mnt/");
}

bool hasOption(const std::string& options, const std::string& option) {
    std::stringstream in(options);
    std::string o;
    while (std::getline(in, o, ','))
        if (o == option) return true;
    return false;
}

// udev's record of a block device: "E:KEY=value" lines.
std::map<std::string, std::string> udevProperties(const Layout& layout,
                                                  const std::string& majorMinor) {
    std::map<std::string, std::string> props;
    auto text = readSmallFile(layout.under("/run/udev/data/b" + majorMinor), kSmallFileCap);
    if (!text) return props;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        if (!startsWith(line, "E:")) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        props[line.substr(2, eq - 2)] = line.substr(eq + 1);
    }
    return props;
}

// udev's "_ENC" values escape bytes as \xNN.
std::string decodeUdev(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

struct BlockDevice {
    std::string name;
    bool removable = false;
};

// The block device behind major:minor, through sysfs's /dev/block links. A partition's
// removable flag is its disk's; a disk that hangs off a USB bus counts as removable too,
// since USB disks usually report a fixed medium.
std::optional<BlockDevice> blockDevice(const Layout& layout, const std::string& majorMinor) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path link = layout.sysRoot() + "/dev/block/" + majorMinor;
    fs::path dev = fs::canonical(link, ec);
    if (ec) return std::nullopt;
    BlockDevice b;
    b.name = dev.filename().string();
    fs::path disk = fs::exists(dev / "partition", ec) ? dev.parent_path() : dev;
    auto removable = readSmallFile((disk / "removable").string(), kSmallFileCap);
    b.removable = (removable && !removable->empty() && (*removable)[0] == '1') ||
                  disk.string().find("/usb") != std::string::npos;
    return b;
}

struct MountEntry {
    std::string majorMinor, root, mountPoint, options, type, source, superOptions;
};

std::vector<MountEntry> readMountTable(const Layout& layout) {
    std::vector<MountEntry> entries;
    auto text = readSmallFile(layout.procRoot() + "/self/mountinfo", 16 * 1024 * 1024);
    if (!text) return entries;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string w;
        while (fields >> w) f.push_back(w);
        auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 6 || dash == f.end() || std::distance(dash, f.end()) < 3 ||
            std::distance(f.begin(), dash) < 6)
            continue;
        MountEntry e;
        e.majorMinor = f[2];
        e.root = decodeMountField(f[3]);
        e.mountPoint = decodeMountField(f[4]);
        e.options = f[5];
        e.type = dash[1];
        e.source = decodeMountField(dash[2]);
        e.superOptions = std::distance(dash, f.end()) > 3 ? dash[3] : "";
        entries.push_back(std::move(e));
    }
    return entries;
}

// The file system a FUSE mount carries, from its device's own signature, for when udev keeps
// no record of the device (no udev in a container, a loop device set up by hand). Only NTFS,
// whose ntfs-3g mounts show as "fuseblk", is recognised; reading the device needs the right to.
std::string fuseBlockType(const std::string& device) {
    int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    struct stat st {};
    char sector[11] = {};
    bool ok = ::fstat(fd, &st) == 0 && (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)) &&
              ::pread(fd, sector, sizeof sector, 0) == static_cast<ssize_t>(sizeof sector);
    ::close(fd);
    return ok && std::string(sector + 3, 8) == "NTFS    " ? "ntfs" : std::string();
}

MountedVolume describe(const Layout& layout, const MountEntry& e, bool measureHidden) {
    MountedVolume v;
    const bool isRoot = e.mountPoint == "/";
    v.path = isRoot ? (layout.root().empty() ? "/" : layout.root()) : layout.under(e.mountPoint);
    v.device = e.source;
    v.majorMinor = e.majorMinor;
    v.description = e.type;
    v.type = e.type;
    v.isLocal = !isNetworkType(e.type);
    v.writable = !hasOption(e.options, "ro") && !hasOption(e.superOptions, "ro");

    if (auto block = blockDevice(layout, e.majorMinor)) {
        v.deviceName = block->name;
        v.removable = block->removable;
    }
    auto udev = udevProperties(layout, e.majorMinor);
    if (auto it = udev.find("ID_FS_TYPE"); it != udev.end() && !it->second.empty())
        v.type = it->second;
    else if (e.type == "fuseblk" && startsWith(e.source, "/dev/"))
        if (auto t = fuseBlockType(layout.under(e.source)); !t.empty()) v.type = t;
    if (auto it = udev.find("ID_FS_UUID"); it != udev.end()) v.uuid = it->second;
    if (auto it = udev.find("ID_FS_LABEL_ENC"); it != udev.end() && !it->second.empty()) {
        v.name = decodeUdev(it->second);
    } else if (auto label = udev.find("ID_FS_LABEL");
               label != udev.end() && !label->second.empty()) {
        v.name = label->second;
    }
    if (v.name.empty()) {
        auto slash = e.mountPoint.find_last_of('/');
        v.name = isRoot ? "/" : e.mountPoint.substr(slash + 1);
    }

    const bool realDevice = startsWith(e.source, "/dev/") && e.type != "squashfs";
    v.hidden = !isRoot &&
               (isSystemMountPoint(e.mountPoint) || e.root != "/" || (!realDevice && v.isLocal));
    v.unmountable = !isRoot && (v.removable || !v.isLocal || isMediaMountPoint(e.mountPoint));

    // Asking a hidden mount for its size may wake an automounter; leave those unmeasured.
    struct statvfs s {};
    if ((measureHidden || !v.hidden) && ::statvfs(v.path.c_str(), &s) == 0) {
        v.hasCapacity = true;
        v.capacity = static_cast<int64_t>(s.f_blocks) * static_cast<int64_t>(s.f_frsize);
        v.available = static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
        v.used = static_cast<int64_t>(s.f_blocks - std::min(s.f_bfree, s.f_blocks)) *
                 static_cast<int64_t>(s.f_frsize);
    }
    return v;
}

std::vector<MountedVolume> readVolumes(const Layout& layout, bool measureHidden) {
    std::vector<MountEntry> table = readMountTable(layout);
    // The last mount of a mount point is the one visible there.
    std::map<std::string, size_t> visible;
    for (size_t i = 0; i < table.size(); ++i) visible[table[i].mountPoint] = i;
    std::vector<MountedVolume> volumes;
    std::set<std::string> seen;
    for (const auto& e : table) {
        if (!seen.insert(e.mountPoint).second) continue;
        const MountEntry& shown = table[visible[e.mountPoint]];
        MountedVolume v = describe(layout, shown, measureHidden);
        if (shown.mountPoint == "/")
            volumes.insert(volumes.begin(), std::move(v));
        else
            volumes.push_back(std::move(v));
    }
    return volumes;
}

}  // namespace

std::string decodeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

void setVolumeProvider(VolumeProvider provider) {
    std::lock_guard lock(providerMutex());
    providerSlot() = std::move(provider);
}

std::vector<MountedVolume> mountedVolumes(const Layout& layout, int options) {
    VolumeProvider provider;
    {
        std::lock_guard lock(providerMutex());
        provider = providerSlot();
    }
    std::vector<MountedVolume> volumes =
        provider ? provider(layout) : readVolumes(layout, !(options & SkipHiddenVolumes));
    if (options & SkipHiddenVolumes)
        volumes.erase(std::remove_if(volumes.begin(), volumes.end(),
                                     [](const MountedVolume& v) { return v.hidden; }),
                      volumes.end());
    return volumes;
}

}  // namespace clarimond::platform
