// The chain of key sets where no content server answers, and the kept set that cannot be read.
#include "update/key_chain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/run_log.hpp"
#include "http/update_client.hpp"
#include "support/openpgp_keys.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zorvik {
namespace {

class KeyChainTest : public ::testing::Test {
protected:
    UpdateSource source() {
        return {.client = &client, .trusted = {product.publicRing, test::productUserId, 1}, .log = RunLog(logFile)};
    }
    std::string log() const { return test::readFile(logFile); }

    test::TempDir installDir;
    test::TempDir work;
    const std::string logFile = work / "run.log";
    test::OpenPgpKey product = test::testKey("product");
    UpdateClient client;
    const std::string noServer = "https://127.0.0.1:" + std::to_string(test::freeLoopbackPort());
};

// A set that cannot be fetched for the network is the network's failure, whether the manifest
// named it or it was asked for after the trusted set refused the manifest; nothing is kept.
TEST_F(KeyChainTest, ASetTheNetworkKeepsAwayIsANetworkFailure) {
    struct Case {
        const char* name;
        std::string document;
        test::OpenPgpKey signer;
    };
    const std::vector<Case> cases = {
        {"named by a verified manifest", "keys: 1\nv1: []\n", product},
        {"after a manifest the trusted set refuses", "v1: []\n", test::testKey("second")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSource trusting = source();
        KeyChain chain(installDir.path(), trusting);
        const Result<SignedManifest> verified =
            chain.verifyManifest(UpdateSignature(test::signBytes(c.signer, c.document)), c.document, noServer);
        ASSERT_FALSE(verified.has_value());
        EXPECT_TRUE(verified.error().isNetwork());
        EXPECT_TRUE(verified.error().text.starts_with("key set 1: GET " + noServer + "/bootstrap/keys/1.asc.gpg?"))
            << verified.error().text;
        EXPECT_FALSE(std::filesystem::exists(installDir / "bootstrap.keys"));
    }
}

// A kept set that cannot be read counts as none: the source trusts the built-in set, and the
// log says why.
TEST_F(KeyChainTest, AKeptSetThatCannotBeReadCountsAsNone) {
    test::writeFile(installDir / "bootstrap.keys", "zorvik key set 1\nnumber: 0\n");
    UpdateSource trusting = source();
    trusting.trusted.armoredRing = "built-in";
    const KeyChain chain(installDir.path(), trusting);
    EXPECT_EQ(trusting.trusted.armoredRing, "built-in");
    EXPECT_NE(log().find("key set file not read: malformed key set: no number from 1 (taken as none)\n"),
              std::string::npos)
        << log();
}

}  // namespace
}  // namespace zorvik
