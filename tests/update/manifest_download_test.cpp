// Fetching the manifest: signature first, then the manifest named by the signature's digest,
// verified before anything is decoded.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "http/update_client.hpp"
#include "support/content_server.hpp"
#include "support/process.hpp"
#include "update/updater.hpp"

namespace zorvik {
namespace {

class ManifestDownloadTest : public ::testing::Test {
protected:
    Result<SignedManifest> download() {
        return ManifestDownload(
            {.servers = {server.host()}, .client = &client, .trusted = {product.publicRing, test::productUserId}});
    }

    test::ContentServer server;
    test::OpenPgpKey product = test::testKey("product");
    UpdateClient client{UpdateClientOptions{.extraCaFile = test::Nginx::caFile()}};
};

TEST_F(ManifestDownloadTest, FetchesTheSignatureThenTheManifestItNames) {
    const std::string document = "v1:\n  - command: [tool, 8]\n  - command: [tool, 8]\n";
    server.publish(document, {}, product);
    const auto fetched = download();
    ASSERT_TRUE(fetched.has_value()) << fetched.error().text;
    const std::vector<UpdateStep>& steps = fetched->manifest.V1;
    ASSERT_EQ(steps.size(), 2u);  // identical steps are both kept
    for (const UpdateStep& step : steps) EXPECT_EQ(step.Command, (std::vector<std::string>{"tool", "8"}));
    EXPECT_EQ(fetched->document, document);  // the bytes as served, for keeping

    const auto log = server.nginx().accessLog(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(std::regex_search(log[0], std::regex(R"(GET /bootstrap/manifest\.yml\.gpg\?[0-9]+ HTTP)"))) << log[0];
    const UpdateSignature signature(test::readFile(server.tree() + "/bootstrap/manifest.yml.gpg"));
    EXPECT_NE(log[1].find("GET /bootstrap/manifest.yml" + signature.Suffix() + " HTTP"), std::string::npos) << log[1];
    EXPECT_EQ(fetched->signature, signature);
}

TEST_F(ManifestDownloadTest, RefusesWhatTheKeyDidNotSignBeforeDecoding) {
    struct Case {
        const char* name;
        std::function<void()> stage;
        const char* want;
    };
    // The documents would not decode: a failure other than the signature's means they were read.
    const std::string undecodable = "v1: not a sequence\n";
    const Case cases[] = {
        {"signed by another key", [&] { server.publish(undecodable, {}, test::testKey("other")); },
         "openpgp: signature made by unknown entity"},
        {"error page in place of the signature",
         [&] {
             server.publish(undecodable, {}, product);
             std::filesystem::remove(server.tree() + "/bootstrap/manifest.yml.gpg");
         },
         "EOF"},
        {"manifest changed after signing",
         [&] {
             server.publish(undecodable, {}, product);
             test::writeFile(server.tree() + "/bootstrap/manifest.yml", "v1: []\n");
         },
         "openpgp: invalid signature: hash tag doesn't match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.stage();
        const auto fetched = download();
        ASSERT_FALSE(fetched.has_value());
        EXPECT_EQ(fetched.error().text, c.want);
        EXPECT_FALSE(fetched.error().isNetwork());
    }
}

TEST_F(ManifestDownloadTest, AnEmptyManifestGivesNoSteps) {
    server.publish("", {}, product);
    const auto fetched = download();
    ASSERT_TRUE(fetched.has_value()) << fetched.error().text;
    EXPECT_TRUE(fetched->manifest.V1.empty());
}

TEST_F(ManifestDownloadTest, AnUnreachableServerIsANetworkFailure) {
    const auto fetched =
        ManifestDownload({.servers = {"127.0.0.1:" + std::to_string(test::freeLoopbackPort())}, .client = &client});
    ASSERT_FALSE(fetched.has_value());
    EXPECT_TRUE(fetched.error().isNetwork());
}

}  // namespace
}  // namespace zorvik
