// The hide-and-encrypt store's names: the two kinds of protection, the three file types, and
// the records the store keeps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/TickState.h"
#include "platform/core/FileURL.h"
#include "scan/Service.h"

namespace clarimond {

// Holds no state of its own: it names the kinds and types and answers questions about files.
class HideService : public Services {
  public:
    // String-valued: the raw values are the store's keys and the names the screens show.
    enum class HideKind { hide, encrypt };
    enum class HideType { file, music, video };

    static std::string rawValue(HideKind kind);  // "Hide", "Encrypt"
    static std::string rawValue(HideType type);  // "file", "music", "video"
    static std::optional<HideKind> kindFromRawValue(const std::string& text);
    static std::optional<HideType> typeFromRawValue(const std::string& text);
    // The key of a kind's label array in the store: "HideLabel" or "EncryptLabel".
    static std::string labelKey(HideKind kind);

    // The type of a file from its content-type tree: audio gives music, movie/video gives video,
    // anything else (also an unreadable file) file.
    static HideType typeOfFile(const std::string& path);
    // A file's display title: its name without the extension ("report.pdf" -> "report";
    // ".profile" keeps its name).
    static std::string titleOf(const std::string& path);
};

// One protected file.
struct HideInfo {
    int64_t finder = 0;  // position in the model's list
    HideService::HideType type = HideService::HideType::file;
    std::string title;
    platform::FileURL originalPath;  // where the file lived and is restored to
    platform::FileURL encryptPath;   // where the encrypted bytes are
    HideService::HideKind kind = HideService::HideKind::hide;
    std::string label;                      // empty when none
    TickState state = TickState::unticked;  // selection in the list
    bool showOrHide = true;
    int64_t hashValue = 0;
    int64_t finderInDB = 0;  // the record's key in the store
};
using HideInfoPtr = std::shared_ptr<HideInfo>;

// A label with its files.
struct HideLabelInfo {
    int64_t finder = 0;
    std::string label;
    std::vector<HideInfoPtr> hideInfo;
    HideService::HideKind kind = HideService::HideKind::hide;
};
using HideLabelInfoPtr = std::shared_ptr<HideLabelInfo>;

// A file type with its files.
struct HideTypeInfo {
    int64_t finder = 0;
    HideService::HideType type = HideService::HideType::file;
    std::vector<HideInfoPtr> hideInfo;
    HideService::HideKind kind = HideService::HideKind::hide;
    int64_t status = 0;
};
using HideTypeInfoPtr = std::shared_ptr<HideTypeInfo>;

}  // namespace clarimond
