#include "support/content_server.hpp"

#include <filesystem>
#include <stdexcept>

#include "support/process.hpp"

namespace zorvik::test {

namespace fs = std::filesystem;

ContentServer::ContentServer() : nginx_((fs::create_directories(dir_ / "tree"), dir_ / "tree")) {}

std::string ContentServer::host() const { return "127.0.0.1:" + std::to_string(nginx_.httpsPort()); }

std::string ContentServer::url(const std::string& path) const { return "https://" + host() + "/" + path; }

namespace {

// The fingerprint of the one secret key in the key's GnuPG home.
std::string fingerprint(const OpenPgpKey& key) {
    const ProcessResult listed =
        runProcess({"gpg", "--homedir", key.dir + "/home", "--batch", "--with-colons", "--list-secret-keys"});
    const size_t line = listed.out.find("\nfpr:");
    if (listed.status != 0 || line == std::string::npos) throw std::runtime_error("no secret key in " + key.dir);
    const size_t start = listed.out.find_first_not_of(':', line + 5);
    return listed.out.substr(start, listed.out.find(':', start) - start);
}

}  // namespace

void ContentServer::publish(const std::string& manifest, const std::map<std::string, std::string>& files,
                            const OpenPgpKey& key) {
    const std::string release = dir_ / "release";
    removeTree(release);
    fs::create_directories(release);
    for (const auto& [path, content] : files) {
        fs::create_directories(fs::path(release + "/" + path).parent_path());
        writeFile(release + "/" + path, content);
    }
    writeFile(release + "/manifest.yml", manifest);
    const ProcessResult signed_ =
        runProcess({sourcePath("tools/zorvik-publish"), "sign", release, tree(), fingerprint(key), key.dir + "/home"});
    // The agent gpg started for the signing must not outlive the test.
    runProcess({"gpgconf", "--homedir", key.dir + "/home", "--kill", "gpg-agent"});
    if (signed_.status != 0) throw std::runtime_error("zorvik-publish sign failed: " + signed_.err);
}

}  // namespace zorvik::test
