// User defaults: typed values kept in one property-list file, written atomically on each set.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/formats/Plist.h"

namespace clarimond::platform {

class UserDefaults {
  public:
    // Values persist in the plist file at path (created on first write).
    explicit UserDefaults(std::string path);
    // The process's defaults: <layout preferences>/<bundle identifier>.plist.
    static UserDefaults& standard();

    std::optional<PlistValue> object(const std::string& key) const;
    std::optional<int64_t> integer(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<double> real(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;

    // Each set writes the file; the returned message is empty on success.
    std::string set(const std::string& key, PlistValue value);
    std::string remove(const std::string& key);
    const std::string& path() const { return path_; }
    // Re-reads the file (another process may have written it).
    void reload();

  private:
    std::string save();
    std::string path_;
    mutable std::mutex mutex_;
    PlistValue values_;
};

}  // namespace clarimond::platform
