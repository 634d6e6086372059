#include "base/path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace zorvik {
namespace {

TEST(Path, CleansLexically) {
    struct Case {
        const char* input;
        const char* want;
    };
    const Case cases[] = {
        {"", "."},                            // nothing is the current directory
        {"/", "/"},                           // the root stays
        {"/h/", "/h"},                        // trailing separator goes
        {"/h//Library///x", "/h/Library/x"},  // repeated separators collapse
        {"/h/./x/.", "/h/x"},                 // "." segments go
        {"/h/a/../x", "/h/x"},                // ".." removes the segment before it
        {"/../x", "/x"},                      // ".." cannot climb above the root
        {"a/../../x", "../x"},                // a relative path keeps the ".." it cannot resolve
        {"./tool", "tool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(cleanPath(c.input), c.want);
    }
}

TEST(Path, JoinsWithOneSeparator) {
    EXPECT_EQ(joinPath({"/h/", "Library", "Application Support", "minecraft"}),
              "/h/Library/Application Support/minecraft");
    EXPECT_EQ(joinPath({"/base", "/etc/x"}), "/base/etc/x");  // an absolute part stays beneath
    EXPECT_EQ(joinPath({"/base", "a/../../x"}), "/x");
    EXPECT_EQ(joinPath({"rel", "x"}), "rel/x");
}

TEST(Path, MakesAbsoluteAgainstWorkingDirectory) {
    test::TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(absolutePath("a/./b/").value(), std::string(cwd) + "/a/b");
    EXPECT_EQ(absolutePath("/x//y").value(), "/x/y");
}

TEST(Path, DirName) {
    EXPECT_EQ(dirName("lib/a.jar"), "lib");
    EXPECT_EQ(dirName("a.jar"), ".");
    EXPECT_EQ(dirName("/a.jar"), "/");
    EXPECT_EQ(dirName("/i/pack/"), "/i/pack");
}

}  // namespace
}  // namespace zorvik
