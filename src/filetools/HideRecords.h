// How front ends name hide-store records and kinds: a record is its kind's letter and its key
// in the store ("h0", "e3"); kinds are "hide" and "encrypt".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "filetools/HideService.h"

namespace clarimond::hide {

using Kind = HideService::HideKind;

std::optional<Kind> kindFromName(const std::string& text);
const char* kindName(Kind k);
std::string recordID(Kind k, int64_t finderInDB);
// The kind and key of an ID (letters in either case); nullopt for anything else.
std::optional<std::pair<Kind, int64_t>> parseRecordID(const std::string& id);

}  // namespace clarimond::hide
