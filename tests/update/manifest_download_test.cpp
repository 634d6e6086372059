// Fetching the manifest: signature first, then the manifest named by the signature's digest,
// verified before anything is decoded.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/run_log.hpp"
#include "http/update_client.hpp"
#include "support/content_server.hpp"
#include "support/fault_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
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

// The built-in servers are asked in order: one that cannot be had (down, or saying it cannot
// serve now) passes the turn to the next; one that answers is taken at its word.
TEST_F(ManifestDownloadTest, TheFirstServerThatCanBeHadServesTheManifest) {
    server.publish("v1:\n  - command: [tool]\n", {}, product);
    const test::FaultServer faults(test::FaultServer::Transport::Tls);
    const std::string faultHost = "127.0.0.1:" + std::to_string(faults.port());
    const std::string down = "127.0.0.1:" + std::to_string(test::freeLoopbackPort());
    struct Case {
        const char* name;
        std::vector<std::string> servers;
        std::string want;  // the failure's text, a regular expression; empty: from the content server
    };
    const Case cases[] = {
        {"the first refuses the connection", {down, server.host()}},
        {"the first answers 503", {faultHost + "/status/503", server.host()}},
        {"the first answers 429", {faultHost + "/status/429", server.host()}},
        {"the first two cannot be had", {down, faultHost + "/status/502", server.host()}},
        {"the first answers with an error page", {faultHost + "/404", server.host()}, "EOF"},
        {"none can be had",
         {down, faultHost + "/status/503"},
         "GET https://" + down + "/bootstrap/manifest\\.yml\\.gpg\\?[0-9]+: .*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir work;
        const std::size_t served = server.nginx().accessLog().size();
        const auto fetched = ManifestDownload({.servers = c.servers,
                                               .client = &client,
                                               .trusted = {product.publicRing, test::productUserId},
                                               .log = RunLog(work / "log")});
        const bool fromServer = server.nginx().accessLog(served + (c.want.empty() ? 2 : 0)).size() == served + 2;
        if (c.want.empty()) {
            ASSERT_TRUE(fetched.has_value()) << fetched.error().text;
            EXPECT_EQ(fetched->manifest.V1.size(), 1u);
            EXPECT_NE(test::readFile(work / "log").find("manifest from https://" + server.host() + "\n"),
                      std::string::npos);
        } else {
            ASSERT_FALSE(fetched.has_value());
            EXPECT_TRUE(std::regex_match(fetched.error().text, std::regex(c.want))) << fetched.error().text;
        }
        EXPECT_EQ(fromServer, c.want.empty());
    }
}

TEST_F(ManifestDownloadTest, AnUnreachableServerIsANetworkFailure) {
    const auto fetched =
        ManifestDownload({.servers = {"127.0.0.1:" + std::to_string(test::freeLoopbackPort())}, .client = &client});
    ASSERT_FALSE(fetched.has_value());
    EXPECT_TRUE(fetched.error().isNetwork());
}

}  // namespace
}  // namespace zorvik
