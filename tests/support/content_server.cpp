#include "support/content_server.hpp"

#include <filesystem>
#include <stdexcept>

#include "support/process.hpp"

namespace zorvik::test {

namespace fs = std::filesystem;

ContentServer::ContentServer(Nginx::Http2 http2)
    : nginx_((fs::create_directories(dir_ / "tree"), dir_ / "tree"), http2),
      host_("127.0.0.1:" + std::to_string(nginx_.httpsPort())) {}

std::string ContentServer::url(const std::string& path) const { return "https://" + host() + "/" + path; }

void ContentServer::publish(const std::string& manifest, const std::map<std::string, std::string>& files,
                            const OpenPgpKey& key, const std::optional<std::vector<std::string>>& pinOptions) {
    const std::string release = dir_ / "release";
    removeTree(release);
    fs::create_directories(release);
    for (const auto& [path, content] : files) {
        fs::create_directories(fs::path(release + "/" + path).parent_path());
        writeFile(release + "/" + path, content);
    }
    writeFile(release + "/manifest.yml", manifest);
    const KeyLock lock(key.dir);
    std::vector<std::string> argv = {sourcePath("tools/zorvik-publish"), "sign", "--unchecked"};
    if (pinOptions) argv.insert(argv.end(), pinOptions->begin(), pinOptions->end());
    else argv.emplace_back("--as-written");
    argv.insert(argv.end(), {release, tree(), fingerprint(key.dir), key.dir + "/home"});
    const ProcessResult signed_ =
        runProcess(argv, {.env = {{"ZORVIK_VERIFY_TREE", buildPath("tools/zorvik-verify-tree")}}});
    stopGpgAgent(key.dir + "/home");
    if (signed_.status != 0) throw std::runtime_error("zorvik-publish sign failed: " + signed_.err);
}

}  // namespace zorvik::test
