/*
 * Checks how the install directory and the Documents folder are found from HOME, how the link
 * between them is made, and how the existence helpers answer. Tests on the Locations fixture work
 * in a temporary directory that HOME points to, so the paths they expect are built from dir. The
 * last test sets an empty HOME and expects the lookups to fail.
 */
#include "platform/env.hpp"
#include "base/file_system.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

class Locations : public ::testing::Test {
protected:
    std::string linkPath() const { return dir / "Documents/Zorvik Client"; }

    // Must be declared before home, whose initializer reads dir.path().
    test::TempDir dir;
    test::ScopedEnv home{"HOME", dir.path()};
};

TEST_F(Locations, CreatesGameAndInstallDirectoriesOnce) {
    const std::string want = dir / ".minecraft/zorvik";
    EXPECT_EQ(InstallDir(), want);
    EXPECT_TRUE(checkDirExists(dir / ".minecraft"));
    EXPECT_TRUE(checkDirExists(want));
    EXPECT_EQ(InstallDir(), want);  // a second call finds both present
}

TEST_F(Locations, HomeWithTrailingSlashGivesTheSamePaths) {
    setenv("HOME", (dir.path() + "/").c_str(), 1);
    EXPECT_EQ(InstallDir(), dir / ".minecraft/zorvik");
}

TEST_F(Locations, RelativeHomeIsTakenFromTheWorkingDirectory) {
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    fs::create_directory(dir / "home");
    setenv("HOME", "home", 1);
    // Compares with current_path() rather than dir, because the working directory is reported with
    // symbolic links resolved.
    EXPECT_EQ(InstallDir(), fs::current_path().string() + "/home/.minecraft/zorvik");
}

TEST_F(Locations, CreatesTheDocumentsLinkToTheInstallDirectory) {
    fs::create_directory(dir / "Documents");
    ASSERT_TRUE(InstallCreateLink("/install/dir").has_value());
    EXPECT_EQ(fs::read_symlink(linkPath()), "/install/dir");
}

TEST_F(Locations, DocumentsMissingIsAFailureNotAnAbort) {
    const auto linked = InstallCreateLink("/install/dir");
    ASSERT_FALSE(linked.has_value());
    EXPECT_EQ(linked.error().text, "unable to determine documents directory");
    // A local failure must not be classed as a network one.
    EXPECT_FALSE(linked.error().isNetwork());
}

TEST_F(Locations, DocumentsMayBeALinkToADirectory) {
    fs::create_directory(dir / "real-docs");
    fs::create_directory_symlink(dir / "real-docs", dir / "Documents");
    // The path of the link itself is returned, not the directory it leads to.
    EXPECT_EQ(DocumentsDir().value(), dir / "Documents");
}

TEST_F(Locations, XdgDocumentsDirectoryComesFirstWhenItExists) {
    fs::create_directories(dir / ".config");
    fs::create_directories(dir / "Documents");
    // The $HOME inside the quoted value has to be expanded by the lookup.
    test::writeFile(dir / ".config/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(DocumentsDir().value(), dir / "Documents");  // named but missing: the fallback
    fs::create_directories(dir / "Dokumente");
    EXPECT_EQ(DocumentsDir().value(), dir / "Dokumente");
}

TEST_F(Locations, AnExistingLinkEntryIsLeftAlone) {
    fs::create_directory(dir / "Documents");
    fs::create_directory(dir / "elsewhere");
    // An entry that already leads to a directory counts as success, even though its target is not
    // the requested one.
    fs::create_directory_symlink(dir / "elsewhere", linkPath());
    EXPECT_TRUE(InstallCreateLink("/install/dir").has_value());
    EXPECT_EQ(fs::read_symlink(linkPath()), dir / "elsewhere");
}

TEST_F(Locations, ADanglingLinkEntryFailsAndStays) {
    fs::create_directory(dir / "Documents");
    // The link's target is missing, but its name is taken, so creating the link fails and the old
    // entry must survive.
    fs::create_symlink(dir / "gone", linkPath());
    const auto linked = InstallCreateLink("/install/dir");
    ASSERT_FALSE(linked.has_value());
    EXPECT_EQ(linked.error().text, "symlink /install/dir " + linkPath() + ": file exists");
    EXPECT_EQ(fs::read_symlink(linkPath()), dir / "gone");
}

TEST_F(Locations, ExistenceTests) {
    test::writeFile(dir / "file", "x");
    fs::create_symlink(dir / "gone", dir / "dangling");
    EXPECT_TRUE(checkFileExists(dir / "file"));
    EXPECT_FALSE(checkDirExists(dir / "file"));
    EXPECT_TRUE(checkDirExists(dir.path()));
    EXPECT_FALSE(checkFileExists(dir / "missing"));
    // The check follows links, so a link without a target counts as missing.
    EXPECT_FALSE(checkFileExists(dir / "dangling"));
    // A status that fails for another reason than absence counts as existing.
    EXPECT_TRUE(checkFileExists(dir / "file/below"));
    // The result is the base directory, not the name that matched: here only "." is a directory.
    // With no match it is empty.
    EXPECT_EQ(checkDirs(dir.path(), {"missing", "file", "."}), dir.path());
    EXPECT_EQ(checkDirs(dir.path(), {"missing"}), "");
}

TEST(Home, UnsetOrEmptyIsAFailure) {
    const test::ScopedEnv home{"HOME", ""};
    EXPECT_EQ(homeDir().error().text, "$HOME is not defined");
    // The documents lookup passes the same error on.
    EXPECT_EQ(findDocumentsDir().error().text, "$HOME is not defined");
}

}  // namespace
}  // namespace zorvik
