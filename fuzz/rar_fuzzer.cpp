// Fuzzes the RAR reading path with hostile archives: the block header parser, the archive
// scanner, the stream that removes encryption, the listing through libarchive, and the
// extraction of archives with link entries.
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/formats/rar/RarFormat.h"
#include "platform/formats/rar/RarPlainStream.h"
#include "platform/formats/rar/URKArchive.h"

using namespace clarimond::platform;

namespace {

// Extracts into a fresh folder and aborts when anything it made leads outside it.
void extractAndCheck(URKArchive& archive) {
    static const std::string box = [] {
        char pattern[] = "/tmp/rar-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    const std::string dest = box + "/out";
    URKError error;
    if (archive.extractFilesTo(dest, false, {}, &error)) {
        char real[PATH_MAX];
        const std::string inside = box + "/out/";
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dest, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink()) continue;
            if (realpath(it->path().c_str(), real) && std::string(real).rfind(inside, 0) != 0 &&
                std::string(real) + "/" != inside)
                abort();  // a link the extractor made leads outside the destination
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dest, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The header parser alone, on the input read as one header.
    bool damaged = false;
    (void)rar::rar5HeaderLength(bytes, &damaged);
    (void)rar::parseRar5Header(bytes);

    int fd = memfd_create("rar-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    size_t off = 0;
    while (off < size) {
        ssize_t n = write(fd, data + off, size - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }

    // The scanner and the plain stream, drained. No password: key derivation is slow on
    // purpose and would drown the search; the parsers around it are what is fuzzed.
    URKError error;
    if (auto facts = rar::scanArchive(fd, &error)) {
        rar::KeyCache keys("");
        auto stream = rar::makePlainStream(fd, *facts, keys);
        const void* chunk = nullptr;
        size_t chunkSize = 0;
        for (int i = 0; i < 4096 && stream->next(&chunk, &chunkSize); ++i) {
        }
    }

    // The whole listing through libarchive, and for a small archive with links the extraction
    // itself: link entries are where the extractor's own judgement runs. Whatever it makes
    // must stay inside: every link it leaves resolves beneath the destination or nowhere.
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (auto archive = URKArchive::initWithPath(path, &error)) {
        auto list = archive->listFileInfo(&error);
        int64_t bytes = 0;
        bool links = false;
        if (list)
            for (const auto& e : *list) {
                bytes += e.uncompressedSize;
                links = links || e.isSymlink || e.isHardlink;
            }
        if (list && links && list->size() <= 64 && bytes <= (64 << 10)) extractAndCheck(*archive);
    }
    close(fd);
    return 0;
}
