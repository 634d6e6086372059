/*
 * Gives tests a scratch folder and small file helpers. TempDir remembers the working directory
 * when it is made and goes back to it before removing its folder; writeFile and readFile throw on
 * failure, while removeTree ignores errors.
 */
#include "support/temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zorvik::test {

TempDir::TempDir() : path_(makeTempDir("test")), savedCwd_(std::filesystem::current_path()) {
    // Permission bits in tests assume the usual mask.
    umask(022);
}

TempDir::~TempDir() {
    // The test may have made the doomed folder its working directory, so leave it first. If that
    // fails, later tests would run in the wrong place.
    if (chdir(savedCwd_.c_str()) != 0) std::abort();
    removeTree(path_);
}

std::string makeTempDir(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorvik-" + name + "-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::optional<std::string> content = fileContent(path);
    if (!content) throw std::runtime_error("cannot read " + path);
    return std::move(*content);
}

std::optional<std::string> fileContent(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    // Tests may leave folders without permissions behind.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The rights are added before the iterator steps into the folder on its next increment.
        // Links are left out because permissions() would change their target.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path, ignored);
}

}  // namespace zorvik::test
