// Fuzzes the RAR reading path with hostile archives: the block header parser, the archive
// scanner, the stream that removes encryption, and the listing through libarchive.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/RarFormat.h"
#include "platform/RarPlainStream.h"
#include "platform/URKArchive.h"

using namespace clarimond::platform;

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

    // The whole listing through libarchive.
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (auto archive = URKArchive::initWithPath(path, &error)) (void)archive->listFileInfo(&error);
    close(fd);
    return 0;
}
