// The path text commands: simplifying, joining and the absolute-path test.
#include "commands/command_handlers.h"

#include "foundation/file_test_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using QELTest::FilesTest;
using QELTest::Take;

using PathCommands = FilesTest;

// Each ".." removes the folder before it, or is kept when a relative path has nothing left to
// remove, while at a root it simply drops ("/../a" gives "/a"). Backslashes become slashes, a
// trailing slash survives, a bare drive gains "/", and a null path reads as empty. After "raw:"
// the "." folders are kept as written, yet ".." is still resolved. A leading double backslash is
// kept as the server prefix.
TEST_F(PathCommands, Simplify) {
    struct Case {
        const char* path;
        const char* simplified;
    };
    const Case cases[] = {
        {"a/b/../c", "a/c"},
        {"a/b/..", "a"},
        {"a/..", ""},
        {"../a", "../a"},
        {"../../a", "../../a"},
        {"a/../../b", "../b"},
        {"/../a", "/a"},
        {"C:\\x\\..\\..\\y", "C:/y"},
        {"raw:C:/a/./b", "raw:C:/a/./b"},
        {"raw:/home/../etc", "raw:/etc"},
        {"\\\\server\\share\\x\\..", "\\\\server/share"},
        {"\\\\server", "\\\\server"},
        {"a/b/", "a/b/"},
        {"a/b/../", "a/"},
        {"/", "/"},
        {"C:/", "C:/"},
        {"C:", "C:/"},
        {"C:name", "C:/name"},
        {"a\\b", "a/b"},
        {"raw:", "raw:"},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Take(QEL::SIMPLIFYPATH_S_S(c.path)), c.simplified) << (c.path ? c.path : "(null)");
    }
    // None of these paths, the null one included, reports an error.
    EXPECT_TRUE(TakeErrors().empty());
}

// Two slashes in a row fail with an empty result and one error each, even at the start, where
// "//a" is not taken as a server prefix like a leading double backslash. The quoted path in the
// third message lacks the "raw:" prefix.
TEST_F(PathCommands, EmptyFolderNamesAreReported) {
    EXPECT_EQ(Take(QEL::SIMPLIFYPATH_S_S("a//b")), "");
    EXPECT_EQ(Take(QEL::SIMPLIFYPATH_S_S("//a")), "");
    EXPECT_EQ(Take(QEL::SIMPLIFYPATH_S_S("raw:C:\\\\a")), "");
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{
                                "Invalid path \"a//b\", folder names must have at least one character",
                                "Invalid path \"//a\", folder names must have at least one character",
                                "Invalid path \"C:\\\\a\", folder names must have at least one character"}));
}

// Exactly one slash ends up between the parts, and the joined text is simplified as well ("a\\b" +
// "..\\c" gives "a/c"). An empty or null part still leaves its slash, so two nulls join to "/".
TEST_F(PathCommands, Join) {
    struct Case {
        const char* first;
        const char* second;
        const char* joined;
    };
    const Case cases[] = {
        {"media/", "/x.png", "media/x.png"},
        {"media", "x.png", "media/x.png"},
        {"a\\b", "..\\c", "a/c"},
        {"", "x", "/x"},
        {"a", "", "a/"},
        {"media", "/x", "media/x"},
        {"raw:/data/", "../y", "raw:/y"},
        {nullptr, nullptr, "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Take(QEL::JOINPATHS_S_S_S(c.first, c.second)), c.joined)
            << (c.first ? c.first : "(null)") << " + " << (c.second ? c.second : "(null)");
    }
    // An empty folder name in either part makes the whole join fail with a single error.
    EXPECT_EQ(Take(QEL::JOINPATHS_S_S_S("a/", "/b//c")), "");
    EXPECT_EQ(TakeErrors().size(), 1u);
}

// A leading slash counts as absolute even after the "raw:" prefix, but "raw:" alone does not.
TEST_F(PathCommands, IsAbsolute) {
    EXPECT_EQ(QEL::ISABSOLUTEPATH_L_S("/data"), 1);
    EXPECT_EQ(QEL::ISABSOLUTEPATH_L_S("raw:/data"), 1);
    EXPECT_EQ(QEL::ISABSOLUTEPATH_L_S("data"), 0);
    EXPECT_EQ(QEL::ISABSOLUTEPATH_L_S("raw:"), 0);
    EXPECT_EQ(QEL::ISABSOLUTEPATH_L_S(""), 0);
    EXPECT_TRUE(TakeErrors().empty());
}

} // namespace
