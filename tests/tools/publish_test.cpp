// The maker's tool: a signed tree that the offline check accepts, and damage it finds.
#include <gtest/gtest.h>

#include "support/content_server.hpp"
#include "support/process.hpp"

namespace zorvik {
namespace {

TEST(Publish, SignsATreeThatChecksOutOfflineAndFindsDamage) {
    test::ContentServer server;
    const test::OpenPgpKey key = test::testKey("product");
    server.publish(
        "v1:\n"
        "  - {src: " +
            server.url("lib/a.jar") +
            ", dst: lib/a.jar}\n"
            "  - {src: https://elsewhere.example/b.jar, dst: b.jar}\n",
        {{"lib/a.jar", "jar bytes"}}, key);
    test::TempDir dir;
    test::writeFile(dir / "ring.asc", key.publicRing);
    const std::vector<std::string> verify = {test::sourcePath("tools/zorvik-publish"),
                                             "verify",
                                             server.tree(),
                                             server.host(),
                                             dir / "ring.asc",
                                             test::productUserId};
    const test::ProcessOptions options{.env = {{"ZORVIK_VERIFY_TREE", test::buildPath("tools/zorvik-verify-tree")}}};

    const test::ProcessResult good = test::runProcess(verify, options);
    EXPECT_EQ(good.status, 0) << good.out << good.err;
    EXPECT_EQ(good.out, "ok   bootstrap/manifest.yml (2 steps)\nok   " + server.url("lib/a.jar") + "\n");

    test::writeFile(server.tree() + "/lib/a.jar", "other bytes");
    const test::ProcessResult damaged = test::runProcess(verify, options);
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.out.find("FAIL " + server.url("lib/a.jar") + ": openpgp: invalid signature"), std::string::npos)
        << damaged.out;

    // Against the product's own key the demo signatures are not trusted.
    const test::ProcessResult builtIn = test::runProcess({verify[0], verify[1], verify[2], verify[3]}, options);
    EXPECT_EQ(builtIn.status, 1);
    EXPECT_EQ(builtIn.err, "zorvik-verify-tree: openpgp: signature made by unknown entity\n");
}

}  // namespace
}  // namespace zorvik
