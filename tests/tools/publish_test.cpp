// The maker's tool: a signed tree that the offline check accepts, and damage it finds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "archive/file_index.hpp"
#include "archive/unpack.hpp"
#include "openpgp/update_signature.hpp"
#include "support/content_server.hpp"
#include "support/nginx.hpp"
#include "support/process.hpp"
#include "support/tar_builder.hpp"
#include "update/manifest.hpp"

namespace zorvik {
namespace {

// Runs verify three times on one tree: as published, with a payload overwritten after signing, and
// without a key ring and identity. The second step's payload is not in the tree, and its line
// still reads ok.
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
    // The arguments are the tree, the host it stands for, the key ring and the signer's user ID.
    // The last run below passes just the first four elements, which leaves the ring and the user
    // ID out.
    const std::vector<std::string> verify = {test::sourcePath("tools/zorvik-publish"),
                                             "verify",
                                             server.tree(),
                                             server.host(),
                                             dir / "ring.asc",
                                             test::productUserId};
    // The script runs from the source tree while its helper lies in the build tree, so the
    // environment has to name the helper.
    const test::ProcessOptions options{.env = {{"ZORVIK_VERIFY_TREE", test::buildPath("tools/zorvik-verify-tree")}}};

    const test::ProcessResult good = test::runProcess(verify, options);
    EXPECT_EQ(good.status, 0) << good.out << good.err;
    EXPECT_EQ(good.out, "ok   bootstrap/manifest.yml (2 steps)\nok   step 1 (" + server.url("lib/a.jar") +
                            ")\nok   step 2 (https://elsewhere.example/b.jar)\n");

    // The signature file stays as it was, so it no longer covers the payload's bytes.
    test::writeFile(server.tree() + "/lib/a.jar", "other bytes");
    const test::ProcessResult damaged = test::runProcess(verify, options);
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.out.find("FAIL step 1 (" + server.url("lib/a.jar") + "): openpgp: invalid signature"),
              std::string::npos)
        << damaged.out;

    // Against the product's own key the demo signatures are not trusted.
    const test::ProcessResult builtIn = test::runProcess({verify[0], verify[1], verify[2], verify[3]}, options);
    EXPECT_EQ(builtIn.status, 1);
    // This refusal is a single line on standard error, compared whole, unlike the FAIL line for
    // the damaged step, which is looked for on standard output.
    EXPECT_EQ(builtIn.err, "zorvik-verify-tree: openpgp: signature made by unknown entity\n");
}

namespace fs = std::filesystem;

// The value that the manifest's sig key holds for a payload: the Suffix of its signature file
// without the leading character.
std::string digestOf(const std::string& signatureFile) {
    return UpdateSignature(test::readFile(signatureFile)).Suffix().substr(1);
}

// The UTC time in whole seconds, as the tool numbers a release at the earliest.
std::uint64_t clockSeconds() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return static_cast<std::uint64_t>(now.time_since_epoch().count());
}

// Reads the serial back from the tree, because the tool takes it from the clock and a test cannot
// know it beforehand.
std::uint64_t publishedSerial(const test::ContentServer& server) {
    return decodeManifest(test::readFile(server.tree() + "/bootstrap/manifest.yml")).value().Serial.value();
}

// The maker's document stays as written; only the keys are added or their values replaced.
TEST(Publish, SignPinsEveryPayloadAndNumbersTheRelease) {
    test::ContentServer server;
    const test::OpenPgpKey key = test::testKey("product");
    // One step of each kind that the tool must treat differently: a block mapping with a comment,
    // a flow mapping with a quoted src and a wrong size, a payload that is not in the tree, and a
    // command. The last two must come out unchanged.
    const std::string manifest =
        "# release notes stay\n"
        "v1:\n"
        "  - src: " +
        server.url("lib/a.jar") +
        "   # a block step\n"
        "    dst: lib/a.jar\n"
        "  - {src: \"" +
        server.url("b.txt") +
        "\", dst: b.txt, size: 1}\n"
        "  - {src: https://elsewhere.example/c.jar, dst: c.jar}\n"
        "  - {command: [run]}\n";
    const std::map<std::string, std::string> files = {{"lib/a.jar", "jar bytes"}, {"b.txt", "notes"}};
    server.publish(manifest, files, key, test::pinned);
    const std::string published = server.tree() + "/bootstrap/manifest.yml";
    const std::string a = digestOf(server.tree() + "/lib/a.jar.gpg"), b = digestOf(server.tree() + "/b.txt.gpg");
    // New keys go in front of a step's first key, while a key already there keeps its place: the
    // second step gains sig at its start and has size 1 replaced by 5 at its end. The sizes are
    // the payloads' lengths, 9 for "jar bytes" and 5 for "notes".
    EXPECT_EQ(test::readFile(published), "# release notes stay\nserial: " + std::to_string(publishedSerial(server)) +
                                             "\n"
                                             "v1:\n"
                                             "  - sig: " +
                                             a +
                                             "\n"
                                             "    size: 9\n"
                                             "    src: " +
                                             server.url("lib/a.jar") +
                                             "   # a block step\n"
                                             "    dst: lib/a.jar\n"
                                             "  - {sig: " +
                                             b + ", src: \"" + server.url("b.txt") +
                                             "\", dst: b.txt, size: 5}\n"
                                             "  - {src: https://elsewhere.example/c.jar, dst: c.jar}\n"
                                             "  - {command: [run]}\n");
    // The manifest's signature covers the pins.
    EXPECT_TRUE(UpdateSignature(test::readFile(published + ".gpg"))
                    .VerifyPayload(test::readFile(published), {key.publicRing, test::productUserId}));

    server.publish(manifest, files, key, std::vector<std::string>{"--expires", "30"});
    const auto decoded = decodeManifest(test::readFile(published));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
    ASSERT_TRUE(decoded->Expires.has_value());
    const auto left = *decoded->Expires - std::chrono::system_clock::now();
    // The tool set the expiry before this clock was read, so slightly less than 30 days are left.
    // The lower bound allows five minutes for the run; the upper one needs no margin.
    EXPECT_GT(left, std::chrono::days(30) - std::chrono::minutes(5));
    EXPECT_LE(left, std::chrono::days(30));
    // Signed again, the values written are replaced, not given twice.
    const std::uint64_t before = decoded->Serial.value();
    // Feeds the tool its own output, which by now holds serial, expires, sig and size.
    server.publish(test::readFile(published), files, key, test::pinned);
    const auto again = decodeManifest(test::readFile(published));
    ASSERT_TRUE(again.has_value()) << again.error().text;
    // Both runs may fall into the same second, so the clock alone would not make the serial rise;
    // it must also go above the tree's.
    EXPECT_GT(again->Serial, before);
    EXPECT_EQ(again->V1.at(1).Sig, digestOf(server.tree() + "/b.txt.gpg"));
}

// Players keep the highest serial they accepted, from this tree or from one it replaced, which
// the tool cannot see: a release must go above both the tree's serial and the clock's seconds.
TEST(Publish, SignNumbersAReleaseAboveAnyPlayersMayHaveAccepted) {
    test::ContentServer server;
    const test::OpenPgpKey key = test::testKey("product");
    const std::string steps = "v1:\n  - {src: " + server.url("a.jar") + ", dst: a.jar}\n";
    const std::map<std::string, std::string> files = {{"a.jar", "jar"}};
    // Markers, not serials: 0 stands for a run that must fail, 1 for a serial taken from the
    // clock. No row wants a real serial that small.
    constexpr std::uint64_t refused = 0, theClock = 1;  // in want, besides a serial
    struct Case {
        const char* name;
        std::string held;  // the head of the tree's manifest; empty: a tree made anew
        std::vector<std::string> options;
        std::uint64_t want;
    } const cases[] = {
        {"a tree made anew", "", {}, theClock},
        {"a tree whose serial is behind the clock", "serial: 20\n", {}, theClock},
        {"a tree whose serial is ahead of the clock", "serial: 5000000000\n", {}, 5000000001},
        {"unpinned, the serial is still written", "serial: 5000000000\n", {"--unpinned"}, 5000000001},
        {"unpinned into a tree made anew", "", {"--unpinned", "--expires", "3"}, theClock},
        {"a serial given above", "serial: 5000000000\n", {"--serial", "6000000000"}, 6000000000},
        {"a serial given as the tree's", "serial: 5000000000\n", {"--serial", "5000000000"}, refused},
        {"a serial given below the clock", "", {"--serial", "20"}, refused},
        {"a tree at the highest serial", "serial: 18446744073709551615\n", {}, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stages the tree that the release under test will replace. For a row with an empty head
        // the manifest is removed again, which leaves the payload in place but no earlier serial
        // to read.
        server.publish(c.held + steps, files, key);
        if (c.held.empty()) fs::remove(server.tree() + "/bootstrap/manifest.yml");
        // Empty when there is no manifest, so the comparison after a refusal also proves that none
        // was written where none had been.
        const std::optional<std::string> held = test::fileContent(server.tree() + "/bootstrap/manifest.yml");
        const std::uint64_t clock = clockSeconds();
        // A refused run must leave the old manifest byte for byte. The row at 18446744073709551615
        // is refused because that is the largest 64-bit value: nothing lies above it, and adding
        // one would wrap to 0.
        if (c.want == refused) {
            EXPECT_THROW(server.publish(steps, files, key, c.options), std::runtime_error);
            EXPECT_EQ(test::fileContent(server.tree() + "/bootstrap/manifest.yml"), held);
            continue;
        }
        server.publish(steps, files, key, c.options);
        const auto published = decodeManifest(test::readFile(server.tree() + "/bootstrap/manifest.yml"));
        ASSERT_TRUE(published.has_value()) << published.error().text;
        ASSERT_TRUE(published->Serial.has_value());
        if (c.want == theClock) {
            // The clock is read before and after signing, and the serial must lie between the two
            // readings. A test for equality would fail whenever a second passes during the run.
            EXPECT_GE(*published->Serial, clock);
            EXPECT_LE(*published->Serial, clockSeconds());
        } else {
            EXPECT_EQ(*published->Serial, c.want);
        }
        const bool unpinned = std::ranges::find(c.options, "--unpinned") != c.options.end();
        // The payload "jar" has 3 bytes. Without pins there must be no size at all, though the
        // serial is still written.
        EXPECT_EQ(published->V1.at(0).Size, unpinned ? std::nullopt : std::optional<std::int64_t>(3));
        EXPECT_EQ(published->Expires.has_value(), std::ranges::find(c.options, "--expires") != c.options.end());
    }
}

// Layouts that a splice at the wrong place turns into another document, or none: the tool
// either keeps them as written around its values, or refuses to sign.
TEST(Publish, SignKeepsEveryLayoutAsWrittenOrRefusesIt) {
    test::ContentServer server;
    const test::OpenPgpKey key = test::testKey("product");
    const std::string a = server.url("a.jar");
    // A replaced value stays where it stood and new keys go to the front of their mapping: in the
    // block scalar row sig keeps its place after src, while size is put before it. The serial goes
    // to the head of the top mapping, after a byte-order mark or an anchor. In the first row the
    // dash takes three bytes, so a position counted in characters would fall two short after it.
    struct Case {
        const char* name;
        std::string manifest;
        std::string want;  // @S is the serial written, @G the payload's digest; empty: refused
    } const cases[] = {
        {"a comment with a character of three bytes, ending in blanks",
         "# notes \u2014 for players  \nserial: 8\nv1:\n  - {src: " + a + ", dst: a}\n",
         "# notes \u2014 for players  \nserial: @S\nv1:\n  - {sig: @G, size: 3, src: " + a + ", dst: a}\n"},
        {"a byte-order mark", "\xEF\xBB\xBFv1:\n  - src: " + a + "\n    dst: a\n",
         "\xEF\xBB\xBFserial: @S\nv1:\n  - sig: @G\n    size: 3\n    src: " + a + "\n    dst: a\n"},
        {"a block scalar replaced",
         "v1:\n  - src: " + a + "\n    sig: >-\n      " + std::string(64, '0') + "\n    dst: a\n",
         "serial: @S\nv1:\n  - size: 3\n    src: " + a + "\n    sig: @G\n    dst: a\n"},
        {"an anchored value replaced", "serial: &s 8\nnotes: *s\nv1:\n  - {src: " + a + ", dst: a}\n",
         "serial: &s @S\nnotes: *s\nv1:\n  - {sig: @G, size: 3, src: " + a + ", dst: a}\n"},
        {"an explicit first key", "? v1\n: - {src: " + a + ", dst: a}\n",
         "serial: @S\n? v1\n: - {sig: @G, size: 3, src: " + a + ", dst: a}\n"},
        {"carriage returns as line breaks", "v1:\r  - src: " + a + "\r    dst: a\r",
         "serial: @S\rv1:\r  - sig: @G\r    size: 3\r    src: " + a + "\r    dst: a\r"},
        {"an empty flow mapping", "{}", "{serial: @S}"},
        {"a size given by an alias",
         "v1:\n  - {src: " + a + ", dst: a, size: &n 3}\n  - {src: " + a + ", dst: b, size: *n}\n", ""},
        {"the top mapping's own anchor and a comment", "&top # notes\nv1:\n  - {src: " + a + ", dst: a}\n",
         "&top # notes\nserial: @S\nv1:\n  - {sig: @G, size: 3, src: " + a + ", dst: a}\n"},
        {"the transport keys first, mirrors a block sequence",
         "http2: true\nmirrors:\n  - https://m1.example/zorvik/\n  - https://m2.example/\nv1:\n  - {src: " + a +
             ", dst: a}\n",
         "serial: @S\nhttp2: true\nmirrors:\n  - https://m1.example/zorvik/\n  - https://m2.example/\nv1:\n  - {sig: "
         "@G, size: 3, src: " +
             a + ", dst: a}\n"},
        {"the transport keys after the steps, mirrors a flow sequence",
         "v1:\n  - src: " + a +
             "\n    dst: a\nmirrors: [https://m1.example/, \"https://m2.example/\"]  # both\nhttp2: no\n",
         "serial: @S\nv1:\n  - sig: @G\n    size: 3\n    src: " + a +
             "\n    dst: a\nmirrors: [https://m1.example/, \"https://m2.example/\"]  # both\nhttp2: no\n"},
        {"line breaks the splice does not know (NEL)", "v1:\u0085  - src: " + a + "\u0085    dst: a\u0085", ""},
    };
    // Given, so that a row whose output does not decode still shows it.
    std::uint64_t serial = clockSeconds() + 1'000'000;
    // All rows sign into the same tree, so each row needs a serial above the one the row before
    // may have left there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> options = {"--serial", std::to_string(++serial)};
        if (c.want.empty()) {
            EXPECT_THROW(server.publish(c.manifest, {{"a.jar", "jar"}}, key, options), std::runtime_error);
            continue;
        }
        // A throw is recorded but does not end the row, so the comparison below still shows what
        // the tree holds.
        EXPECT_NO_THROW(server.publish(c.manifest, {{"a.jar", "jar"}}, key, options));
        // The digest is read after publishing, since it belongs to the payload signature now in
        // the tree. The inner call fills in @G, the outer one @S.
        const std::string want =
            std::regex_replace(std::regex_replace(c.want, std::regex("@G"), digestOf(server.tree() + "/a.jar.gpg")),
                               std::regex("@S"), std::to_string(serial));
        EXPECT_EQ(test::readFile(server.tree() + "/bootstrap/manifest.yml"), want);
    }
}

// Signs one pinned release, then alters the tree step by step and checks that verify names the
// mismatch. The rows share that tree and build on each other, so their order matters.
TEST(Publish, VerifyFindsPinsThatDoNotMatchTheTree) {
    test::ContentServer server;
    const test::OpenPgpKey key = test::testKey("product");
    const std::string manifest = "v1:\n  - {src: " + server.url("a.jar") + ", dst: a.jar}\n";
    test::TempDir dir;
    test::writeFile(dir / "ring.asc", key.publicRing);
    server.publish(manifest, {{"a.jar", "jar file"}}, key, test::pinned);
    const std::string tree = server.tree();
    // Copies of the files that carry signatures or pins, so that a row can publish something else
    // and then put single files back.
    const std::vector<std::string> signedFiles = {"/bootstrap/manifest.yml", "/bootstrap/manifest.yml.gpg",
                                                  "/a.jar.gpg"};
    std::map<std::string, std::string> kept;
    for (const std::string& file : signedFiles) kept[file] = test::readFile(tree + file);
    const auto restore = [&](const std::string& file) { test::writeFile(tree + file, kept[file]); };

    const std::string step = "FAIL step 1 (" + server.url("a.jar") + "): ";
    struct Case {
        const char* name;
        std::function<void()> stage;
        std::string want;  // a line of the report
    } const cases[] = {
        {"as signed", [] {}, "ok   step 1 (" + server.url("a.jar") + ")"},
        {"another payload signed in its place",
         [&] {
             // Signs "other" properly, then brings back the first manifest together with its
             // signature. Both signatures are good on their own, and only the pin in the manifest
             // tells that the payload is not the one released.
             server.publish(manifest, {{"a.jar", "other"}}, key);
             restore("/bootstrap/manifest.yml");
             restore("/bootstrap/manifest.yml.gpg");
         },
         step + "signature does not match the manifest: " + server.url("a.jar")},
        {"a longer payload",
         [&] {
             // Brings back the payload signature that the row before replaced, so that the pin
             // matches again and the length is what fails. The new payload has 16 bytes where the
             // manifest says 8.
             restore("/a.jar.gpg");
             test::writeFile(tree + "/a.jar", "jar file, longer");
         },
         step + "payload longer than the manifest says: " + server.url("a.jar") + " (over 8 bytes)"},
        {"a shorter payload", [&] { test::writeFile(tree + "/a.jar", "jar"); },
         step + "payload shorter than the manifest says: " + server.url("a.jar") + " (3 of 8 bytes)"},
        {"an expired manifest",
         [&] {
             // Publishes a whole new tree, so nothing is left of the rows above. The date lies in
             // the past, and the refusal names the manifest, not a step.
             server.publish("expires: 2000-01-01T00:00:00Z\n" + manifest, {{"a.jar", "jar file"}}, key);
         },
         "zorvik-verify-tree: manifest expired: 2000-01-01T00:00:00Z"},
        {"the program's lock as a destination",
         [&] {
             server.publish("v1:\n  - {src: " + server.url("a.jar") + ", dst: Bootstrap.Lock}\n",
                            {{"a.jar", "jar file"}}, key);
         },
         step + "destination is one of the program's own files: /install-folder/Bootstrap.Lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.stage();
        const test::ProcessResult checked =
            test::runProcess({test::sourcePath("tools/zorvik-publish"), "verify", tree, server.host(), dir / "ring.asc",
                              test::productUserId},
                             {.env = {{"ZORVIK_VERIFY_TREE", test::buildPath("tools/zorvik-verify-tree")}}});
        // Joined because step lines and a refusal of the manifest as a whole need not come on the
        // same stream.
        const std::string report = checked.out + checked.err;
        // The wanted line also decides the exit status: 0 when it starts with "ok", otherwise 1.
        EXPECT_EQ(checked.status, c.want.starts_with("ok") ? 0 : 1) << report;
        // The added line break makes sure that nothing follows the wanted text on its line.
        EXPECT_NE(report.find(c.want + "\n"), std::string::npos) << report;
    }
}

// A mirror is only transport: its copy of everything the program fetches from the server must be
// the tree's, byte for byte, or players who fall over to it are refused.
TEST(Publish, VerifyChecksEveryMirrorsCopyOfTheTree) {
    test::ContentServer server;
    const test::OpenPgpKey key = test::testKey("product");
    // Two steps fetch a.jar, and the last one fetches from a host that is not the tree's. A mirror
    // therefore has to hold six files: the manifest, a.jar and lib/b.txt, each with its signature.
    server.publish("v1:\n  - {src: " + server.url("a.jar") + ", dst: a.jar}\n  - {src: " + server.url("lib/b.txt") +
                       ", dst: b.txt}\n  - {src: " + server.url("a.jar") +
                       ", dst: again.jar}\n  - {src: https://elsewhere.example/c.jar, dst: c.jar}\n",
                   {{"a.jar", "jar file"}, {"lib/b.txt", "notes"}}, key, test::pinned);
    test::TempDir dir;
    test::writeFile(dir / "ring.asc", key.publicRing);
    const std::string copy = dir / "copy";
    // The comma expression creates the folder before the server starts on it.
    const test::Nginx copyServer((fs::create_directory(copy), copy));
    // The tree as the content server's own nginx serves it over http: a mirror that passes.
    const std::string good = server.nginx().httpUrl("/");
    // A port that was just free, with no server started on it, so that connections to it are
    // refused.
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::freeLoopbackPort());

    enum class Where { Folder, FileUrl, Http, Refused };
    struct Case {
        const char* name;
        Where where;
        std::function<void()> damage;   // to the copy
        std::vector<std::string> want;  // the copy's report lines, after "FAIL mirror M: "; empty: it passes
    } const cases[] = {
        {"a folder as published", Where::Folder, [] {}, {}},
        {"a folder with a payload changed and a signature missing",
         Where::Folder,
         [&] {
             // As long as the real "jar file", so a look at the size alone would miss the change.
             test::writeFile(copy + "/a.jar", "jar filE");
             fs::remove(copy + "/lib/b.txt.gpg");
         },
         {"differs from the tree: a.jar", "missing: lib/b.txt.gpg (no such file)"}},
        {"a file:// URL with a payload cut short",
         Where::FileUrl,
         [&] { test::writeFile(copy + "/lib/b.txt", "note"); },
         {"differs from the tree: lib/b.txt"}},
        {"over http as published", Where::Http, [] {}, {}},
        {"over http with a longer manifest",
         Where::Http,
         [&] {
             // The extra line break leaves the meaning of the YAML as it was, but the copy is no
             // longer the same bytes that were signed.
             test::writeFile(copy + "/bootstrap/manifest.yml", test::readFile(copy + "/bootstrap/manifest.yml") + "\n");
         },
         {"differs from the tree: bootstrap/manifest.yml"}},
        {"over http without a payload",
         Where::Http,
         [&] { fs::remove(copy + "/a.jar"); },
         {"missing: a.jar (status 404)"}},
        {"a mirror that refuses connections, named once",
         Where::Refused,
         [] {},
         {"GET " + refused + "/bootstrap/manifest.yml: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an undamaged copy at the same path, so copyServer can go on serving
        // it without a restart.
        test::removeTree(copy);
        fs::copy(server.tree(), copy, fs::copy_options::recursive);
        c.damage();
        const std::string mirror = c.where == Where::Folder    ? copy
                                   : c.where == Where::FileUrl ? "file://" + copy
                                   : c.where == Where::Http    ? copyServer.httpUrl("")
                                                               : refused;
        // The copy comes first and an intact mirror second. The second must be reported as ok in
        // each row, so a failing mirror may not stop the check of the next.
        const test::ProcessResult checked =
            test::runProcess({test::sourcePath("tools/zorvik-publish"), "verify", "--mirror", mirror, "--mirror", good,
                              server.tree(), server.host(), dir / "ring.asc", test::productUserId},
                             {.env = {{"ZORVIK_VERIFY_TREE", test::buildPath("tools/zorvik-verify-tree")}}});
        EXPECT_EQ(checked.status, c.want.empty() ? 0 : 1) << checked.out << checked.err;
        std::vector<std::string> mirrorLines;
        std::istringstream report(checked.out);
        for (std::string line; std::getline(report, line);)
            if (line.find(" mirror ") != std::string::npos) mirrorLines.push_back(line);
        // The manifest and its signature, then each payload once with its signature.
        const std::string passes = " (6 files)";
        std::vector<std::string> want;
        // One line per failure, and an ok line only when there is none. The mirror that refuses
        // connections must give one line, not one for each of its six files.
        for (const std::string& failure : c.want) want.push_back("FAIL mirror " + mirror + ": " + failure);
        if (c.want.empty()) want.push_back("ok   mirror " + mirror + passes);
        want.push_back("ok   mirror " + good + passes);
        // Fatal on a mismatch, because the loop below uses want's indices on mirrorLines.
        ASSERT_EQ(mirrorLines.size(), want.size()) << checked.out;
        // Compared by their start, since a reason may follow, such as the connection error after
        // the URL.
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(mirrorLines[i].starts_with(want[i])) << mirrorLines[i] << "\nwant: " << want[i];
    }
}

// A release folder (manifest.yml and payloads at their URL's path), checked before signing.
struct Release {
    // Must stand before root, whose initialiser uses it. The signed tree and helper files of the
    // tests also go into dir, beside the release and not inside it.
    test::TempDir dir;
    std::string root = dir / "release";

    // steps is the YAML text below v1, and files maps paths within the release to contents. The
    // path "lib/n.txt" stands for a URL that ends in /lib/n.txt, and its folder is made on the
    // way.
    explicit Release(const std::string& steps, const std::map<std::string, std::string>& files = {}) {
        fs::create_directories(root);
        test::writeFile(root + "/manifest.yml", "v1:\n" + steps);
        for (const auto& [path, content] : files) {
            fs::create_directories(fs::path(root + "/" + path).parent_path());
            test::writeFile(root + "/" + path, content);
        }
    }
    test::ProcessResult check() const {
        return test::runProcess({test::buildPath("tools/zorvik-verify-tree"), "--release", root});
    }
    // zorvik-publish sign into dir/tree with the product key; the script and its helper as given.
    test::ProcessResult sign(const std::vector<std::string>& options,
                             const std::string& script = test::sourcePath("tools/zorvik-publish"),
                             const std::string& verifyTree = test::buildPath("tools/zorvik-verify-tree")) const {
        const test::OpenPgpKey key = test::testKey("product");
        // The script runs gpg on the shared key home by itself, without signFile, so this function
        // has to hold the key's lock. It is held from before fingerprint(), which runs gpg as
        // well, until the agent is stopped; otherwise a parallel test could lose its agent in the
        // middle of a signature.
        const test::KeyLock lock(key.dir);
        std::vector<std::string> argv = {script, "sign"};
        argv.insert(argv.end(), options.begin(), options.end());
        // The options come before the four positional arguments: release folder, target tree, key
        // fingerprint and GnuPG home.
        argv.insert(argv.end(), {root, dir / "tree", test::fingerprint(key.dir), key.dir + "/home"});
        const test::ProcessResult signed_ = test::runProcess(argv, {.env = {{"ZORVIK_VERIFY_TREE", verifyTree}}});
        test::stopGpgAgent(key.dir + "/home");
        return signed_;
    }
};

// An archive made by GNU tar of the members, in that order, from a folder the setup fills.
std::string gnuTar(const std::string& setup, const std::string& members, const std::string& compress = "cat") {
    const test::TempDir dir;
    // Without recursion the archive holds just the members named, so a test can list a folder
    // twice or put a file before its folder. The result goes one level up, outside the folder
    // being packed. The default "cat" leaves the archive uncompressed.
    const std::string script = setup + " && tar --no-recursion -cf - " + members + " | " + compress + " > ../out";
    fs::create_directory(dir / "in");
    EXPECT_EQ(test::runProcess({"sh", "-c", script}, {.cwd = dir / "in"}).status, 0);
    return test::readFile(dir / "out");
}

// One flow-style step with the fixed destination d. more is appended as further keys and brings
// its own comma: ", ifos: [linux]" gives {src: "...", dst: d, ifos: [linux]}.
std::string step(const std::string& src, const std::string& more = "") {
    return "  - {src: \"" + src + "\", dst: d" + more + "}\n";
}

TEST(Publish, TheReleaseCheckNamesEveryStepPlayersCouldNotInstall) {
    const std::string on = "https://cdn.example/";
    // Both names belong to one file, so tar writes the second as a hard link entry. Its type is
    // the character '1', which the report shows as its code, 49. The device entry of type '3'
    // further down gives 51 in the same way.
    const std::string hardLink = gnuTar("echo x > f && ln f hard", "f hard");
    // Each row holds one faulty step. Rows with files fail on the payload or on the step that
    // names it; rows without files must be refused for what the manifest says, although no payload
    // is there.
    struct Case {
        const char* why;
        std::string steps;
        std::map<std::string, std::string> files;
        std::string want;  // what follows "FAIL step 1" in the report; %S is the scratch folder
    } const cases[] = {
        {"a hard link", step(on + "a.tar"), {{"a.tar", hardLink}}, " (" + on + "a.tar): unexpected type: 49 in hard"},
        {"a folder listed twice, compressed",
         step(on + "b.tar.gz"),
         {{"b.tar.gz", gnuTar("mkdir d", "d d", "gzip")}},
         " (" + on + "b.tar.gz): mkdir %S/d: file exists"},
        {"a file before its folder, compressed",
         step(on + "c.tar.zst"),
         {{"c.tar.zst", gnuTar("mkdir d && echo x > d/f", "d/f d", "zstd")}},
         " (" + on + "c.tar.zst): open %S/d/f: no such file or directory"},
        {"a device",
         step(on + "e.tar"),
         {{"e.tar", test::TarBuilder().add({'3', "dev"}).end().bytes}},
         " (" + on + "e.tar): unexpected type: 51 in dev"},
        {"an entry leaving the destination",
         step(on + "f.tar"),
         {{"f.tar", test::TarBuilder().file("a/../../x", "x").end().bytes}},
         " (" + on + "f.tar): unexpected entry: "},
        {"a link in the way",
         step(on + "g.tar"),
         {{"g.tar", test::TarBuilder().link('2', "a", "/tmp").file("a/x", "x").end().bytes}},
         " (" + on + "g.tar): unexpected entry: %S/a/x path: %S"},
        {"not zstd",
         step(on + "h.tar.zst"),
         {{"h.tar.zst", "plain text"}},
         " (" + on + "h.tar.zst): zstd: Unknown frame descriptor"},
        {"not gzip",
         step(on + "i.tar.gz"),
         {{"i.tar.gz", "plain text"}},
         " (" + on + "i.tar.gz): gzip: incorrect header check"},
        {"the program's serial file as a destination",
         "  - {src: \"" + on + "s.txt\", dst: \"%INSTALLDIR%/bootstrap.serial\"}\n",
         {{"s.txt", "18446744073709551615"}},
         " (" + on + "s.txt): destination is one of the program's own files: /install-folder/bootstrap.serial"},
        {"an unknown platform tag",
         step(on + "n.txt", ", ifos: [linux, Linux]"),
         {{"n.txt", "x"}},
         " (" + on + "n.txt): unknown platform tag \"Linux\": no platform takes it"},
        {"a command for an unknown platform",
         "  - {command: [x], ifos: [macos]}\n",
         {},
         ": unknown platform tag \"macos\": no platform takes it"},
        {"a src fetched by no web scheme",
         step("ftp://cdn.example/a.tar"),
         {},
         " (ftp://cdn.example/a.tar): GET ftp://cdn.example/a.tar: unsupported protocol scheme"},
        {"a src without a scheme",
         step("cdn.example/a.tar"),
         {},
         " (cdn.example/a.tar): GET cdn.example/a.tar: unsupported protocol scheme"},
        {"an archive ending hidden by a query",
         step(on + "a.tar.zst?v=2"),
         {},
         " (" + on +
             "a.tar.zst?v=2): the text after the archive's ending makes the program move it into place unpacked"},
        {"an archive kind the program moves as it is",
         step(on + "a.tgz"),
         {},
         " (" + on +
             "a.tgz): only tar, tar.gz and tar.zst payloads are unpacked; this one would be moved into place as "
             "it is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Release release(c.steps, c.files);
        const test::ProcessResult checked = release.check();
        EXPECT_EQ(checked.status, 1);
        // The status is checked separately because this line alone tells which step failed. The 11
        // added below is the length of "FAIL step 1".
        const size_t at = checked.out.find("FAIL step 1");
        ASSERT_NE(at, std::string::npos) << checked.out << checked.err;
        // The scratch folder has a new random name on each run, so it is replaced by %S before
        // comparing. The pattern admits no blank, which keeps it from reaching back into the URL
        // earlier on the line.
        static const std::regex scratch("/[^ ]*/zorvik-verify-[A-Za-z0-9]{6}/1");
        const std::string line =
            std::regex_replace(checked.out.substr(at + 11, checked.out.find('\n', at) - at - 11), scratch, "%S");
        // Some rows give just the beginning of the message, such as "unexpected entry: ".
        EXPECT_TRUE(line.starts_with(c.want)) << line << "\nwant: " << c.want;
    }
}

TEST(Publish, AGoodReleasePassesAndABadOneIsNotSigned) {
    const std::string on = "https://cdn.example/";
    // The archive lists its folder before the file in it, the platform tags are known ones, and a
    // scheme in capitals is accepted. The third step has no payload in the release and still
    // passes.
    const Release good(
        step(on + "game.tar.zst") + step(on + "lib/n.txt") + step("HTTPS://elsewhere.example/x.tar") +
            "  - {command: [run], ifos: [linux, mac_x64, windows_x32]}\n",
        {{"lib/n.txt", "notes"}, {"game.tar.zst", gnuTar("mkdir bin && echo x > bin/start", "bin bin/start", "zstd")}});
    const test::ProcessResult passed = good.check();
    EXPECT_EQ(passed.status, 0) << passed.out << passed.err;
    // The command counts among the 4 steps but gets no line of its own, since nothing is fetched
    // for it.
    EXPECT_EQ(passed.out, "ok   manifest.yml (4 steps)\nok   step 1 (" + on + "game.tar.zst)\nok   step 2 (" + on +
                              "lib/n.txt)\nok   step 3 (HTTPS://elsewhere.example/x.tar)\n");

    const Release bad(step(on + "a.tar"), {{"a.tar", gnuTar("echo x > f && ln f hard", "f hard")}});
    // No separate check is run here: sign makes the release check itself, passes on its findings
    // and stops.
    const test::ProcessResult refused = bad.sign({});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("FAIL step 1 (" + on + "a.tar): unexpected type: 49 in hard"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("players could not install this release; nothing signed"), std::string::npos);
    // The target folder must not even have been created, so no half-made tree can be uploaded by
    // mistake.
    EXPECT_FALSE(fs::exists(bad.dir / "tree"));
}

TEST(Publish, SignWarnsWhenAReleaseRunsOfflineWithoutAnExpiry) {
    const std::string warning = "zorvik-pin-manifest: warning: offline: true without expires";
    // The warning depends on the finished manifest: an expiry counts whether it was written by
    // hand or added by --expires, and leaving out the pins does not silence the warning.
    struct Case {
        const char* name;
        std::string head;  // the manifest's keys before v1
        std::vector<std::string> options;
        bool warns;
    } const cases[] = {
        {"offline", "offline: true\n", {}, true},
        {"offline, unpinned", "offline: true\n", {"--unpinned"}, true},
        {"offline with --expires", "offline: true\n", {"--expires", "30"}, false},
        {"offline with an expiry written", "offline: true\nexpires: 2999-01-01T00:00:00Z\n", {}, false},
        {"not offline", "offline: false\n", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Release release("  - {command: [run]}\n");
        // Replaces the manifest that the constructor wrote, because the constructor puts its text
        // below v1 and these keys have to stand before it.
        test::writeFile(release.root + "/manifest.yml", c.head + "v1:\n  - {command: [run]}\n");
        const test::ProcessResult signed_ = release.sign(c.options);
        // A warning does not stop the signing, so the status is 0 in each row.
        EXPECT_EQ(signed_.status, 0) << signed_.err;
        EXPECT_EQ(signed_.err.find(warning) != std::string::npos, c.warns) << signed_.err;
    }
}

// A script copied elsewhere finds no helper beside it; it must say so, not run an empty command.
TEST(Publish, AMissingHelperIsNamedAndNothingIsSigned) {
    const Release release("  - {command: [run]}\n");
    const std::string script = release.dir / "zorvik-publish";
    fs::copy_file(test::sourcePath("tools/zorvik-publish"), script);
    // A path that does not exist. It is handed over in ZORVIK_VERIFY_TREE, so the script cannot
    // fall back on a helper that happens to be built.
    const std::string nowhere = release.dir / "nowhere/zorvik-verify-tree";
    const auto missing = [](const std::string& helper) {
        return "zorvik-publish: " + helper + " not built (make build, or set ZORVIK_VERIFY_TREE)\n";
    };
    // Which helper is missed first depends on the options: a plain sign needs the release check
    // before anything else, while with --unchecked the pinning tool is the first one needed, even
    // for a manifest signed as written.
    struct Case {
        const char* name;
        std::function<test::ProcessResult()> run;
        std::string want;
    } const cases[] = {
        {"sign", [&] { return release.sign({}, script, nowhere); }, missing("zorvik-verify-tree")},
        {"sign unchecked", [&] { return release.sign({"--unchecked"}, script, nowhere); },
         missing("zorvik-pin-manifest")},
        {"sign as written",
         [&] {
             return release.sign({"--unchecked", "--as-written"}, script, nowhere);
         },
         missing("zorvik-pin-manifest")},
        {"verify",
         [&] {
             // Neither the tree nor a server at this address exists. The missing helper has to be
             // reported before either matters.
             return test::runProcess({script, "verify", release.dir / "tree", "127.0.0.1:1"},
                                     {.env = {{"ZORVIK_VERIFY_TREE", nowhere}}});
         },
         missing("zorvik-verify-tree")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ProcessResult ran = c.run();
        EXPECT_EQ(ran.status, 1);
        // The whole of standard error is compared, so a complaint from the shell beside the
        // script's own message would fail the test.
        EXPECT_EQ(ran.err, c.want);
        EXPECT_FALSE(fs::exists(release.dir / "tree"));
    }
}

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

// A game-like tar.zst made by GNU tar: a member above a frame's worth alone, runs of small
// ones, a long name (GNU's extension header), a link, names with blanks; and the digest of
// each file as sha256sum gives it.
struct GameArchive {
    test::TempDir dir;
    std::string bytes;
    std::map<std::string, std::string> digests;

    GameArchive() {
        // 125 characters, and 130 with the file in it, which is more than the 100 bytes of a tar
        // header's name field. This makes GNU tar write its extension header.
        const std::string deep = "game/" + std::string(120, 'p');
        // big.jar comes to 1,988,895 bytes, the digits and line breaks of the numbers 1 to 300000.
        // The forty small files have about 43 kB each, the first 43,893, so several of them fit
        // where big.jar needs a frame for itself.
        const std::string setup =
            "mkdir -p game/lib 'game/a dir' " + deep +
            " && seq 1 300000 > game/lib/big.jar && echo run > game/start && chmod 755 "
            "game/start && for i in $(seq 1 40); do seq $i 9000 > game/lib/s$i.txt; done"
            " && echo note > 'game/a dir/n o.txt' && ln -s lib/big.jar game/link && echo deep > " +
            deep + "/file";
        fs::create_directory(dir / "in");
        EXPECT_EQ(test::runProcess({"sh", "-c", setup + " && tar -cf - game | zstd -q > ../game.tar.zst"},
                                   {.cwd = dir / "in"})
                      .status,
                  0);
        bytes = test::readFile(dir / "game.tar.zst");
        std::istringstream sums(
            test::runProcess({"sh", "-c", "find game -type f -exec sha256sum {} +"}, {.cwd = dir / "in"}).out);
        // sha256sum prints 64 hex digits, two separating characters and the path, so the path
        // starts at 66. As find starts from "game", the paths have the same form as those in the
        // file index.
        for (std::string line; std::getline(sums, line);) digests[line.substr(66)] = line.substr(0, 64);
    }
};

const std::string cdn = "https://cdn.example/";

// Runs verify as the maker would and returns both output streams joined, with the exit status in
// status. The host is that of cdn, so steps with such a src are looked up in the tree.
std::string verifyReport(const std::string& tree, const std::string& ring, int& status) {
    const test::ProcessResult checked = test::runProcess(
        {test::sourcePath("tools/zorvik-publish"), "verify", tree, "cdn.example", ring, test::productUserId},
        {.env = {{"ZORVIK_VERIFY_TREE", test::buildPath("tools/zorvik-verify-tree")}}});
    status = checked.status;
    return checked.out + checked.err;
}

TEST(Publish, SignPublishesTarZstPayloadsInFramesWithTheirIndex) {
    const GameArchive game;
    const Release release(step(cdn + "game.tar.zst"), {{"game.tar.zst", game.bytes}});
    const test::ProcessResult signed_ = release.sign({});
    ASSERT_EQ(signed_.status, 0) << signed_.err;
    const std::string payload = release.dir / "tree/game.tar.zst";
    const std::string indexText = test::readFile(payload + ".index");
    // The index has no signature of its own. Its digest stands in the signed manifest, which ties
    // the two together.
    EXPECT_FALSE(fs::exists(payload + ".index.gpg"));

    const auto manifest = decodeManifest(test::readFile(release.dir / "tree/bootstrap/manifest.yml"));
    ASSERT_TRUE(manifest.has_value()) << manifest.error().text;
    EXPECT_EQ(manifest->V1.at(0).Index, UpdateSignature(indexText).Suffix().substr(1));
    const Result<FileIndex> index = parseFileIndex(indexText);
    ASSERT_TRUE(index.has_value()) << index.error().text;
    // The size is that of the payload in the tree, which signing has packed anew in frames, not of
    // the archive in the release folder.
    EXPECT_EQ(index->payloadSize, static_cast<std::int64_t>(fs::file_size(payload)));

    // Every member as the unpacker places it, each file with its content's digest.
    std::map<std::string, std::string> digests;
    std::map<std::int64_t, int> entriesPerFrame;
    // Entries in the same frame carry the same frameOffset, so counting by offset shows how many
    // members share a frame.
    for (const IndexEntry& entry : index->entries) {
        if (entry.type == IndexEntry::Type::File) digests[entry.path] = entry.sha256;
        ++entriesPerFrame[entry.frameOffset];
    }
    EXPECT_EQ(digests, game.digests);
    EXPECT_EQ(index->entries.size(), game.digests.size() + 5);  // game, its three folders and the link
    // Looks up an entry by its path. The path must be in the index, because the iterator is
    // dereferenced without a check.
    const auto entry = [&](const std::string& path) {
        return *std::ranges::find(index->entries, path, &IndexEntry::path);
    };
    EXPECT_EQ(entry("game/link").target, "lib/big.jar");
    EXPECT_EQ(entry("game/start").mode, 0755u);
    // A large member has a frame to itself, so that it can be fetched alone, while small ones are
    // grouped to spare a frame for each.
    EXPECT_EQ(entriesPerFrame[entry("game/lib/big.jar").frameOffset], 1);
    EXPECT_GT(entriesPerFrame[entry("game/lib/s20.txt").frameOffset], 10);
    // The end-of-archive blocks follow, in a frame of their own.
    const IndexEntry& last = index->entries.back();
    // Strictly less: bytes must remain after the frame of the last entry.
    EXPECT_LT(last.frameOffset + last.frameLength, index->payloadSize);

    // Today's unpacker and GNU tar read the frames as one stream, to the same tree.
    const test::TempDir out;
    ASSERT_EQ(test::runProcess({"tar", "--zstd", "-xf", payload, "-C", out.path()}).status, 0);
    const Result<> unpacked = UnpackFile(UnpackTarZst, payload, out / "ours");
    ASSERT_TRUE(unpacked.has_value()) << unpacked.error().text;
    // "ours" lies inside the folder it is compared with, so it has to be left out. Links are
    // compared as links, not by the files they point to.
    const test::ProcessResult diff = test::runProcess(
        {"diff", "-r", "--no-dereference", "-x", "._bootstrap", "-x", "ours", out.path(), out / "ours"});
    EXPECT_EQ(diff.status, 0) << diff.out;

    test::writeFile(release.dir / "ring.asc", test::testKey("product").publicRing);
    int status = 0;
    const std::string report = verifyReport(release.dir / "tree", release.dir / "ring.asc", status);
    EXPECT_EQ(status, 0) << report;
}

// What the index cannot describe stops the signing unless the maker publishes it unindexed.
TEST(Publish, SignRefusesToIndexAPathListedTwice) {
    // With --hard-dereference the second f is stored as a full file. As a hard link it would be
    // refused for its type and would not reach the test for duplicate paths.
    const Release release(step(cdn + "a.tar.zst"),
                          {{"a.tar.zst", gnuTar("echo x > f", "--hard-dereference f f", "zstd")}});
    const test::ProcessResult refused = release.sign({});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("file index: duplicate path: f"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("a.tar.zst cannot be published indexed"), std::string::npos) << refused.err;

    const test::ProcessResult unindexed = release.sign({"--unindexed"});
    ASSERT_EQ(unindexed.status, 0) << unindexed.err;
    EXPECT_FALSE(fs::exists(release.dir / "tree/a.tar.zst.index"));
    // An unindexed payload is published byte for byte as the maker packed it, without new frames.
    EXPECT_EQ(test::readFile(release.dir / "tree/a.tar.zst"), test::readFile(release.root + "/a.tar.zst"));
    const auto manifest = decodeManifest(test::readFile(release.dir / "tree/bootstrap/manifest.yml"));
    ASSERT_TRUE(manifest.has_value());
    // The index pin is missing, but the payload's own signature must still be pinned.
    EXPECT_EQ(manifest->V1.at(0).Index, "");
    EXPECT_FALSE(manifest->V1.at(0).Sig.empty());
}

// A tree whose index is not its pin's, or whose pinned index does not describe the payload.
TEST(Publish, VerifyRefusesAnIndexThatDoesNotMatch) {
    const GameArchive game;
    const Release release(step(cdn + "game.tar.zst"), {{"game.tar.zst", game.bytes}});
    ASSERT_EQ(release.sign({}).status, 0);
    const test::OpenPgpKey key = test::testKey("product");
    test::writeFile(release.dir / "ring.asc", key.publicRing);
    const std::string tree = release.dir / "tree";
    const std::string indexPath = tree + "/game.tar.zst.index";
    const std::string manifestPath = tree + "/bootstrap/manifest.yml";
    const std::string indexText = test::readFile(indexPath), manifestText = test::readFile(manifestPath);
    const std::string pin = UpdateSignature(indexText).Suffix().substr(1);
    // Writes the index and signs the manifest again with the index's digest as its pin.
    const auto repin = [&](const std::string& index) {
        test::writeFile(indexPath, index);
        std::string manifest = manifestText;
        manifest.replace(manifest.find(pin), pin.size(), UpdateSignature(index).Suffix().substr(1));
        test::writeFile(manifestPath, manifest);
        const test::KeyLock lock(key.dir);
        EXPECT_EQ(test::runProcess({"gpg", "--batch", "--yes", "--quiet", "--local-user", test::fingerprint(key.dir),
                                    "--armor", "--detach-sign", "--output", manifestPath + ".gpg", manifestPath},
                                   {.env = {{"GNUPGHOME", key.dir + "/home"}}})
                      .status,
                  0);
        test::stopGpgAgent(key.dir + "/home");
    };
    const FileIndex good = parseFileIndex(indexText).value();
    // Three indexes that are well formed but wrong about the payload. They are pinned and signed
    // properly, so that verify has to find the fault by comparing them with the payload itself.
    FileIndex otherDigest = good, otherFrame = good, otherSize = good;
    otherDigest.entries.back().sha256 = std::string(64, '0');
    // Shortens the first frame by one byte in each entry that lies in it, so that these entries
    // still agree with one another about their frame.
    for (IndexEntry& entry : otherFrame.entries) entry.frameLength -= entry.frameOffset == 0 ? 1 : 0;
    otherSize.payloadSize += 1;
    std::string flipped = indexText;
    // Flips the lowest bit of the last character but one, turning a '0' into a '1' for instance.
    // The file keeps its length and differs in a single byte.
    flipped[flipped.size() - 2] ^= 1;

    const std::string fail = "FAIL step 1 (" + cdn + "game.tar.zst): ";
    // The first row signs the unchanged index again, which shows that repin itself yields a tree
    // that passes. The second relies on the pin left by the first: it changes the index alone and
    // leaves the manifest as it is.
    struct Case {
        const char* name;
        std::function<void()> stage;
        std::string want;  // the start of the step's line
    } const cases[] = {
        {"as signed", [&] { repin(indexText); }, "ok   step 1 (" + cdn + "game.tar.zst)"},
        {"changed after signing", [&] { test::writeFile(indexPath, flipped); }, fail + "file index not the one pinned"},
        {"a digest that is not the content's", [&] { repin(formatFileIndex(otherDigest)); },
         fail + "frame at " + std::to_string(otherDigest.entries.back().frameOffset) +
             " does not hold the entries the file index lists"},
        {"a frame cut short", [&] { repin(formatFileIndex(otherFrame)); },
         fail + "frame at 0 does not hold the entries the file index lists"},
        {"another payload's size", [&] { repin(formatFileIndex(otherSize)); },
         fail + "file index of a payload of another size: " + std::to_string(otherSize.payloadSize)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.stage();
        int status = 0;
        const std::string report = verifyReport(tree, release.dir / "ring.asc", status);
        EXPECT_EQ(status, c.want.starts_with("ok") ? 0 : 1) << report;
        EXPECT_NE(report.find(c.want), std::string::npos) << report;
    }
}

}  // namespace
}  // namespace zorvik
