/*
 * Implements the two shared file-tool use cases: totalling what a shred will overwrite, and
 * opening a hide model of one kind.
 */
#include "app/FileTools.h"

#include "filetools/ShredService.h"
#include "platform/fs/FileSystem.h"

namespace clarimond::app {

ShredMeasure measureShred(const std::string& path) {
    ShredMeasure m;
    auto values = platform::resourceValues(path);
    if (!values) return m;
    auto folders =
        ShredController::foldersFor(platform::FileURL::fromPath(path, values->isDirectory));
    for (const auto& [file, _] : folders) {
        auto v = platform::resourceValues(file);
        // A file that cannot be read is still listed, but adds 0 bytes.
        int64_t size = v ? v->fileSize : 0;
        m.files.emplace_back(file, size);
        m.bytes += size;
    }
    return m;
}

OpenedHideModel openHideModel(HideService::HideKind kind,
                              std::function<void(const std::string&)> log) {
    OpenedHideModel out;
    auto m = std::make_unique<HideModel>(kind, HidePasscode::current(), HideLocations::standard());
    m->log = std::move(log);
    // Each step runs only if the one before succeeded; the model is handed out only when both did,
    // otherwise only the error returns.
    out.error = m->create();
    if (!out.error) out.error = m->load();
    if (!out.error) out.model = std::move(m);
    return out;
}

}  // namespace clarimond::app
