// zorvik-verify-tree TREE SERVER [RING IDENTITY]: checks a published content-server tree
// offline as the program would. The manifest must verify against the key ring (the built-in
// one by default) and decode; every step whose src lies on https://SERVER/ must have a
// signature beside its file in the tree that verifies over it. Steps for every platform are
// checked, so one tree serves them all.
#include <cstdio>
#include <string>

#include "base/file_system.hpp"
#include "openpgp/update_signature.hpp"
#include "update/manifest.hpp"

namespace {

using namespace zorvik;

Result<> verifyFile(const std::string& path, const TrustedKey& trusted) {
    const UpdateSignature signature(TRY(readWholeFile(path + ".gpg")));
    return signature.VerifyFile(path, trusted);
}

// The tree's file for a URL on the server, or "" for a URL elsewhere.
std::string fileInTree(const std::string& tree, const std::string& server, const std::string& url) {
    const std::string base = "https://" + server + "/";
    if (!url.starts_with(base)) return "";
    const std::string path = url.substr(base.size());
    return tree + "/" + path.substr(0, path.find('?'));
}

Result<int> verifyTree(const std::string& tree, const std::string& server, const TrustedKey& trusted) {
    const std::string manifestPath = tree + "/bootstrap/manifest.yml";
    const UpdateSignature signature(TRY(readWholeFile(manifestPath + ".gpg")));
    const std::string document = TRY(readWholeFile(manifestPath));
    TRY(signature.VerifyPayload(document, trusted));
    const Manifest manifest = TRY(decodeManifest(document));
    std::printf("ok   bootstrap/manifest.yml (%zu steps)\n", manifest.V1.size());
    int failures = 0;
    for (const auto& step : manifest.V1) {
        const std::string file = fileInTree(tree, server, step->Src);
        if (file.empty()) continue;
        if (auto verified = verifyFile(file, trusted); !verified) {
            std::printf("FAIL %s: %s\n", step->Src.c_str(), verified.error().text.c_str());
            ++failures;
        } else {
            std::printf("ok   %s\n", step->Src.c_str());
        }
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: zorvik-verify-tree TREE SERVER [RING IDENTITY]\n");
        return 2;
    }
    TrustedKey trusted;
    if (argc == 5) {
        const auto ring = readWholeFile(argv[3]);
        if (!ring) {
            std::fprintf(stderr, "zorvik-verify-tree: %s\n", ring.error().text.c_str());
            return 1;
        }
        trusted = TrustedKey{*ring, argv[4]};
    }
    const auto failures = verifyTree(argv[1], argv[2], trusted);
    if (!failures) {
        std::fprintf(stderr, "zorvik-verify-tree: %s\n", failures.error().text.c_str());
        return 1;
    }
    return *failures == 0 ? 0 : 1;
}
