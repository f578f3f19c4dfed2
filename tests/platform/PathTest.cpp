#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/core/Path.h"

namespace clarimond::platform {

TEST(Path, TrailingSlashesGoButTheRootStays) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"/", "/"}, {"//", "/"}, {"/a/", "/a"}, {"/a//", "/a"}, {"a/b", "a/b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(withoutTrailingSlashes(in), out) << in;
}

TEST(Path, ACommandLinePathIsAbsoluteAndNormal) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    std::string here = cwd;
    const std::pair<std::string, std::string> cases[] = {
        {"/a/./b/../c/", "/a/c"},
        {"/", "/"},
        {"x", here == "/" ? "/x" : here + "/x"},
        {"./x/y/..", here == "/" ? "/x" : here + "/x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(commandLinePath(in), out) << in;
}

}  // namespace clarimond::platform
