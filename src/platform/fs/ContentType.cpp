#include "platform/fs/ContentType.h"

#include <gio/gio.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/fs/FileIO.h"

namespace clarimond::platform {

namespace {

std::string takeString(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

std::string toMime(const std::string& contentType) {
    return takeString(g_content_type_get_mime_type(contentType.c_str()));
}

std::string extensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Candidate supertypes; GIO answers is-a for each.
const char* const kSupertypes[] = {
    "text/plain",
    "application/xml",
    "application/zip",
    "application/x-executable",
    "application/x-sharedlib",
    "application/octet-stream",
    "inode/directory",
};

}  // namespace

std::string contentTypeOf(const std::string& path) {
    unsigned char head[4096];
    gsize n = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    gboolean uncertain = FALSE;
    std::string ct =
        takeString(g_content_type_guess(path.c_str(), n ? head : nullptr, n, &uncertain));
    return toMime(ct);
}

std::string contentTypeOfName(const std::string& name) {
    static std::mutex m;
    static std::unordered_map<std::string, std::string> byExtension;
    std::string ext = extensionOf(name);
    std::lock_guard lock(m);
    if (auto it = byExtension.find(ext); it != byExtension.end()) return it->second;
    gboolean uncertain = FALSE;
    std::string probe = ext.empty() ? name : "x." + ext;
    std::string mime =
        toMime(takeString(g_content_type_guess(probe.c_str(), nullptr, 0, &uncertain)));
    byExtension.emplace(ext, mime);
    return mime;
}

std::vector<std::string> contentTypeAncestors(const std::string& mimeType) {
    std::vector<std::string> out;
    if (mimeType.empty()) return out;
    out.push_back(mimeType);
    if (auto slash = mimeType.find('/'); slash != std::string::npos) {
        std::string media = mimeType.substr(0, slash) + "/*";
        if (media != mimeType) out.push_back(media);
    }
    for (const char* super : kSupertypes) {
        if (mimeType != super && g_content_type_is_mime_type(mimeType.c_str(), super))
            out.emplace_back(super);
    }
    return out;
}

std::vector<std::string> contentTypeTree(const std::string& path) {
    return contentTypeAncestors(contentTypeOf(path));
}

std::string contentTypeDescription(const std::string& mimeType) {
    static std::mutex m;
    static std::unordered_map<std::string, std::string> cache;
    std::lock_guard lock(m);
    if (auto it = cache.find(mimeType); it != cache.end()) return it->second;
    std::string ct = takeString(g_content_type_from_mime_type(mimeType.c_str()));
    std::string d = ct.empty() ? "" : takeString(g_content_type_get_description(ct.c_str()));
    cache.emplace(mimeType, d);
    return d;
}

std::string contentTypeIconName(const std::string& mimeType) {
    std::string ct = takeString(g_content_type_from_mime_type(mimeType.c_str()));
    return ct.empty() ? "" : takeString(g_content_type_get_generic_icon_name(ct.c_str()));
}

}  // namespace clarimond::platform
