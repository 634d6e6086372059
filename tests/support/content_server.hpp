#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/nginx.hpp"
#include "support/openpgp_keys.hpp"
#include "support/temp_dir.hpp"

namespace zorvik::test {

// A content server on loopback as the maker publishes one: a release folder (manifest.yml and
// payload files) signed by tools/zorvik-publish into a tree that nginx serves over https.
// The pin options of a manifest pinned with the tool's defaults.
inline const std::optional<std::vector<std::string>> pinned = std::vector<std::string>{};

class ContentServer {
public:
    explicit ContentServer(Nginx::Http2 http2 = Nginx::Http2::Off);

    // "127.0.0.1:PORT", the server's https address; it lives as long as the server, so an
    // UpdateSource may view it.
    const std::string& host() const { return host_; }
    // "https://127.0.0.1:PORT/" followed by the path.
    std::string url(const std::string& path) const;
    // Publishes the files (path in the tree -> content) and the manifest, signed by the key;
    // replaces what was published before. Unchecked, so that tests can serve releases the
    // maker's check refuses. The manifest goes out as written, or with pin options (such as
    // pinned, or {"--expires", "1"}) pinned to its release by the tool: sig and size in its
    // install steps, a serial above the last. Throws when the tool fails.
    void publish(const std::string& manifest, const std::map<std::string, std::string>& files, const OpenPgpKey& key,
                 const std::optional<std::vector<std::string>>& pinOptions = std::nullopt);
    // The same, every file signed by each of the GnuPG keys (the tool's --key, in this order).
    void publish(const std::string& manifest, const std::map<std::string, std::string>& files,
                 const std::vector<OpenPgpKey>& keys,
                 const std::optional<std::vector<std::string>>& pinOptions = std::nullopt);
    // Publishes the tree's next key set with the tool's rotate: the keys, of which threshold
    // must sign, and the serial floor if given, signed by each of the signers in this order.
    // Unchecked, so that tests can serve rotations that programs refuse. Throws when the tool
    // fails.
    void rotate(const std::vector<OpenPgpKey>& keys, int threshold, const std::vector<OpenPgpKey>& signers,
                const std::optional<std::uint64_t>& serialFloor = std::nullopt);
    // The tree as served, for tests that damage it.
    std::string tree() const { return dir_ / "tree"; }
    const Nginx& nginx() const { return nginx_; }

private:
    std::string releaseDir() const { return dir_ / "release"; }
    // Writes the release and signs it with the tool, the key arguments after the options, then
    // stops the agent of the GnuPG home it used.
    void sign(const std::string& manifest, const std::map<std::string, std::string>& files,
              const std::optional<std::vector<std::string>>& pinOptions, const std::vector<std::string>& keyArguments,
              const std::string& home);

    // Imports the keys' secrets into a GnuPG home of the server's own, as a maker's holds every
    // key; the tool's --key arguments naming them, in this order.
    std::vector<std::string> importKeys(const std::vector<OpenPgpKey>& keys, const std::string& home) const;
    // Runs the tool with the arguments, the helpers it calls from the build; throws when it fails.
    static void runTool(const std::vector<std::string>& arguments, const std::string& home);

    TempDir dir_;
    Nginx nginx_;
    std::string host_;
};

}  // namespace zorvik::test
