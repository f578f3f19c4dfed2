/*
 * Checks how errors are built and reported: errno values mapping to portable codes, messages
 * formed from path and reason, a service's own failure text, and walk failures turned into
 * Problems. An Error converts to true only when it holds a failure, and its message is empty when
 * there is none.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/core/Error.h"
#include "platform/core/Problem.h"

using namespace clarimond::platform;

TEST(Error, ErrnoMapsToPortableCodes) {
    struct Case {
        int err;
        ErrorCode code;
    } cases[] = {
        {0, ErrorCode::None},
        {ENOENT, ErrorCode::NotFound},
        {EACCES, ErrorCode::PermissionDenied},
        {EPERM, ErrorCode::PermissionDenied},
        {ELOOP, ErrorCode::Loop},
        {EMFILE, ErrorCode::TooManyFiles},
        {ENFILE, ErrorCode::TooManyFiles},
        {ENOTDIR, ErrorCode::NotADirectory},
        {EBUSY, ErrorCode::Busy},
        {EROFS, ErrorCode::Busy},
        {EIO, ErrorCode::Other},
    };
    // EPERM and EACCES share one code, as do EMFILE and ENFILE. EROFS is reported as Busy, and
    // errno 0 is no error.
    for (const auto& c : cases) {
        Error e = Error::fromErrno(c.err, "/x/y");
        EXPECT_EQ(e.code, c.code) << c.err;
        EXPECT_EQ(e.sysErrno, c.err);
        EXPECT_EQ(static_cast<bool>(e), c.err != 0);
    }
}

TEST(Error, MessageNamesPathAndReason) {
    EXPECT_EQ(Error{}.message(), "");
    EXPECT_EQ(Error::fromErrno(0, "/a").message(), "");
    // With a path the message is "path: reason"; without one it is the reason alone.
    // Error::other's reason is "failed".
    EXPECT_EQ(Error::fromErrno(ENOENT, "/a/b").message(), "/a/b: No such file or directory");
    EXPECT_EQ(Error::fromErrno(EACCES).message(), "Permission denied");
    EXPECT_EQ(Error::other("/c").message(), "/c: failed");
}

TEST(Error, AServicesOwnWordsAreItsMessageAndStillAFailure) {
    struct Case {
        Error error;
        ErrorCode code;
        const char* message;
    } cases[] = {
        {Error::because("Create WIFI plist Fail"), ErrorCode::Other, "Create WIFI plist Fail"},
        {Error::because("Update Error", ErrorCode::NotFound), ErrorCode::NotFound, "Update Error"},
        {Error::because("held", ErrorCode::Busy, "/s"), ErrorCode::Busy, "/s: held"},
        // No reason and no code are still a failure, never a silent success.
        {Error::because("", ErrorCode::None), ErrorCode::Other, "failed"},
    };
    // because() takes the reason as the message, prefixed by the path if one is given, and
    // defaults the code to Other.
    for (const auto& c : cases) {
        EXPECT_FALSE(c.error.ok()) << c.message;
        EXPECT_EQ(c.error.code, c.code) << c.message;
        EXPECT_EQ(c.error.message(), c.message);
    }
}

TEST(Problem, WalkFailuresReadAsTheErrorsDidAndAGoneItemIsNone) {
    const std::vector<Error> errors = {
        Error::fromErrno(EACCES, "/a/b: c"),
        Error::fromErrno(ENOENT, "/gone"),
        Error::other("/c"),
        Error::fromErrno(EIO),
        Error{},
    };
    std::vector<Problem> problems;
    // The NotFound error and the empty one produce no Problem, so five errors give three, in
    // order. A colon inside a path stays in the path rather than splitting it.
    appendProblems(problems, errors);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0], (Problem{"/a/b: c", "Permission denied"}));
    EXPECT_EQ(problems[1], (Problem{"/c", "failed"}));
    EXPECT_EQ(problems[2], (Problem{"", "Input/output error"}));
    EXPECT_EQ(problems[0].message(), errors[0].message());
    EXPECT_EQ(problems[2].message(), errors[3].message());
}
