// A temporary folder for one test, removed with everything beneath when the test ends, and
// small helpers that make real files in it.
#pragma once

#include <cstdint>
#include <string>

namespace clarimond::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  private:
    std::string path_;
};

// Writes a file of exactly size bytes (parents created). Returns the path.
std::string makeFile(const std::string& path, int64_t size, char fill = 'x');
std::string writeText(const std::string& path, const std::string& text);
void makeDir(const std::string& path);
void makeLink(const std::string& target, const std::string& linkPath);
bool exists(const std::string& path);  // the link itself counts

}  // namespace clarimond::test
