#pragma once

#include <optional>
#include <string>

namespace zorvik::test {

// A fresh directory for one test, removed with everything in it at the end. The working
// directory is restored too, so a test may change it freely.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::string savedCwd_;
};

// Makes a fresh folder "zorvik-NAME-XXXXXX" under $TMPDIR (or /tmp) and returns its path; the
// caller removes it. Throws on failure.
std::string makeTempDir(const std::string& name);

// Small file helpers for fixtures.
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
// The file's content; none when it cannot be opened, as while a run under watch has removed it.
std::optional<std::string> fileContent(const std::string& path);
// Removes a tree, following no links.
void removeTree(const std::string& path);

}  // namespace zorvik::test
