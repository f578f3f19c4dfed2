// Property-list values, read and written as XML or binary plists (libplist underneath).
// Integers are signed 64-bit here; negative values round-trip although libplist 2.2 has no
// signed integer node.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Error.h"

namespace clarimond::platform {

class PlistValue {
  public:
    enum class Type { None, Bool, Integer, Real, String, Data, Date, Array, Dict };
    using Array = std::vector<PlistValue>;
    // Dictionaries keep the order of their keys as read or inserted.
    using Dict = std::vector<std::pair<std::string, PlistValue>>;
    using Date = std::chrono::system_clock::time_point;

    PlistValue() = default;
    PlistValue(bool b) : type_(Type::Bool), int_(b) {}
    PlistValue(int v) : type_(Type::Integer), int_(v) {}
    PlistValue(long v) : type_(Type::Integer), int_(v) {}
    PlistValue(long long v) : type_(Type::Integer), int_(v) {}
    PlistValue(unsigned v) : type_(Type::Integer), int_(v) {}
    PlistValue(double d) : type_(Type::Real), real_(d) {}
    PlistValue(const char* s) : type_(Type::String), str_(s) {}
    PlistValue(std::string s) : type_(Type::String), str_(std::move(s)) {}
    PlistValue(Array a) : type_(Type::Array), array_(std::move(a)) {}
    PlistValue(Dict d) : type_(Type::Dict), dict_(std::move(d)) {}
    static PlistValue data(std::vector<uint8_t> bytes);
    static PlistValue date(Date d);
    static PlistValue dict() { return PlistValue(Dict{}); }
    static PlistValue array() { return PlistValue(Array{}); }

    Type type() const { return type_; }
    bool isNone() const { return type_ == Type::None; }
    bool isDict() const { return type_ == Type::Dict; }
    bool isArray() const { return type_ == Type::Array; }
    bool isString() const { return type_ == Type::String; }
    bool isInteger() const { return type_ == Type::Integer; }

    // Typed reads: nullopt when the value is of another type.
    std::optional<bool> asBool() const;
    std::optional<int64_t> asInteger() const;  // Real values are not converted
    std::optional<double> asReal() const;      // Integer values are converted
    std::optional<std::string> asString() const;
    std::optional<Date> asDate() const;
    const std::vector<uint8_t>* asData() const;
    const Array* asArray() const;
    const Dict* asDict() const;
    Array* asArray();
    Dict* asDict();

    // Dictionary access: nullptr when absent or when this is not a dictionary.
    const PlistValue* get(const std::string& key) const;
    PlistValue* get(const std::string& key);
    // Inserts or replaces, keeping the position of an existing key. Turns None into a dict.
    void set(const std::string& key, PlistValue value);
    bool remove(const std::string& key);
    void append(PlistValue value);  // turns None into an array

    bool operator==(const PlistValue& other) const;

    // Arrays and dictionaries nested deeper than this are refused when reading: the files we
    // read sit in users' folders, and no real property list comes near it.
    static constexpr int kMaxNesting = 512;

    // Serialisation. Parse failures give nullopt; *error (when given) then says why,
    // in words alone: callers name the file.
    static std::optional<PlistValue> parse(const std::vector<uint8_t>& bytes,
                                           Error* error = nullptr);
    static std::optional<PlistValue> parse(const std::string& bytes, Error* error = nullptr);
    // Text that XML cannot carry (control characters, bytes that are not UTF-8) is written as
    // U+FFFD, so the result is always well-formed.
    std::string toXML() const;
    std::vector<uint8_t> toBinary() const;

    // File helpers: read a whole file and parse it; write atomically (temporary file, fsync,
    // rename). writeFile returns an empty string on success, else a message.
    static std::optional<PlistValue> readFile(const std::string& path, Error* error = nullptr);
    std::string writeFile(const std::string& path, bool binary = false) const;

  private:
    Type type_ = Type::None;
    int64_t int_ = 0;
    double real_ = 0;
    std::string str_;
    std::vector<uint8_t> data_;
    Date date_{};
    Array array_;
    Dict dict_;
};

}  // namespace clarimond::platform
