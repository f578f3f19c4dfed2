#!/usr/bin/env python3
# Writes the bundled catalogs (resources/*Feature*.plist, *Modules*.plist). Run after editing.
import plistlib, collections
import os
RES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
def loc(url, type_="Folder", status=1): return {"status": status, "url": url, "type": type_}
def cat(finder, title, image, desc, type_, urls, status=1):
    return {"finder": finder, "status": status, "title": title, "image": image, "description": desc, "type": type_, "urls": urls}
def feat(finder, title, image, desc, cats=None, type_=None, status=1):
    d = {"finder": finder, "status": status, "image": image, "title": title, "description": desc}
    if type_: d["type"] = type_
    if cats is not None: d["category"] = cats
    return d
def module(finder, type_, title, image, desc, version, features):
    return {"finder": finder, "type": type_, "title": title, "image": image, "description": desc, "version": version, "module": features}

dup_cats = [cat(i, t, "Duplicate_" + t, d, "Clean", []) for i, (t, d) in enumerate([
    ("All", "Every group of identical items."), ("Medias", "Identical music and video files."),
    ("Picutre", "Identical pictures."), ("Document", "Identical documents."),
    ("Other", "Other identical files."), ("File", "Every group of identical files."),
    ("Folder", "Identical folders.")])]
lao_cats = [cat(0, "Larger than 100 MB", "LargeFile", "Files larger than 100 MB.", "LargeAndOldFilesLargeThan100", []),
            cat(1, "5 MB to 100 MB", "MediumFile", "Files between 5 MB and 100 MB.", "LargeAndOldFilesBetween5To100", []),
            cat(2, "Older than 1 year", "OldFile", "Files not opened for a year.", "LargeAndOldFilesOldThan1Year", []),
            cat(3, "Older than 30 days", "OldFile", "Files not opened for 30 days.", "LargeAndOldFilesOldThan30Days", [])]
trash_desc = "Trash Bin stores the items you have previously deleted, which still use your disk space."

# The places a person named in the settings; the scanner reads them, not the catalog.
custom_feature = feat(8, "Custom Folders", "CustomFolders", "Folders and files you chose to clean.", [
    cat(0, "Custom Folders", "Custom_Folder", "The contents of the folders you chose, and the files you chose.", "Clean", [])])

def status_module():
    return module(0, "Status", "Status", "Status", "Processor, memory, disk and battery at a glance.", "pro", [
        feat(0, "Memory", "Memory", "Memory in use."),
        feat(1, "Disk", "Disk", "Disk usage by kind."),
        feat(2, "Battery", "Battery", "Battery health and charge.")])

def toolkit_module(extra):
    feats = [feat(0, "Uninstaller", "Uninstaller", "Remove applications with their leftovers.", []),
             feat(1, "Privacy", "Privacy", "Wipe browser histories, cookies and downloads lists.", []),
             feat(2, "Shredder", "Shredder", "Remove files beyond recovery.", []),
             feat(3, "Hide", "Hide", "Hide or encrypt files behind a passcode.", []),
             feat(4, "Maintenance", "Maintenance", "Maintenance tasks.", [
                 cat(0, "Flush DNS Cache", "DNS", "Clears the resolver cache.", "DNS", []),
                 cat(1, "Prevent Sleep", "Sleep", "Keeps the computer awake.", "Sleep", []),
                 cat(2, "Battery", "Battery", "Battery information.", "Battery", [])], type_="Script"),
             feat(5, "Wi-Fi", "WIFI", "Wi-Fi details and speed test.", [
                 cat(0, "Speed Test", "WIFISpeed", "Measures the connection speed.", "WIFISpeed", []),
                 cat(1, "Wi-Fi Sweep", "WIFISweep", "Saved networks and passwords.", "WIFISweep", [])])] + extra
    return module(2, "ToolKit", "ToolKit", "ToolKit", "Tools for files, privacy and the network.", "pro", feats)

# macOS catalog: the real macOS clutter locations.
mac_clean = module(1, "Cleaner", "Cleaner", "Cleaner", "Finds clutter that is safe to remove.", "pro", [
    feat(0, "System Junk", "SystemJunk", "Caches, logs and unused languages.", [
        cat(0, "User Cache Files", "App_Cache", "Caches applications keep for you; they are rebuilt when needed.", "SystemCache", [
            loc("file://~/Library/Caches/"),
            loc("file:///Library/Caches/", "SystemCache")]),
        cat(1, "User Log Files", "App_Log", "Logs of your applications.", "Clean", [
            loc("file://~/Library/Logs/")]),
        cat(2, "System Log Files", "System_Log", "Logs the system keeps.", "Clean", [
            loc("file:///Library/Logs/"), loc("file:///private/var/log/")]),
        cat(3, "Crash Reports", "Crash_Report", "Reports of programs that stopped unexpectedly.", "Clean", [
            loc("file://~/Library/Logs/DiagnosticReports/"), loc("file:///Library/Logs/DiagnosticReports/")]),
        cat(4, "Xcode Junk", "Xcode", "Derived data and archives Xcode can rebuild.", "Clean", [
            loc("file://~/Library/Developer/Xcode/DerivedData/"),
            loc("file://~/Library/Developer/Xcode/iOS%20DeviceSupport/")]),
        cat(5, "Language Files", "Language", "Language files of applications for languages you do not use.", "Localization", [
            loc("file:///Applications/")])]),
    feat(1, "Photo Junk", "PhotoJunk", "Caches of your photo libraries.", [
        cat(0, "Photo Caches", "Photo_Cache", "Thumbnails and previews the photo library rebuilds.", "PhotoCache", [
            loc("file://~/Pictures/")])]),
    feat(2, "Mail Attachments", "MailAttachment", "Attachments kept by Mail.", [
        cat(0, "Mail Attachments", "Mail_Attachment", "Attachments Mail has downloaded.", "EmailAttachment", [
            loc("file://~/Library/Mail/V10/")]),
        cat(1, "Mail Downloads", "Mail_Download", "Files opened from mails.", "Clean", [
            loc("file://~/Library/Containers/com.apple.mail/Data/Library/Mail%20Downloads/")])]),
    feat(3, "Similar Images", "SimilarImage", "Pictures that look alike.", [], type_="Similar"),
    feat(4, "iTunes Junk", "iTunesJunk", "Old device backups and software updates.", [
        cat(0, "iOS Device Backups", "iOS_Backup", "Backups of your devices.", "Clean", [
            loc("file://~/Library/Application%20Support/MobileSync/Backup/")]),
        cat(1, "iOS Software Updates", "iOS_Update", "Downloaded device software updates.", "Clean", [
            loc("file://~/Library/iTunes/iPhone%20Software%20Updates/"),
            loc("file://~/Library/iTunes/iPad%20Software%20Updates/")]),
        cat(2, "Broken Downloads", "iTunes_Download", "Downloads that never finished.", "Clean", [
            loc("file://~/Music/iTunes/iTunes%20Media/Downloads/")])]),
    feat(5, "Trash Bins", "TrashBin", "The Trash folders of your disks.", [
        cat(0, "Trash", "SystemTrash", trash_desc, "Clean", [loc("file://~/.Trash/")])]),
    feat(6, "Large and Old Files", "LargeOld", "Big files and files you have not opened for long.", lao_cats),
    feat(7, "Duplicates", "Duplicate", "Files and folders that exist more than once.", dup_cats, type_="Duplicate"),
    custom_feature])

# Linux catalog: the same modules, with the clutter a Linux desktop collects.
linux_clean = module(1, "Cleaner", "Cleaner", "Cleaner", "Finds clutter that is safe to remove.", "pro", [
    feat(0, "System Junk", "SystemJunk", "Caches, thumbnails, logs and package downloads.", [
        cat(0, "User Cache Files", "App_Cache", "Caches applications keep for you; they are rebuilt when needed.", "SystemCache", [
            loc("file://~/.cache/")]),
        cat(1, "Thumbnails", "Thumbnail", "Picture previews of older desktops, rebuilt when needed.", "Clean", [
            loc("file://~/.thumbnails/")]),
        cat(2, "User Log Files", "App_Log", "Logs and session errors of your applications.", "Clean", [
            loc("file://~/.xsession-errors.old"), loc("file://~/.local/share/xorg/")]),
        cat(3, "System Log Files", "System_Log", "Rotated and compressed logs the system keeps.", "Clean", [
            loc("file:///var/log/installer/")]),
        cat(4, "Crash Reports", "Crash_Report", "Reports of programs that stopped unexpectedly.", "Clean", [
            loc("file:///var/crash/"), loc("file:///var/lib/systemd/coredump/")]),
        cat(5, "Package Caches", "Package_Cache", "Downloaded packages that are already installed.", "Clean", [
            loc("file:///var/cache/apt/archives/"), loc("file://~/.npm/_cacache/"),
            loc("file://~/.cargo/registry/cache/")])]),
    feat(3, "Similar Images", "SimilarImage", "Pictures that look alike.", [], type_="Similar"),
    feat(5, "Trash Bins", "TrashBin", "The Trash folders of your disks.", [
        cat(0, "Trash", "SystemTrash", trash_desc, "Clean", [loc("file://~/.local/share/Trash/files/")])]),
    feat(6, "Large and Old Files", "LargeOld", "Big files and files you have not opened for long.", lao_cats),
    feat(7, "Duplicates", "Duplicate", "Files and folders that exist more than once.", dup_cats, type_="Duplicate"),
    custom_feature])

def write(path, modules):
    d = collections.OrderedDict()
    for m in modules: d[m["title"]] = m
    with open(path, "wb") as f: plistlib.dump(d, f, sort_keys=False)
write(RES + "/ClarimondFeature.plist", [status_module(), mac_clean, toolkit_module([])])
write(RES + "/ClarimondFeature-linux.plist", [status_module(), linux_clean, toolkit_module([])])

def old(path, home_cache, logs, trash):
    mods = [
        {"title": "Cleaner", "image": "Cleaner", "tab": "clean", "description": "Finds clutter.",
         "features": [{"image": "SystemJunk", "description": "Caches and logs."}],
         "categories": [
             {"title": "Caches", "image": "App_Cache", "description": "Application caches.", "state": 1, "urls": [home_cache]},
             {"title": "Logs", "image": "App_Log", "description": "Application logs.", "state": 1, "urls": [{"url": logs, "type": "Folder", "checked": 1}]},
             {"title": "Trash", "image": "SystemTrash", "description": trash_desc, "state": 1, "url": trash}]},
        {"title": "ToolKit", "image": "ToolKit", "tab": "tools", "description": "Tools.",
         "features": [{"image": "Shredder", "description": "Remove files beyond recovery."}]}]
    with open(path, "wb") as f: plistlib.dump(mods, f, sort_keys=False)
old(RES + "/ClarimondModules.plist", "file://~/Library/Caches/", "file://~/Library/Logs/", "file://~/.Trash/")
old(RES + "/ClarimondModules-linux.plist", "file://~/.cache/", "file://~/.local/state/", "file://~/.local/share/Trash/files/")
