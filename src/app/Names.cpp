/*
 * Resolves what a person types to the finder of a junk feature or category. The text may be a
 * number, a dashed short name, the title in any case, or, for features, an alias. A failed match
 * gives a NotFound error listing every choice, so the message itself tells what could be typed.
 */
#include "app/Names.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace clarimond::app {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<int64_t> number(const std::string& text) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be a number (a leading '-' is accepted); "3x" and empty text give none.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// The finder of the item text names, or none with known set to the items there are.
template <class T>
std::optional<int64_t> match(const std::vector<T>& items, const std::string& text, bool withAlias,
                             std::string& known) {
    std::string want = lower(text);
    auto num = number(text);
    // Items are tried in order, and the first that matches by number, short name, title or alias
    // wins.
    for (const auto& item : items) {
        if ((num && item->finder == *num) || shortName(item->title) == want ||
            lower(item->title) == want ||
            (withAlias && !featureAlias(item->title).empty() && featureAlias(item->title) == want))
            return item->finder;
    }
    known.clear();
    // On failure known becomes e.g. "1 system-junk, 2 photo-junk", or "none" when there are no
    // items.
    for (const auto& item : items)
        known += (known.empty() ? "" : ", ") + std::to_string(item->finder) + " " +
                 shortName(item->title);
    if (known.empty()) known = "none";
    return std::nullopt;
}

}  // namespace

std::string shortName(const std::string& title) {
    std::string out;
    bool dash = false;
    // Each run of non-alphanumeric bytes becomes one dash between words and is dropped at either
    // end: "  System Junk!" gives "system-junk".
    for (unsigned char c : title) {
        if (std::isalnum(c)) {
            if (dash && !out.empty()) out += '-';
            dash = false;
            out += static_cast<char>(std::tolower(c));
        } else {
            dash = true;
        }
    }
    return out;
}

std::string featureAlias(const std::string& title) {
    static const std::pair<const char*, const char*> kAliases[] = {
        {"system-junk", "system"}, {"photo-junk", "photos"}, {"mail-attachments", "mail"},
        {"itunes-junk", "music"},  {"trash-bins", "trash"},  {"custom-folders", "custom"},
    };
    std::string name = shortName(title);
    // Looked up by short name, so "Trash Bins" gives "trash" and a title without an entry gives
    // empty text.
    for (const auto& [n, alias] : kAliases)
        if (name == n) return alias;
    return {};
}

NameMatch matchFeature(const std::vector<FeatureInfoPtr>& features, const std::string& text) {
    std::string known;
    NameMatch m;
    if (auto finder = match(features, text, true, known))
        m.finder = *finder;
    else
        m.error =
            platform::Error::because("no junk feature '" + text + "'; junk features: " + known,
                                     platform::ErrorCode::NotFound);
    return m;
}

NameMatch matchCategory(const FeatureInfo& feature, const std::string& text) {
    std::string known;
    NameMatch m;
    // Categories get no aliases: only number, short name or title match.
    if (auto finder = match(feature.categoryInfo, text, false, known))
        m.finder = *finder;
    else
        m.error = platform::Error::because(
            "no category '" + text + "' in " + feature.title + "; categories: " + known,
            platform::ErrorCode::NotFound);
    return m;
}

}  // namespace clarimond::app
