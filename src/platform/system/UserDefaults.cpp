/*
 * Keeps typed preference values in one property-list dictionary held in memory and mirrors it to a
 * binary plist file. standard() hands out one shared instance per file path for the process. Each
 * set or remove changes the dictionary under the mutex and saves while still holding it. reload
 * replaces the dictionary with what is on disk.
 */
#include "platform/system/UserDefaults.h"

#include <map>
#include <memory>

#include "platform/fs/FileIO.h"
#include "platform/system/Bundle.h"
#include "platform/system/Layout.h"

namespace clarimond::platform {

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) { reload(); }

// Example: bundle identifier com.x on Linux gives <preferences>/clarimond/com.x.plist; an empty
// identifier becomes "clarimond". Instances are never destroyed, so the returned reference stays
// valid.
UserDefaults& UserDefaults::standard() {
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<UserDefaults>> byPath;
    std::string id = Bundle::main().bundleIdentifier();
    if (id.empty()) id = "clarimond";
    const Layout& layout = Layout::current();
    std::string dir = layout.preferences();
    if (layout.kind() == LayoutKind::linux) dir += "/clarimond";
    std::string path = dir + "/" + id + ".plist";
    std::lock_guard lock(m);
    auto& slot = byPath[path];
    if (!slot) slot = std::make_unique<UserDefaults>(path);
    return *slot;
}

void UserDefaults::reload() {
    std::lock_guard lock(mutex_);
    auto v = PlistValue::readFile(path_);
    // A missing, unreadable or non-dictionary file yields an empty dictionary rather than an
    // error.
    values_ = v && v->isDict() ? *v : PlistValue::dict();
}

std::optional<PlistValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers never hold a reference into values_ after the lock is released.
    if (const PlistValue* v = values_.get(key)) return *v;
    return std::nullopt;
}
std::optional<int64_t> UserDefaults::integer(const std::string& key) const {
    auto v = object(key);
    // Each typed getter gives nullopt both for a missing key and for a value of another type.
    return v ? v->asInteger() : std::nullopt;
}
std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    auto v = object(key);
    return v ? v->asBool() : std::nullopt;
}
std::optional<double> UserDefaults::real(const std::string& key) const {
    auto v = object(key);
    return v ? v->asReal() : std::nullopt;
}
std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto v = object(key);
    return v ? v->asString() : std::nullopt;
}

std::string UserDefaults::set(const std::string& key, PlistValue value) {
    std::lock_guard lock(mutex_);
    values_.set(key, std::move(value));
    // Saving happens inside the lock, so concurrent sets write the file one at a time.
    return save();
}

std::string UserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.remove(key);
    return save();
}

std::string UserDefaults::save() {
    auto slash = path_.rfind('/');
    // The folder is created with mode 0700 only when the path has one; its failure is not
    // reported, and the write's message is returned instead.
    if (slash != std::string::npos && slash > 0) makeDirectories(path_.substr(0, slash), 0700);
    return values_.writeFile(path_, /*binary=*/true);
}

}  // namespace clarimond::platform
