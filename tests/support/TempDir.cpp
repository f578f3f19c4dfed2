/*
 * Implements the per-test temporary folder and the file helpers that fill it. Except makeDir,
 * which creates the path itself, each helper first creates the missing parent folders of the path
 * it writes.
 */
#include "support/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace clarimond::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "clarimond-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so tmpl then holds the unique folder's name.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave folders read-only; open them up so the clean-up can go through.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are skipped, so rights change only inside the tree. All errors land in ec and are
        // not reported.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

void makeDir(const std::string& path) { fs::create_directories(path); }

std::string makeFile(const std::string& path, int64_t size, char fill) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string chunk(65536, fill);
    // The file is written in 64 KiB chunks: size 100000 gives 65536 and then 34464 bytes, and size
    // 0 leaves an empty file.
    for (int64_t left = size; left > 0; left -= static_cast<int64_t>(chunk.size()))
        out.write(chunk.data(),
                  static_cast<std::streamsize>(std::min<int64_t>(left, chunk.size())));
    return path;
}

std::string writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

void makeLink(const std::string& target, const std::string& linkPath) {
    fs::create_directories(fs::path(linkPath).parent_path());
    fs::create_symlink(target, linkPath);
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow a final link, so a dangling link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace clarimond::test
