// File information for the file manager screens: a base table (path, size, dates) and an
// additional table (digests and wc counts of a file, or a folder's contents and their digest).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/core/FileURL.h"
#include "platform/core/StopToken.h"
#include "scan/Service.h"

namespace clarimond {

// The system's file byte-count style: "Zero KB", "1 byte", "512 bytes", "12 KB", "1.5 MB",
// "1.23 GB" (decimal units).
std::string formatByteCount(int64_t bytes);
// Local time as "yyyy-MM-dd HH:mm:ss".
std::string formatFileDate(std::chrono::system_clock::time_point t);

class FileManagerService : public Services {
  public:
    using Info = std::map<std::string, std::string>;

    // "Path", "Size", "Created", "Last Modified". A date that cannot be read is now; a missing
    // item still gives its path.
    Info baseInfo(const platform::FileURL& url, const platform::StopToken& stop = {}) const;
    // A file: "MD5", "SHA512" and, when wc answers, "File Lines", "File Words",
    // "File Characters". A folder: "SubPath" (every entry beneath, in sorted path order so two
    // identical folders read alike) and "MD5" of the entries' digests concatenated in that
    // order. Keys whose value cannot be computed are left out.
    Info additionalInfo(const platform::FileURL& url, const platform::StopToken& stop = {}) const;
    // The numbers /usr/bin/wc prints for the file: lines, words, bytes. Empty when wc cannot be
    // run or prints text that is not UTF-8, and for anything but a regular file.
    std::vector<int64_t> count(const platform::FileURL& url) const;

    static constexpr const char* kWcPath = "/usr/bin/wc";
};

}  // namespace clarimond
