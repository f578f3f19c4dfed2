// The file tools' use cases that both front ends run: what a shred will overwrite, and opening
// the hide store. Kept here so the window and the command line count and open alike.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filetools/HideModel.h"
#include "filetools/HideService.h"

namespace clarimond::app {

// What the shredder overwrites for one chosen item: the item itself when it is a regular file,
// for a folder every regular file beneath it (hidden ones included, links not followed).
struct ShredMeasure {
    std::vector<std::pair<std::string, int64_t>> files;  // path and size, in path order
    int64_t bytes = 0;                                   // the sizes added up
    int64_t count() const { return static_cast<int64_t>(files.size()); }
};

// Walks a folder: call it off the interface thread. Nothing when the item cannot be read.
ShredMeasure measureShred(const std::string& path);

// The hide store's model of one kind, made and loaded with the current passcode.
struct OpenedHideModel {
    std::unique_ptr<HideModel> model;  // null when it did not open
    platform::Error error;             // why not; its message is a string-table key
};

// log receives the model's log lines, from the opening on.
OpenedHideModel openHideModel(HideService::HideKind kind,
                              std::function<void(const std::string&)> log = {});

}  // namespace clarimond::app
