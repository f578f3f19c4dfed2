/*
 * Checks three path helpers. withoutTrailingSlashes strips trailing slashes but keeps a lone root,
 * commandLinePath makes a path absolute against the working directory and resolves "." and "..",
 * and isInsideAny is true only for paths strictly below one of the given folders.
 */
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

namespace clarimond::platform {

TEST(Path, InsideAnyOfFolders) {
    const std::set<std::string> folders = {"/a/b", "/c"};
    const std::pair<const char*, bool> cases[] = {
        {"/a/b/x", true}, {"/a/b/x/y", true}, {"/c/d", true},   {"/a/b", false},
        {"/a/bx", false}, {"/a", false},      {"/cd/e", false}, {"/", false},
    };
    for (const auto& [path, inside] : cases) EXPECT_EQ(isInsideAny(path, folders), inside) << path;
    EXPECT_FALSE(isInsideAny("/a/b/x", {}));
}

}  // namespace clarimond::platform
