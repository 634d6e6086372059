#include "update/manifest.hpp"

#include "platform/platform_tags.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zorvik {
namespace {

// Turns a step into one line of text, so that a failed comparison prints something readable. The
// {:?} format quotes and escapes src and dst, which keeps an empty string or a newline visible.
std::string describe(const UpdateStep& step) {
    return fmt::format("src={:?} dst={:?} command={} fork={} ifos={}", step.Src, step.Dst, fmt::join(step.Command, "|"),
                       step.Fork, fmt::join(step.IfOS, "|"));
}

// One text per step in manifest order, so comparing the lists also checks the order and number of
// steps.
std::vector<std::string> describe(const Manifest& manifest) {
    std::vector<std::string> steps;
    for (const UpdateStep& step : manifest.V1) steps.push_back(describe(step));
    return steps;
}

TEST(DecodeManifest, DocumentsGiveTheirSteps) {
    struct Case {
        const char* name;
        const char* document;
        std::vector<UpdateStep> want;
    };
    // Fields are given in the order src, dst, command, fork, ifos, and those left out keep their
    // defaults. Mind the braces: {} expects no steps at all, while {{}} expects one step with its
    // fields empty. In the row "sequence of merges", dst is the step's own "s", command comes from
    // c, fork and ifos come from a through c's merge, and b, merged last, supplies nothing. The
    // mappings that merge themselves or each other must still finish decoding, with each field
    // taken once.
    const Case cases[] = {
        {"empty document", "", {}},
        {"comments only", "# nothing here\n", {}},
        {"null document", "~\n", {}},
        {"no v1", "v2:\n  - src: a\n", {}},
        {"null v1", "v1:\n", {}},
        {"empty v1", "v1: []\n", {}},
        {"every field, block style",
         "v1:\n"
         "  - src: https://h/pack.tar.zst\n"
         "    dst: '%INSTALLDIR%/pack'\n"
         "    command:\n      - '%INSTALLDIR%/pack/bin/start'\n      - --from\n"
         "    fork: true\n"
         "    ifos: [mac_x64]\n",
         {{"https://h/pack.tar.zst",
           "%INSTALLDIR%/pack",
           {"%INSTALLDIR%/pack/bin/start", "--from"},
           true,
           {"mac_x64"}}}},
        {"flow style and quoted keys", "{\"v1\": [{\"src\": a, 'dst': b}]}", {{"a", "b"}}},
        {"unknown keys and other cases ignored",
         "other: [1, 2]\nv1:\n  - Src: https://h/x\n    DST: d\n    extra: {a: b}\n    command: [tool]\n",
         {{"", "", {"tool"}}}},
        {"unknown top-level key given twice",
         "notes: a\nnotes: b\nv1:\n  - command: [a]\nnotes: c\n",
         {{"", "", {"a"}}}},
        {"nulls leave fields empty",
         "v1:\n  - src: ~\n    dst: null\n    command:\n    fork: NULL\n    ifos: Null\n",
         {{}}},
        {"scalars kept as their literal text",
         "v1:\n  - src: 8\n    dst: 2024-01-02\n    command: [tool, 8, 0x1F, 1.50, true, \"null\", ~]\n",
         {{"8", "2024-01-02", {"tool", "8", "0x1F", "1.50", "true", "null", ""}}}},
        {"identical steps kept in order",
         "v1:\n  - command: [a]\n  - command: [a]\n  - command: [b]\n",
         {{"", "", {"a"}}, {"", "", {"a"}}, {"", "", {"b"}}}},
        {"aliased step decoded at each use",
         "v1:\n  - &s {command: [a], ifos: [linux]}\n  - *s\n",
         {{"", "", {"a"}, false, {"linux"}}, {"", "", {"a"}, false, {"linux"}}}},
        // Flow content stands right of its block's first key or "-", not of its anchor or tag.
        {"anchored mapping used as a step",
         "defaults: &step\n  command: [run, \"%INSTALLDIR%/x\"]\n  ifos: [linux]\nv1:\n  - *step\n",
         {{"", "", {"run", "%INSTALLDIR%/x"}, false, {"linux"}}}},
        {"tagged sequence of steps",
         "v1: !!seq\n  - {command: [a],\n    ifos: [b]}\n",
         {{"", "", {"a"}, false, {"b"}}}},
        {"anchored sequence at its key's column",
         "v1: &steps\n- {command: [a],\n ifos: [b]}\n",
         {{"", "", {"a"}, false, {"b"}}}},
        {"nested anchored and tagged mappings",
         "defaults: &defaults\n"
         "  linux: &linux !!map\n"
         "    command: [run,\n     x]\n"
         "  flags: {a: b,\n   c: d}\n"
         "v1:\n  - *linux\n",
         {{"", "", {"run", "x"}}}},
        // Merge keys: the mapping's own keys win, then the earlier merged mappings, each with
        // its own merges.
        {"merged defaults",
         "defaults: &step\n  command: [run]\n  ifos: [linux]\nv1:\n  - <<: *step\n    src: https://h/x\n",
         {{"https://h/x", "", {"run"}, false, {"linux"}}}},
        {"merged defaults overridden before and after the merge",
         "defaults: &step {command: [run], ifos: [linux], fork: yes}\n"
         "v1:\n  - ifos: [mac_x64]\n    <<: *step\n    fork: no\n",
         {{"", "", {"run"}, false, {"mac_x64"}}}},
        {"sequence of merges",
         "a: &a {fork: yes, ifos: [a]}\n"
         "b: &b {ifos: [b], command: [b], dst: b}\n"
         "c: &c {<<: *a, command: [c]}\n"
         "v1:\n  - <<: [*c, *b]\n    dst: s\n",
         {{"", "s", {"c"}, true, {"a"}}}},
        {"merge at the top level",
         "base: &base\n  v1: [{command: [a]}]\n  notes: x\n<<: *base\nnotes: y\n",
         {{"", "", {"a"}}}},
        {"top-level v1 over a merged one",
         "base: &base {v1: [{command: [a]}]}\n<<: *base\nv1: [{command: [b]}]\n",
         {{"", "", {"b"}}}},
        {"quoted << an ordinary key",
         "defaults: &step {command: [run]}\nv1:\n  - '<<': *step\n    dst: d\n",
         {{"", "d"}}},
        {"mapping merging itself", "v1:\n  - &s {<<: *s, command: [a]}\n", {{"", "", {"a"}}}},
        {"mappings merging each other",
         "a: &a {<<: &b {<<: *a, ifos: [x]}, command: [y]}\nv1: [*a, *b]\n",
         {{"", "", {"y"}, false, {"x"}}, {"", "", {"y"}, false, {"x"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto manifest = decodeManifest(c.document);
        // Stops here on a failure, since reading the steps below needs a value.
        ASSERT_TRUE(manifest.has_value()) << manifest.error().text;
        std::vector<std::string> want;
        // The expected steps go through the same describe(), so both sides are written alike.
        for (const UpdateStep& step : c.want) want.push_back(describe(step));
        EXPECT_EQ(describe(*manifest), want);
    }
}

TEST(DecodeManifest, StepsForThisBuildKeepTheirOrder) {
    // Tags differ between builds, so the document is filled in from the table for the running one.
    // That entry must hold at least two tags, or at() throws.
    const std::vector<std::string>& tags = platformTags.at(OSArch());
    // The commands are just labels for the steps. Step 5 needs only one matching tag among
    // several, and steps 3 and 4 show that absent and empty ifos both mean everywhere. Step 6 uses
    // the OSArch() string, which is not itself a tag, and step 7 a tag with an X in front, so
    // neither matches. In step 8 the key Ifos is ignored for its case and the real ifos decides.
    // Doubled braces stand for single ones in the format string.
    const auto manifest =
        decodeManifest(fmt::format("v1:\n"
                                   "  - {{command: [1], ifos: [{0}]}}\n"
                                   "  - {{command: [2], ifos: [windows_x32]}}\n"
                                   "  - {{command: [3]}}\n"
                                   "  - {{command: [4], ifos: []}}\n"
                                   "  - {{command: [5], ifos: [windows, {1}]}}\n"
                                   "  - {{command: [6], ifos: [{2}]}}\n"
                                   "  - {{command: [7], ifos: [{3}]}}\n"
                                   "  - {{command: [8], Ifos: [windows_x32], ifos: [{1}]}}\n"
                                   "  - {{command: [9], src: https://h/p}}\n"
                                   "  - {{command: [10], Src: https://h/p, dst: p}}\n",
                                   tags.at(0), tags.at(1), OSArch(), "X" + tags.at(0)));
    ASSERT_TRUE(manifest.has_value()) << manifest.error().text;
    std::string eligible, installs;
    for (const auto& step : manifest->V1) {
        if (step.IsEligible()) eligible += step.Command.at(0) + " ";
        if (step.IsInstall()) installs += step.Command.at(0) + " ";
    }
    // Steps 2, 6 and 7 drop out and the rest keep their order. Step 2 names windows_x32, so the
    // expected text holds for builds other than that one.
    EXPECT_EQ(eligible, "1 3 4 5 8 9 10 ");
    // Step 9 has a src but no dst, and step 10 has a dst but only a miscased Src, so neither
    // counts as an install.
    EXPECT_EQ(installs, "");
}

// fork in a step and offline at the top level read the same words.
TEST(DecodeManifest, BooleansTakeTheBooleanWordsOnly) {
    struct Case {
        const char* name;
        const char* document;  // {} is the word
        std::function<bool(const Manifest&)> value;
    };
    const Case cases[] = {
        {"fork", "v1:\n  - fork: {}\n", [](const Manifest& m) { return m.V1.at(0).Fork; }},
        {"offline", "offline: {}\nv1: []\n", [](const Manifest& m) { return m.Offline; }},
        {"http2", "http2: {}\nv1: []\n", [](const Manifest& m) { return m.Http2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decode = [&](const char* word) {
            return decodeManifest(fmt::format(fmt::runtime(c.document), word));
        };
        for (const char* word : {"true", "True", "TRUE", "y", "Y", "yes", "Yes", "YES", "on", "On", "ON"}) {
            SCOPED_TRACE(word);
            const auto manifest = decode(word);
            ASSERT_TRUE(manifest.has_value()) << manifest.error().text;
            EXPECT_TRUE(c.value(*manifest));
        }
        for (const char* word : {"false", "False", "FALSE", "n", "N", "no", "No", "NO", "off", "Off", "OFF", "~", ""}) {
            SCOPED_TRACE(word);
            const auto manifest = decode(word);
            ASSERT_TRUE(manifest.has_value()) << manifest.error().text;
            EXPECT_FALSE(c.value(*manifest));
        }
        // Quoted words are text; the rest are not booleans at all.
        for (const char* word : {"maybe", "\"true\"", "'yes'", "tRUE", "yES", "1", "[true]", "{a: b}"}) {
            SCOPED_TRACE(word);
            EXPECT_FALSE(decode(word).has_value());
        }
    }
    EXPECT_FALSE(decodeManifest("v1: []\n").value().Offline);  // absent
    EXPECT_FALSE(decodeManifest("v1: []\n").value().Http2);
}

TEST(DecodeManifest, MirrorsKeepTheirOrderAndSpelling) {
    const auto manifest = decodeManifest(
        "mirrors:\n  - https://b.example/zorvik/\n  - 'https://a.example:8443'\n  - https://b.example/zorvik/\n"
        "v1: []\n");
    ASSERT_TRUE(manifest.has_value()) << manifest.error().text;
    EXPECT_EQ(manifest->Mirrors, (std::vector<std::string>{"https://b.example/zorvik/", "https://a.example:8443",
                                                           "https://b.example/zorvik/"}));
    EXPECT_TRUE(decodeManifest("mirrors: ~\n").value().Mirrors.empty());
    EXPECT_TRUE(decodeManifest("v1: []\n").value().Mirrors.empty());
}

TEST(DecodeManifest, StepsAreSeparateRecords) {
    // The run edits steps in place, so two uses of one alias must not share a record.
    auto manifest = decodeManifest("v1:\n  - &s {dst: a}\n  - *s\n");
    ASSERT_TRUE(manifest.has_value());
    ASSERT_EQ(manifest->V1.size(), 2u);
    // Edits the first record only; if the two shared storage, the second would read "changed" too.
    manifest->V1[0].Dst = "changed";
    EXPECT_EQ(manifest->V1[1].Dst, "a");
}

TEST(DecodeManifest, WrongKindsFailWithTheirLines) {
    struct Case {
        const char* name;
        std::string document;
        std::string want;
    };
    const std::string serialWanted = "want a positive integer up to 9007199254740992";
    const std::string sizeWanted = "want a byte count up to 1000000000";
    const std::string mirrorWanted = "want an https URL without query or fragment";
    const Case cases[] = {
        {"scalar command", "v1:\n  - command: tool\n", "line 2: command is \"tool\", want a sequence"},
        {"fork maybe", "v1:\n  - fork: maybe\n", "line 2: fork is \"maybe\", want a boolean"},
        {"sequence in src", "v1:\n  - src: [a]\n", "line 2: src is a sequence, want a scalar"},
        {"mapping in dst", "v1:\n  - dst: {a: b}\n", "line 2: dst is a mapping, want a scalar"},
        {"nested list in command", "v1:\n  - command: [[a]]\n", "line 2: command element is a sequence, want a scalar"},
        {"mapping in ifos", "v1:\n  - ifos: {mac: 1}\n", "line 2: ifos is a mapping, want a sequence"},
        {"scalar v1", "v1: steps\n", "line 1: v1 is \"steps\", want a sequence"},
        {"scalar step", "v1:\n  - tool\n", "line 2: step is \"tool\", want a mapping"},
        {"null step rejected", "v1:\n  - ~\n  - command: [a]\n", "line 2: step is null, want a mapping"},
        {"scalar top level", "just text\n", "line 1: top level is \"just text\", want a mapping"},
        {"scalar shown escaped", "v1:\n  - command: \"a\\\"b\\n\"\n",
         "line 2: command is \"a\\\"b\\n\", want a sequence"},
        {"sequence top level", "- src: a\n", "line 1: top level is a sequence, want a mapping"},
        {"key twice in a step", "v1:\n  - src: a\n    dst: b\n    src: a\n", "line 4: key src given twice"},
        {"unknown key twice in a step", "v1:\n  - note: a\n    note: b\n", "line 3: key note given twice"},
        {"a key's control characters shown escaped", "v1:\n  - \"\\e[2K\": a\n    \"\\e[2K\": b\n",
         "line 3: key \\x1b[2K given twice"},
        {"v1 twice", "v1: []\nv1:\n  - command: [a]\n", "line 2: key v1 given twice"},
        {"v1 twice among notes given twice", "notes: a\nv1: []\nnotes: b\n\"v1\": []\n", "line 4: key v1 given twice"},
        {"offline maybe", "offline: maybe\nv1: []\n", "line 1: offline is \"maybe\", want a boolean"},
        {"offline twice", "offline: true\nv1: []\noffline: false\n", "line 3: key offline given twice"},
        {"http2 maybe", "http2: maybe\n", "line 1: http2 is \"maybe\", want a boolean"},
        {"http2 twice", "http2: true\nhttp2: true\n", "line 2: key http2 given twice"},
        {"mirrors as one scalar", "mirrors: https://m.example\n",
         "line 1: mirrors is \"https://m.example\", want a sequence"},
        {"mirrors twice", "mirrors: []\nmirrors: []\n", "line 2: key mirrors given twice"},
        {"a mirror over plain http", "mirrors: [http://m.example]\n",
         "line 1: mirrors element is \"http://m.example\", " + mirrorWanted},
        {"a mirror of another scheme", "mirrors:\n  - ftp://m.example\n",
         "line 2: mirrors element is \"ftp://m.example\", " + mirrorWanted},
        {"a mirror without host", "mirrors: ['https:///tree']\n",
         "line 1: mirrors element is \"https:///tree\", " + mirrorWanted},
        {"a mirror with a query", "mirrors: ['https://m.example/?a']\n",
         "line 1: mirrors element is \"https://m.example/?a\", " + mirrorWanted},
        {"a mirror with a fragment", "mirrors: ['https://m.example/#a']\n",
         "line 1: mirrors element is \"https://m.example/#a\", " + mirrorWanted},
        {"a mirror with a blank", "mirrors: ['https://m.example/a b']\n",
         "line 1: mirrors element is \"https://m.example/a b\", " + mirrorWanted},
        {"a mirror with a line feed", "mirrors: [\"https://m.example/\\n\"]\n",
         "line 1: mirrors element is \"https://m.example/\\n\", " + mirrorWanted},
        {"a null mirror", "mirrors: [~]\n", "line 1: mirrors element is null, " + mirrorWanted},
        {"a mirror as a mapping", "mirrors: [{url: https://m.example}]\n",
         "line 1: mirrors element is a mapping, want a scalar"},
        {"merge of a scalar", "v1:\n  - <<: defaults\n",
         "line 2: merge is \"defaults\", want a mapping or a sequence of mappings"},
        {"merge of null", "v1:\n  - src: a\n    <<: ~\n",
         "line 3: merge is null, want a mapping or a sequence of mappings"},
        {"merge of a sequence among mappings", "d: &d {src: a}\nv1:\n  - <<:\n      - *d\n      - [x]\n",
         "line 5: merge element is a sequence, want a mapping"},
        {"merge given twice", "d: &d {src: a}\nv1:\n  - <<: *d\n    <<: *d\n", "line 4: key << given twice"},
        {"merge given twice at the top level", "d: &d {}\n<<: *d\n<<: *d\n", "line 3: key << given twice"},
        {"merged field shown at its line", "d: &d {command: run}\nv1:\n  - <<: *d\n",
         "line 1: command is \"run\", want a sequence"},
        {"long scalar shown by its start", "v1:\n  - command: 0123456789012345678901234567890123456789tail\n",
         "line 2: command is \"0123456789012345678901234567890123456789...\", want a sequence"},
        {"cut before a character", "v1:\n  - fork: 012345678901234567890123456789012345678\u00e9\n",
         "line 2: fork is \"012345678901234567890123456789012345678...\", want a boolean"},
        {"serial zero", "serial: 0\n", "line 1: serial is \"0\", " + serialWanted},
        {"serial negative", "serial: -3\n", "line 1: serial is \"-3\", " + serialWanted},
        {"serial read as octal elsewhere", "serial: 010\n", "line 1: serial is \"010\", " + serialWanted},
        {"serial quoted", "serial: \"4\"\n", "line 1: serial is \"4\", " + serialWanted + ", without quotes or tag"},
        {"serial tagged", "serial: !!int 4\n", "line 1: serial is \"4\", " + serialWanted + ", without quotes or tag"},
        {"serial above 2^53", "serial: 9007199254740993\n", "line 1: serial is \"9007199254740993\", " + serialWanted},
        {"serial beyond 64 bits", "serial: 18446744073709551616\n",
         "line 1: serial is \"18446744073709551616\", " + serialWanted},
        {"serial fractional", "serial: 4.5\n", "line 1: serial is \"4.5\", " + serialWanted},
        {"serial twice", "serial: 4\nserial: 5\n", "line 2: key serial given twice"},
        {"expiry without zone", "expires: 2027-01-31T00:00:00\n",
         "line 1: expires is \"2027-01-31T00:00:00\", want a UTC time such as 2027-01-31T00:00:00Z"},
        {"expiry on a day that does not exist", "expires: 2027-02-29T00:00:00Z\n",
         "line 1: expires is \"2027-02-29T00:00:00Z\", want a UTC time such as 2027-01-31T00:00:00Z"},
        {"expiry at hour 24", "expires: 2027-01-31T24:00:00Z\n",
         "line 1: expires is \"2027-01-31T24:00:00Z\", want a UTC time such as 2027-01-31T00:00:00Z"},
        {"expiry as a date", "expires: 2027-01-31\n",
         "line 1: expires is \"2027-01-31\", want a UTC time such as 2027-01-31T00:00:00Z"},
        {"expiry as a sequence", "expires: [2027]\n",
         "line 1: expires is a sequence, want a UTC time such as 2027-01-31T00:00:00Z"},
        {"sig one digit short", "v1:\n  - sig: " + std::string(63, 'a') + "\n",
         "line 2: sig is \"" + std::string(40, 'a') + "...\", want 64 hex digits"},
        {"sig not hex", "v1:\n  - sig: " + std::string(63, 'a') + "g\n",
         "line 2: sig is \"" + std::string(40, 'a') + "...\", want 64 hex digits"},
        {"index one digit long",
         "v1:\n  - sig: " + std::string(64, 'a') + "\n    index: " + std::string(65, 'b') + "\n",
         "line 3: index is \"" + std::string(40, 'b') + "...\", want 64 hex digits"},
        {"index as a sequence", "v1:\n  - {sig: " + std::string(64, 'a') + ", index: [b]}\n",
         "line 2: index is a sequence, want 64 hex digits"},
        {"index without sig", "v1:\n  - src: a.tar.zst\n    index: " + std::string(64, 'b') + "\n",
         "line 3: index without sig"},
        {"index beside a null sig", "v1:\n  - {sig: ~, index: " + std::string(64, 'b') + "}\n",
         "line 2: index without sig"},
        {"size negative", "v1:\n  - size: -1\n", "line 2: size is \"-1\", " + sizeWanted},
        {"size in words", "v1:\n  - size: 1 MB\n", "line 2: size is \"1 MB\", " + sizeWanted},
        {"size quoted", "v1:\n  - size: '9'\n", "line 2: size is \"9\", " + sizeWanted + ", without quotes or tag"},
        {"size over the body limit", "v1:\n  - size: 1000000001\n", "line 2: size is \"1000000001\", " + sizeWanted},
        {"size at the 64-bit limit", "v1:\n  - size: 9223372036854775807\n",
         "line 2: size is \"9223372036854775807\", " + sizeWanted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto manifest = decodeManifest(c.document);
        ASSERT_FALSE(manifest.has_value());
        EXPECT_EQ(manifest.error().text, "cannot decode manifest: " + c.want);
        EXPECT_FALSE(manifest.error().isNetwork());
    }
}

TEST(DecodeManifest, PinsTieTheDocumentToOneRelease) {
    const std::string digest = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";
    const auto manifest = decodeManifest(
        "serial: 9007199254740992\nexpires: 2027-01-31T23:59:58Z\nv1:\n"
        "  - {src: a, dst: b, sig: " +
        digest +
        ", size: 0}\n"
        "  - {src: c, dst: d, size: 1000000000}\n"
        "  - {src: e, dst: f, sig: ~, size: null}\n"
        "  - {src: g.tar.zst, dst: h, sig: " +
        std::string(64, 'a') + ", index: " + digest + "}\n");
    ASSERT_TRUE(manifest.has_value()) << manifest.error().text;
    EXPECT_EQ(manifest->Serial, 9007199254740992u);
    EXPECT_EQ(manifest->Expires, std::chrono::sys_days(std::chrono::year(2027) / 1 / 31) + std::chrono::hours(23) +
                                     std::chrono::minutes(59) + std::chrono::seconds(58));
    ASSERT_EQ(manifest->V1.size(), 4u);
    EXPECT_EQ(manifest->V1[0].Sig, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_EQ(manifest->V1[0].Index, "");
    EXPECT_EQ(manifest->V1[0].Size, 0);
    EXPECT_EQ(manifest->V1[1].Sig, "");
    EXPECT_EQ(manifest->V1[1].Size, 1000000000);
    EXPECT_EQ(manifest->V1[2].Size, std::nullopt);
    EXPECT_EQ(manifest->V1[3].Index, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

    const auto unpinned = decodeManifest("v1:\n  - {src: a, dst: b}\n");
    ASSERT_TRUE(unpinned.has_value());
    EXPECT_EQ(unpinned->Serial, std::nullopt);
    EXPECT_EQ(unpinned->Expires, std::nullopt);
    EXPECT_EQ(unpinned->V1.at(0).Size, std::nullopt);
}

TEST(DecodeManifest, EmptyListItemIsRejected) {
    // A dash with nothing after it is a null item, and the valid step that follows must not rescue
    // the document.
    EXPECT_FALSE(decodeManifest("v1:\n  -\n  - command: [a]\n").has_value());
}

TEST(DecodeManifest, CollectsEveryMismatchOfADocument) {
    const auto manifest = decodeManifest(
        "v1:\n"
        "  - command: tool\n"
        "  - src: ok\n"
        "    fork: maybe\n"
        "  - 7\n"
        "  - ifos: [mac]\n"
        "    ifos: [linux]\n");
    ASSERT_FALSE(manifest.has_value());
    EXPECT_EQ(manifest.error().text,
              "cannot decode manifest: line 2: command is \"tool\", want a sequence; "
              "line 4: fork is \"maybe\", want a boolean; line 5: step is \"7\", want a mapping; "
              "line 7: key ifos given twice");
}

TEST(DecodeManifest, MalformedYamlFailsWithTheParsersErrorAndLine) {
    struct Case {
        const char* name;
        // A std::string rather than a plain pointer, because one row builds its document out of
        // 500 brackets.
        std::string document;
        const char* want;
    };
    const Case cases[] = {
        {"unclosed quote at a line end", "v1:\n  - src: \"https://h/x\n",
         "line 3: found unexpected end of stream (while scanning a quoted scalar at line 2)"},
        {"unclosed quote before the next key", "v1:\n  - dst: \"abc\n    command: [x]\n",
         "line 4: found unexpected end of stream (while scanning a quoted scalar at line 2)"},
        {"missing colon", "v1:\n  - src: a\n    dst\n",
         "line 4: could not find expected ':' (while scanning a simple key at line 3)"},
        {"invalid value after mapping", "v1:\n  - dst:\n      b\n    invalid\n",
         "line 5: could not find expected ':' (while scanning a simple key at line 4)"},
        {"content after document end", "v1: []\n... invalid\n", "line 2: did not find expected <document start>"},
        {"flow sequence left of its block", "v1:\n  - command: [a,\n  b]\n",
         "line 3: flow content not indented beyond its block"},
        {"flow sequence at column 0", "---\nflow: [a,\nb,\nc]\n", "line 3: flow content not indented beyond its block"},
        {"anchored mapping, flow left of its first key", "defaults: &step\n  command: [run,\n  x]\n",
         "line 3: flow content not indented beyond its block"},
        {"tagged sequence, flow left of its first item", "v1: !!seq\n  - {command: [a],\n  ifos: [b]}\n",
         "line 3: flow content not indented beyond its block"},
        {"anchored sequence at its key's column, flow at its column", "v1: &steps\n- {command: [a],\nifos: [b]}\n",
         "line 3: flow content not indented beyond its block"},
        {"nested anchored mappings, flow left of the inner's first key", "d: &d\n  inner: &i\n    list: [a,\n    b]\n",
         "line 4: flow content not indented beyond its block"},
        {"nested anchored mappings, flow left of the outer's first key",
         "d: &d\n  inner: &i\n    list: [a]\n  flags: {a: b,\n  c: d}\n",
         "line 5: flow content not indented beyond its block"},
        {"unclosed flow sequence", "v1: [a\n",
         "line 2: did not find expected ',' or ']' (while parsing a flow sequence at line 1)"},
        {"mapping inside a sequence", "v1:\n  - a\n  b: c\n",
         "line 3: did not find expected '-' indicator (while parsing a block collection at line 2)"},
        {"deep unclosed nesting", std::string(500, '['),
         "line 2: did not find expected node content (while parsing a flow node at line 2)"},
        {"alias without anchor", "v1: [*s]\n", "line 1: found undefined alias"},
        {"second document", "v1: []\n---\nv1: []\n", "line 2: more than one document"},
        {"not UTF-8", "v1:\n  - src: \xff\n", "line 2: invalid leading UTF-8 octet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto manifest = decodeManifest(c.document);
        ASSERT_FALSE(manifest.has_value());
        // The parser's own problem text is passed on after the prefix, so these strings also pin
        // its wording.
        EXPECT_EQ(manifest.error().text, std::string("malformed manifest: ") + c.want);
        EXPECT_FALSE(manifest.error().isNetwork());
    }
}

// Aliases can make a document endless or enormous while its text stays small. Cycles are caught by
// the check of kinds, because some level of them is not what a step or a command may hold; sheer
// volume is caught by the limit on decoded size.
TEST(DecodeManifest, HostileAliasesFailCleanly) {
    // A list that holds itself, and a step whose command holds the steps.
    EXPECT_EQ(decodeManifest("a: &a [*a]\nv1: *a\n").error().text,
              "cannot decode manifest: line 1: step is a sequence, want a mapping");
    // The alias makes command a sequence, which is allowed, but that sequence's element is the
    // step itself, a mapping, and decoding stops there instead of going round.
    EXPECT_EQ(decodeManifest("v1: &v [{command: *v}]\n").error().text,
              "cannot decode manifest: line 1: command element is a mapping, want a scalar");

    // Ten thousand uses of a step whose command has ten thousand elements.
    std::string document = "c: &c [x";
    // Starts at 1 because the first element is already in the text, so the list ends with exactly
    // 10,000.
    for (int i = 1; i < 10'000; ++i) document += ", x";
    document += "]\ns: &s {command: *c}\nv1: [*s";
    for (int i = 1; i < 10'000; ++i) document += ", *s";
    document += "]\n";
    // The text is only about 70 KB, but 10,000 steps of 10,000 elements would make 100 million
    // strings, far beyond the limit of 16,777,216 bytes.
    const auto manifest = decodeManifest(document);
    ASSERT_FALSE(manifest.has_value());
    EXPECT_EQ(manifest.error().text, "manifest too large: decodes to more than 16777216 bytes");

    // Ten thousand uses of a step that merges one mapping ten thousand times.
    document = "e: &e {}\ns: &s {<<: [*e";
    for (int i = 1; i < 10'000; ++i) document += ", *e";
    document += "]}\nv1: [*s";
    for (int i = 1; i < 10'000; ++i) document += ", *s";
    document += "]\n";
    // The merged mapping is empty and adds no fields to any step, so the limit can only be reached
    // if the merges themselves are counted: 10,000 times 10,000 of them.
    EXPECT_EQ(decodeManifest(document).error().text, "manifest too large: decodes to more than 16777216 bytes");
}

// A document whose steps are one mapping used many times. A key is at most 1024 characters
// long, so the size comes from the aliases.
std::string aliasedMapping(const std::string& mapping, int uses) {
    std::string document = fmt::format("s: &s {}\nv1: [*s", mapping);
    for (int i = 1; i < uses; ++i) document += ", *s";
    return document + "]\n";
}

TEST(DecodeManifest, LongKeyGivenTwiceFailsWithAShortMessage) {
    const std::string key(1'000, 'k');
    // The outer doubled braces become the mapping's own, giving {kkk...: 1, kkk...: 2}. Each of
    // the 2,000 uses is a separate step and reports the repeated key again.
    const auto manifest = decodeManifest(aliasedMapping(fmt::format("{{{0}: 1, {0}: 2}}", key), 2'000));
    ASSERT_FALSE(manifest.has_value());
    const std::string& text = manifest.error().text;
    const std::string first = fmt::format("line 1: key {}... given twice", key.substr(0, 40));
    // Two limits work together. The key is cut to 40 characters, which makes an entry 67
    // characters long, but 2,000 of those would still come to well over 100,000, so the list
    // itself has to break off with "and more".
    EXPECT_TRUE(text.starts_with("cannot decode manifest: " + first + "; " + first + "; ")) << text;
    EXPECT_TRUE(text.ends_with("; " + first + "; and more")) << text;
    EXPECT_LT(text.size(), 2'000u);
}

TEST(DecodeManifest, KeysCountTowardsTheDecodedSize) {
    std::string mapping = "{";
    // Ten different keys, a to j, of 1,000 characters each make about 10,000 bytes per use. The
    // comma left after the last pair is allowed in a YAML flow mapping.
    for (char c = 'a'; c <= 'j'; ++c) mapping += std::string(1'000, c) + ": 1, ";
    mapping += "}";
    // Written in the step, or merged into it.
    for (const std::string& step : {mapping, "{<<: " + mapping + "}"}) {
        // Five characters are enough to tell the rows apart, "{aaaa" from "{<<: ", without
        // printing the long keys.
        SCOPED_TRACE(step.substr(0, 5));
        // 2,000 uses of 10,000 bytes come to 20,000,000, just past the limit of 16,777,216. The
        // keys are unknown ones that end up in no field, so the document is refused only if
        // skipped keys are counted too.
        const auto manifest = decodeManifest(aliasedMapping(step, 2'000));
        ASSERT_FALSE(manifest.has_value());
        EXPECT_EQ(manifest.error().text, "manifest too large: decodes to more than 16777216 bytes");
    }
}

}  // namespace
}  // namespace zorvik
