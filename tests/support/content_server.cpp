/*
 * Publishes signed releases and key sets by running the zorvik-publish tool, while nginx serves
 * the resulting tree from disk for as long as the object lives. Both forms of publish end in sign,
 * which rebuilds the release folder; rotate needs only a ring of public keys. All of them finish
 * in runTool, which stops the GnuPG agent and turns a failure into an exception.
 */
#include "support/content_server.hpp"

#include <filesystem>
#include <stdexcept>

#include "support/process.hpp"

namespace zorvik::test {

namespace fs = std::filesystem;

// The comma expression creates the tree before nginx starts with it as its root. This relies on
// the declaration order dir_, nginx_, host_, as the host also needs nginx's port.
ContentServer::ContentServer(Nginx::Http2 http2)
    : nginx_((fs::create_directories(dir_ / "tree"), dir_ / "tree"), http2),
      host_("127.0.0.1:" + std::to_string(nginx_.httpsPort())) {}

// The slash is added here, so paths come without a leading one.
std::string ContentServer::url(const std::string& path) const { return "https://" + host() + "/" + path; }

void ContentServer::publish(const std::string& manifest, const std::map<std::string, std::string>& files,
                            const OpenPgpKey& key, const std::optional<std::vector<std::string>>& pinOptions) {
    // The tool works in the key's own GnuPG home, so the lock is held until signing is done and
    // the agent stopped.
    const KeyLock lock(key.dir);
    sign(manifest, files, pinOptions, {releaseDir(), tree(), fingerprint(key.dir), key.dir + "/home"},
         key.dir + "/home");
}

void ContentServer::publish(const std::string& manifest, const std::map<std::string, std::string>& files,
                            const std::vector<OpenPgpKey>& keys,
                            const std::optional<std::vector<std::string>>& pinOptions) {
    const std::string home = dir_ / "gnupg";
    std::vector<std::string> keyArguments = importKeys(keys, home);
    keyArguments.insert(keyArguments.end(), {releaseDir(), tree(), home});
    sign(manifest, files, pinOptions, keyArguments, home);
}

void ContentServer::rotate(const std::vector<OpenPgpKey>& keys, int threshold, const std::vector<OpenPgpKey>& signers,
                           const std::optional<std::uint64_t>& serialFloor) {
    const std::string home = dir_ / "gnupg";
    const std::string ring = dir_ / "ring.asc";
    writeFile(ring, joinedPublicRing(keys));
    std::vector<std::string> argv = {sourcePath("tools/zorvik-publish"), "rotate", "--threshold",
                                     std::to_string(threshold)};
    // The test is for presence, so a floor of 0 is passed on too.
    if (serialFloor) argv.insert(argv.end(), {"--serial-floor", std::to_string(*serialFloor)});
    const std::vector<std::string> keyArguments = importKeys(signers, home);
    argv.insert(argv.end(), keyArguments.begin(), keyArguments.end());
    argv.insert(argv.end(), {tree(), ring, home});
    runTool(argv, home);
}

std::vector<std::string> ContentServer::importKeys(const std::vector<OpenPgpKey>& keys, const std::string& home) const {
    // Starting from an empty home keeps keys of an earlier call out of this one.
    removeTree(home);
    fs::create_directories(home);
    fs::permissions(home, fs::perms::owner_all);
    std::vector<std::string> keyArguments;
    for (const OpenPgpKey& key : keys) {
        runOrThrow({"gpg", "--homedir", home, "--batch", "--quiet", "--import", key.secretFile});
        // The lock lasts for one turn of the loop, so this loop never holds two keys' locks at
        // once.
        const KeyLock lock(key.dir);
        keyArguments.insert(keyArguments.end(), {"--key", fingerprint(key.dir)});
        stopGpgAgent(key.dir + "/home");
    }
    return keyArguments;
}

void ContentServer::runTool(const std::vector<std::string>& arguments, const std::string& home) {
    const ProcessResult ran =
        runProcess(arguments, {.env = {{"ZORVIK_VERIFY_TREE", buildPath("tools/zorvik-verify-tree")}}});
    // The agent is stopped before the status is looked at, so a failed run does not leave it
    // behind.
    stopGpgAgent(home);
    if (ran.status != 0) throw std::runtime_error("zorvik-publish " + arguments.at(1) + " failed: " + ran.err);
}

void ContentServer::sign(const std::string& manifest, const std::map<std::string, std::string>& files,
                         const std::optional<std::vector<std::string>>& pinOptions,
                         const std::vector<std::string>& keyArguments, const std::string& home) {
    const std::string release = releaseDir();
    // Files of the previous release would otherwise be signed again with this one.
    removeTree(release);
    fs::create_directories(release);
    for (const auto& [path, content] : files) {
        fs::create_directories(fs::path(release + "/" + path).parent_path());
        writeFile(release + "/" + path, content);
    }
    writeFile(release + "/manifest.yml", manifest);
    std::vector<std::string> argv = {sourcePath("tools/zorvik-publish"), "sign", "--unchecked"};
    // An empty list still counts as given: it adds no option and leaves the tool to pin with its
    // defaults, whereas no list at all asks for the manifest as written.
    if (pinOptions) argv.insert(argv.end(), pinOptions->begin(), pinOptions->end());
    else argv.emplace_back("--as-written");
    argv.insert(argv.end(), keyArguments.begin(), keyArguments.end());
    runTool(argv, home);
}

}  // namespace zorvik::test
