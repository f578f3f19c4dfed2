// The keys a scan's feature, its categories and their records carry in --json, written once:
// the document writer (recordJson, categoriesJson, featureJson) and the streamed one
// (writeFeatureJson) both take them from here, so that the two cannot drift apart. Each calls
// field(key, value) with a bool, an int64_t or a std::string; the nested list (a feature's
// "categories", a category's "details", a record's "children") each writer adds itself.
#pragma once

#include <cstdint>
#include <string>

#include "Cli.h"
#include "model/ResultTree.h"

namespace clarimond::cli {

inline constexpr const char* kFeatureList = "categories";
inline constexpr const char* kCategoryList = "details";
inline constexpr const char* kRecordList = "children";

template <class Field>
void featureFields(const FeatureInfo& f, int64_t total, bool stopped, Field&& field) {
    field("finder", f.finder);
    field("title", f.title);
    field("total", total);
    field("stopped", stopped);
}

template <class Field>
void categoryFields(const CategoryInfo& c, Field&& field) {
    field("finder", c.finder);
    field("title", c.title);
    field("type", kindName(c.type));
    field("size", c.size);
    field("state", tickNumber(c.state));
    field("stateName", stateName(c.state));
}

template <class Field>
void recordFields(const DetailInfo& d, Field&& field) {
    field("findex", d.findex);
    field("title", d.title);
    field("path", d.url.path());
    field("size", d.size);
    field("kind", kindName(d.kind));
    field("state", tickNumber(d.state));
    field("stateName", stateName(d.state));
    field("canModify", d.canModify);
    field("date", isoDate(d.date));
}

// A record's identifiers, where it has them (the tools that print them add these).
template <class Field>
void recordIdFields(const DetailInfo& d, Field&& field) {
    if (d.id()) field("id", *d.id());
    if (d.id2()) field("id2", *d.id2());
}

}  // namespace clarimond::cli
