/*
 * Builds a release folder from a manifest and files, then lets the publishing tool sign it into
 * the tree that nginx is already serving.
 */
#include "support/content_server.hpp"

#include <filesystem>
#include <stdexcept>

#include "support/process.hpp"

namespace zorvik::test {

namespace fs = std::filesystem;

// The comma expression creates the tree before nginx starts on it; host_ comes last because it
// needs the port.
ContentServer::ContentServer()
    : nginx_((fs::create_directories(dir_ / "tree"), dir_ / "tree")),
      host_("127.0.0.1:" + std::to_string(nginx_.httpsPort())) {}

std::string ContentServer::url(const std::string& path) const { return "https://" + host() + "/" + path; }

void ContentServer::publish(const std::string& manifest, const std::map<std::string, std::string>& files,
                            const OpenPgpKey& key) {
    const std::string release = dir_ / "release";
    // Starts from an empty folder, so files of an earlier release do not linger.
    removeTree(release);
    fs::create_directories(release);
    for (const auto& [path, content] : files) {
        fs::create_directories(fs::path(release + "/" + path).parent_path());
        writeFile(release + "/" + path, content);
    }
    writeFile(release + "/manifest.yml", manifest);
    const KeyLock lock(key.dir);
    const ProcessResult signed_ = runProcess(
        {sourcePath("tools/zorvik-publish"), "sign", "--unchecked", release, tree(), fingerprint(key.dir), key.dir + "/home"});
    // Runs before the status check, so the agent is stopped after a failed signing too, and still
    // under the lock.
    stopGpgAgent(key.dir + "/home");
    if (signed_.status != 0) throw std::runtime_error("zorvik-publish sign failed: " + signed_.err);
}

}  // namespace zorvik::test
