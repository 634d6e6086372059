// Fetching the manifest: signature first, then the manifest named by the signature's digest,
// verified before anything is decoded.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/content_server.hpp"
#include "support/process.hpp"
#include "update/updater.hpp"

namespace zorvik {
namespace {

class ManifestDownloadTest : public ::testing::Test {
protected:
    Result<std::vector<UpdateStep>> download() {
        return TRY(ManifestDownload({.server = server.host(),
                                     .client = &client,
                                     .trusted = {product.publicRing, test::productUserId}}))
            .V1;
    }

    test::ContentServer server;
    test::OpenPgpKey product = test::testKey("product");
    UpdateClient client{UpdateClientOptions{.extraCaFile = test::Nginx::caFile()}};
};

TEST_F(ManifestDownloadTest, FetchesTheSignatureThenTheManifestItNames) {
    server.publish("v1:\n  - command: [tool, 8]\n  - command: [tool, 8]\n", {}, product);
    const auto steps = download();
    ASSERT_TRUE(steps.has_value()) << steps.error().text;
    ASSERT_EQ(steps->size(), 2u);  // identical steps are both kept
    for (const UpdateStep& step : *steps) EXPECT_EQ(step.Command, (std::vector<std::string>{"tool", "8"}));

    const auto log = server.nginx().accessLog(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(std::regex_search(log[0], std::regex(R"(GET /bootstrap/manifest\.yml\.gpg\?[0-9]+ HTTP)"))) << log[0];
    const UpdateSignature signature(test::readFile(server.tree() + "/bootstrap/manifest.yml.gpg"));
    EXPECT_NE(log[1].find("GET /bootstrap/manifest.yml" + signature.Suffix() + " HTTP"), std::string::npos) << log[1];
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
        const auto steps = download();
        ASSERT_FALSE(steps.has_value());
        EXPECT_EQ(steps.error().text, c.want);
        EXPECT_FALSE(steps.error().isNetwork());
    }
}

TEST_F(ManifestDownloadTest, AnEmptyManifestGivesNoSteps) {
    server.publish("", {}, product);
    const auto steps = download();
    ASSERT_TRUE(steps.has_value()) << steps.error().text;
    EXPECT_TRUE(steps->empty());
}

TEST_F(ManifestDownloadTest, AnUnreachableServerIsANetworkFailure) {
    const auto steps =
        ManifestDownload({.server = "127.0.0.1:" + std::to_string(test::freeLoopbackPort()), .client = &client});
    ASSERT_FALSE(steps.has_value());
    EXPECT_TRUE(steps.error().isNetwork());
}

}  // namespace
}  // namespace zorvik
