// The catalog the junk benchmarks scan: one feature with one category, the bench user's
// Library/Caches.
#pragma once

#include <vector>

#include "model/Modules.h"
#include "platform/formats/Plist.h"
#include "platform/system/Layout.h"

namespace clarimond::bench {

inline std::vector<ModuleInfoPtr> catalog(const platform::Layout& layout) {
    using platform::PlistValue;
    PlistValue loc = PlistValue::dict();
    loc.set("url", "file://~/Library/Caches/");
    loc.set("type", "Folder");
    loc.set("status", 1);
    PlistValue cat = PlistValue::dict();
    cat.set("finder", 0);
    cat.set("status", 1);
    cat.set("title", "Caches");
    cat.set("image", "i");
    cat.set("description", "");
    cat.set("type", "Clean");
    cat.set("urls", PlistValue(PlistValue::Array{loc}));
    PlistValue f = PlistValue::dict();
    f.set("finder", 0);
    f.set("status", 1);
    f.set("image", "i");
    f.set("title", "System Junk");
    f.set("description", "");
    f.set("category", PlistValue(PlistValue::Array{cat}));
    PlistValue m = PlistValue::dict();
    m.set("finder", 1);
    m.set("type", "Cleaner");
    m.set("title", "Cleaner");
    m.set("image", "i");
    m.set("description", "");
    m.set("version", "pro");
    m.set("module", PlistValue(PlistValue::Array{f}));
    PlistValue c = PlistValue::dict();
    c.set("Cleaner", m);
    return Modules::parse(c, "bench", layout).modules;
}

}  // namespace clarimond::bench
