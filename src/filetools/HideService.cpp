/*
 * Translates hide kinds and file types to and from the strings kept in the store, derives the
 * label-array key, and classifies and titles files by their path.
 */
#include "filetools/HideService.h"

#include "platform/core/FileURL.h"
#include "platform/fs/ContentType.h"

namespace clarimond {

std::string HideService::rawValue(HideKind kind) {
    return kind == HideKind::hide ? "Hide" : "Encrypt";
}

std::string HideService::rawValue(HideType type) {
    switch (type) {
        case HideType::music:
            return "music";
        case HideType::video:
            return "video";
        case HideType::file:
            break;
    }
    return "file";
}

std::optional<HideService::HideKind> HideService::kindFromRawValue(const std::string& text) {
    if (text == "Hide") return HideKind::hide;
    if (text == "Encrypt") return HideKind::encrypt;
    return std::nullopt;
}

std::optional<HideService::HideType> HideService::typeFromRawValue(const std::string& text) {
    if (text == "file") return HideType::file;
    if (text == "music") return HideType::music;
    if (text == "video") return HideType::video;
    return std::nullopt;
}

// Gives "HideLabel" or "EncryptLabel", which are the store's label-array keys.
std::string HideService::labelKey(HideKind kind) { return rawValue(kind) + "Label"; }

HideService::HideType HideService::typeOfFile(const std::string& path) {
    // The first content type in the tree with an audio/ or video/ prefix decides; rfind at
    // position 0 only tests that prefix.
    for (const std::string& t : platform::contentTypeTree(path)) {
        if (t.rfind("audio/", 0) == 0) return HideType::music;
        if (t.rfind("video/", 0) == 0) return HideType::video;
    }
    return HideType::file;
}

std::string HideService::titleOf(const std::string& path) {
    std::string name = platform::lastPathComponent(path);
    auto dot = name.rfind('.');
    // Only the last extension is dropped, so "report.tar.gz" gives "report.tar"; a name whose only
    // dot leads, such as ".profile", stays whole.
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

}  // namespace clarimond
