// Makes the committed seeds of the fuzz targets (tests/fuzz/corpus) with the real tools, GnuPG,
// sq, GNU tar, bsdtar, gzip and zstd, beside a few hand-built hostile inputs, and the key ring
// of the verification target (public keys only; the secret keys go with the temporary folder).
// Run it from the build tree and commit what changed:
//   build/default/tests/fuzz/make_fuzz_seeds
#include <filesystem>
#include <string>

#include "openpgp/armor.hpp"
#include "openpgp/packet_builder.hpp"
#include "support/openpgp_keys.hpp"
#include "support/process.hpp"
#include "support/tar_builder.hpp"
#include "support/temp_dir.hpp"
#include "update/key_set.hpp"
#include "verify_fixture.hpp"

namespace {

using namespace zorvik;
using namespace zorvik::test;

// Everything this program writes for keeps goes below this folder, whose path the build sets: the
// seeds under corpus/<target>/ and the verification key ring directly in it.
const std::string fuzzDir = ZORVIK_FUZZ_DIR;

// The target's folder is made on demand because main removes the whole corpus first. Bytes travel
// as std::string, so seeds may hold NULs.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(fuzzDir + "/corpus/" + target);
    writeFile(fuzzDir + "/corpus/" + target + "/" + name, bytes);
}

// Commands run inside the temporary folder, so they use bare relative names, and the result is
// what they print, often binary archive bytes. The shell reports only the status of the last
// command of a pipeline or of a list joined by ";", so join steps that must all succeed with "&&".
std::string sh(const TempDir& work, const std::string& command) {
    return runOrThrow({"sh", "-c", command}, {.cwd = work.path()});
}

// The keys are made anew on each run, so the ring and the signatures in corpus/verify belong
// together: commit both from the same run. The stranger's key is deliberately left out of the
// ring.
void makeOpenPgpSeeds(const TempDir& work) {
    // The subkey is needed further down, where secrets[1] signs as the encryption subkey; without
    // it that index would have no key.
    const OpenPgpKey gpgKey = makeGpgKey(work / "gpg", {.subkey = EncryptionSubkey::With});
    const OpenPgpKey sqKey = makeSqKey(work / "sq", productUserId);
    const OpenPgpKey stranger = makeGpgKey(work / "stranger", {.userId = otherUserId});
    const std::string gpgPackets = dearmor(gpgKey.publicRing, openpgp::publicKeyBlock);
    // Both keys are reduced to packets before they are joined, so the ring file becomes one
    // armored block. The key sets below instead get the two armored blocks one after the other.
    const std::string ring = gpgPackets + dearmor(sqKey.publicRing, openpgp::publicKeyBlock);
    writeFile(fuzzDir + "/" + std::string(verifyRingFile), armor(ring, openpgp::publicKeyBlock));

    seed("key_ring", "gpg.asc", gpgKey.publicRing);
    seed("key_ring", "gpg.pgp", gpgPackets);
    seed("key_ring", "sq.asc", sqKey.publicRing);
    seed("key_ring", "cut.pgp", ring.substr(0, ring.size() / 2));
    std::string badChecksum = gpgKey.publicRing;
    // The last line that starts with "=" is the armor's checksum, and +2 steps over the newline
    // and the "=" to its first character. Flipping the lowest bit turns a B into a C, for example,
    // while the key data stays as it was. This relies on the armor having a checksum line.
    badChecksum[badChecksum.rfind("\n=") + 2] ^= 1;
    seed("key_ring", "bad-checksum.asc", badChecksum);

    const TrustedKey twoOfRing{gpgKey.publicRing + sqKey.publicRing, productUserId, 2};
    seed("key_set", "floor.asc", encodeKeySet({.number = 3, .trusted = twoOfRing, .serialFloor = 1767225600}));
    const std::string set = encodeKeySet({.number = 1, .trusted = {gpgKey.publicRing, productUserId, 1}});
    seed("key_set", "one.asc", set);
    std::string crlf;
    // Each line feed becomes two bytes, so "a\nb" grows from 3 to 4. The key_set target aborts if
    // such a text is accepted but not written back with the same line ends.
    for (const char c : set) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    seed("key_set", "crlf.asc", crlf);

    const std::string message(verifyMessage);
    const std::string signature = signBytes(gpgKey, message);
    seed("verify", "gpg.asc", signature);
    seed("verify", "gpg-text.asc", signBytes(gpgKey, message, {.mode = SignMode::Text}));
    seed("verify", "gpg-sha1.asc", signBytes(gpgKey, message, {.digest = "SHA1"}));
    seed("verify", "gpg-sha512.pgp", dearmor(signBytes(gpgKey, message, {.digest = "SHA512"})));
    const std::string sqSignature = signBytes(sqKey, message);
    seed("verify", "sq.asc", sqSignature);
    seed("verify", "sq.pgp", dearmor(sqSignature));
    // These are the secret keys of the GnuPG key alone. They let signaturePacket build shapes by
    // hand: version 3, no issuer named, or signed by the wrong key of the pair.
    const auto secrets = readSecretKeys(readFile(gpgKey.secretFile));
    seed("verify", "v3.pgp", signaturePacket(secrets[0], message, {.version = 3}));
    seed("verify", "no-issuer.pgp", signaturePacket(secrets[0], message, {.issuer = SignatureShape::Issuer::None}));
    seed("verify", "by-encryption-subkey.pgp", signaturePacket(secrets[1], message, {}));
    // Two signatures in a row, first one by a key outside the ring and then one by a key in it, so
    // the second only counts if reading goes on past the first.
    seed("verify", "stranger-first.pgp", dearmor(signBytes(stranger, message)) + dearmor(signature));
    // The packets are those of gpg.asc; only the label of the armor is different.
    seed("verify", "message-block.asc", armor(dearmor(signature), "PGP MESSAGE"));
    seed("verify", "error-page.asc", "<html><body>404 Not Found</body></html>\n");
}

// The documents are C strings, so none may contain a NUL. Several are wrong on purpose: d in
// merges.yml merges itself, twice.yml repeats src, and pins.yml repeats expires with a day
// February does not have. In aliases.yml three short lists multiply: 4 entries, then 4 * 4 = 16,
// then 4 * 16 = 64.
void makeManifestSeeds() {
    const struct {
        const char* name;
        const char* document;
    } documents[] = {
        {"steps.yml",
         "v1:\n- src: https://content.example/pack.tar.zst\n  dst: '%INSTALLDIR%/pack'\n  ifos: [mac_x64, linux]\n"
         "- src: https://content.example/tool.bin\n  dst: '%INSTALLDIR%/tool.bin'\n"
         "  command: ['%INSTALLDIR%/pack/bin/start', --from, '%BOOTSTRAP%']\n  fork: true\n"
         "- command: [tool, first-argument, 8]\n  ifos: [mac]\n"},
        {"anchors.yml", "base: &step {src: a, dst: b, fork: yes}\nv1: [*step, *step, {<<: *step, fork: Off}]\n"},
        {"merges.yml",
         "d: &d {<<: *d, src: a}\ne: &e {<<: [*d, {fork: yes}], ifos: [linux]}\n"
         "<<: {v1: [{<<: *e, command: [x]}, {<<: [*e, 1]}]}\n"},
        {"kinds.yml",
         "v1:\n  - src: [x]\n    command: tool\n    fork: maybe\n    ifos: {a: b}\n  - 3\n  -\n  - dst: \"yes\"\n"
         "    fork: \"true\"\nunknown: ~\n"},
        {"twice.yml", "v1:\n- src: a\n  src: b\n  Src: c\n"},
        {"empty.yml", "---\n...\n"},
        {"not-mapping.yml", "- a\n- b\n"},
        {"aliases.yml", "a: &a [x, x, x, x]\nb: &b [*a, *a, *a, *a]\nc: &c [*b, *b, *b, *b]\nv1: [{command: *c}]\n"},
        {"unclosed.yml", "v1:\n- dst: \"abc\n  command: [x]\n"},
        {"nested.yml", "v1: [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]\n"},
        {"pins.yml",
         "serial: 42\nexpires: 2027-01-31T00:00:00Z\nv1:\n"
         "- {src: https://content.example/a.bin, dst: a.bin, size: 1048576,\n"
         "   sig: 0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef}\n"
         "- {sig: 12, size: -1, serial: 0}\nexpires: 2027-02-30T00:00:00Z\n"},
    };
    for (const auto& d : documents) seed("manifest", d.name, d.document);
}

// A small tree in work/short (names that fit every format) and work/long (names and a link
// target beyond 100 bytes), with times and owners fixed so that the archives repeat.
void makeTrees(const TempDir& work) {
    // A tar header has 100 bytes for a name and 100 for a link target. The ustar prefix field does
    // not help either, since it can only take whole folders and the last part alone has 110 bytes.
    // The long tree is therefore packed only in the gnu and pax formats, which have extensions for
    // this.
    const std::string longName(110, 'n'), longTarget(120, 't');
    // With -h, touch sets the time of a link itself. Otherwise it would follow the link, and
    // long/link points to a name that does not exist.
    sh(work,
       "mkdir -p short/dir long/dir && printf 'hello\\n' > short/dir/file && printf '#!/bin/sh\\n' > "
       "short/exec && chmod 755 short/exec && ln -s dir/file short/link && : > short/empty && "
       "printf 'deep\\n' > long/dir/" +
           longName + " && ln -s " + longTarget +
           " long/link && "
           "find short long -exec touch -h -d @0 {} +");
}

// Any tool other than "tar" gets bsdtar's spelling of the owner options. "-b 1" writes records of
// a single 512-byte block, which keeps the default padding to 10,240 bytes out of the seeds.
// Packing "." makes the names start with "./".
std::string tarOf(const TempDir& work, const std::string& tool, const std::string& format, const std::string& tree) {
    const std::string fixed = tool == "tar" ? " --sort=name --owner=0 --group=0 --numeric-owner" : " --uid 0 --gid 0";
    return sh(work, tool + " --format=" + format + fixed + " -b 1 -cf - -C " + tree + " .");
}

void makeArchiveSeeds(const TempDir& work) {
    makeTrees(work);
    const struct {
        const char* tool;
        const char* format;
        const char* tree;
    } archives[] = {
        {"tar", "gnu", "long"},    {"tar", "pax", "long"},       {"tar", "ustar", "short"},    {"tar", "v7", "short"},
        {"bsdtar", "pax", "long"}, {"bsdtar", "gnutar", "long"}, {"bsdtar", "ustar", "short"},
    };
    // The seed's name leaves out the tree, as in bsdtar-gnutar.tar, so each pair of tool and
    // format may appear only once in the table.
    for (const auto& a : archives)
        seed("tar_reader", std::string(a.tool) + "-" + a.format + ".tar", tarOf(work, a.tool, a.format, a.tree));

    // Built without end(), so that it can be joined with more blocks: one seed puts a zero block
    // between two copies of it.
    const TarBuilder one = TarBuilder().file("f", "abc");
    // The bytes contain NULs, so literals with a NUL inside need an explicit length: "..\0/x" is 5
    // bytes. A size field starting with 0x80 is binary, high byte first: ending in 3 it matches
    // "abc", and with eight 0xff bytes it is 2^64-1. The bad pax record claims 99 bytes but has
    // 10.
    const struct {
        const char* name;
        std::string bytes;
    } hostile[] = {
        {"base256-size.tar", TarBuilder::withSizeField(one.bytes, std::string("\x80\0\0\0\0\0\0\0\0\0\0\x03", 12))},
        {"size-2^64-1.tar",
         TarBuilder::withSizeField(one.bytes, std::string("\x80\0\0\0", 4) + std::string(8, '\xff'))},
        {"zero-block-then-header.tar", one.bytes + std::string(tar::blockSize, '\0') + one.bytes},
        {"pax-nul-path.tar", TarBuilder()
                                 .pax(tar::paxExtended, TarBuilder::record("path", std::string("..\0/x", 5)))
                                 .file("f", "x")
                                 .end()
                                 .bytes},
        {"gnu-long-names.tar", TarBuilder()
                                   .add({tar::gnuLongName, "././@LongLink", std::string("gnu/name") + '\0'})
                                   .add({tar::gnuLongLink, "././@LongLink", std::string("/target") + '\0'})
                                   .link(tar::symbolicLink, "x", "y")
                                   .end()
                                   .bytes},
        {"pax-global-and-bad-record.tar", TarBuilder()
                                              .pax(tar::paxGlobal, TarBuilder::record("comment", "c"))
                                              .pax(tar::paxExtended, "99 path=p\n")
                                              .file("f", "")
                                              .bytes},
    };
    for (const auto& h : hostile) seed("tar_reader", h.name, h.bytes);

    // These archives are kept as files because several seeds below compress or split them.
    sh(work,
       "tar --format=gnu --sort=name --owner=0 --group=0 --numeric-owner -b 1 -cf short.tar -C short . && "
       "tar --format=pax --sort=name --owner=0 --group=0 --numeric-owner -b 1 -cf long.tar -C long .");
    seed("unpack", "short.tar", readFile(work / "short.tar"));
    // With -n gzip stores neither name nor time, so equal input gives equal bytes.
    seed("unpack", "long.tar.gz", sh(work, "gzip -n -c long.tar"));
    // tail counts from 1, so +1001 continues right after the first 1000 bytes. As 1000 is 512 +
    // 488, the border between the gzip members falls inside a tar block.
    seed("unpack", "two-members.tar.gz",
         sh(work, "head -c 1000 short.tar | gzip -n -c; tail -c +1001 short.tar | gzip -n -c"));
    seed("unpack", "short.tar.zst", sh(work, "zstd -q -c short.tar"));
    seed("unpack", "bsdtar.tar.zst", sh(work, "bsdtar --zstd --format=pax --uid 0 --gid 0 -b 1 -cf - -C long ."));
    // Going into a and up twice ends one level above the target folder.
    seed("unpack", "climbing.tar", TarBuilder().file("a/../../x", "x").end().bytes);
    // No name here contains "..": a/x leaves the folder only through the link made just before it.
    seed("unpack", "beneath-link.tar",
         TarBuilder().link(tar::symbolicLink, "a", "..").file("a/x", "escaped").end().bytes);
    seed("unpack", "absolute.tar", TarBuilder().dir("/etc/").file("/etc/x", "x").end().bytes);
    seed("unpack", "hard-link.tar", TarBuilder().file("f", "x").link(tar::hardLink, "hard", "f").end().bytes);
    // Old archives have no type for folders; the slash at the end of "d/" is what marks one.
    seed("unpack", "old-types.tar", TarBuilder().add({tar::oldFile, "d/"}).add({tar::oldFile, "d/f", "x"}).end().bytes);
}

// The indexes the maker's tool writes for the two trees, and two it would refuse to write.
void makeFileIndexSeeds(const TempDir& work) {
    for (const std::string tree : {"short", "long"}) {
        // Packs the trees that makeTrees left in the work folder. The framing tool leaves its
        // index beside its output, under the same name with .index added. Its path is pasted
        // unquoted, so it must not contain blanks.
        sh(work, "tar --sort=name --owner=0 --group=0 --numeric-owner -cf - -C " + tree + " . | zstd -q > " + tree +
                     ".tar.zst && " + ZORVIK_FRAME_PAYLOAD + " " + tree + ".tar.zst " + tree + "-framed.tar.zst");
        seed("file_index", tree + ".index", readFile(work / (tree + "-framed.tar.zst.index")));
    }
    const std::string index = readFile(work / "short-framed.tar.zst.index");
    // The index ends in a newline, so the search starts one byte before it and finds the end of
    // the line above. For "a\nb\n" it starts at 2, finds 1 and yields "b\n". With a single line
    // nothing is found, and npos + 1 wraps to 0, which takes the whole text.
    const std::string lastEntry = index.substr(index.rfind('\n', index.size() - 2) + 1);
    seed("file_index", "duplicate.index", index + lastEntry);
    // Only the final newline is missing.
    seed("file_index", "cut.index", index.substr(0, index.size() - 1));
}

void makeGzipSeeds(const TempDir& work) {
    sh(work, "printf 'hello\\n' > hello && seq 1 400 > numbers");
    const std::string numbers = sh(work, "gzip -9 -n -c numbers");
    seed("gzip_decoder", "numbers.gz", numbers);
    // Without -n the header also carries the file's name and time, a field the other seeds lack;
    // the time makes these bytes change from run to run.
    seed("gzip_decoder", "named.gz", sh(work, "gzip -c hello"));
    seed("gzip_decoder", "empty.gz", sh(work, "gzip -n -c < /dev/null"));
    seed("gzip_decoder", "two-members.gz", sh(work, "gzip -n -c hello; gzip -1 -n -c numbers"));
    seed("gzip_decoder", "cut.gz", numbers.substr(0, numbers.size() / 2));
    std::string badCrc = numbers;
    // A gzip member ends with 4 bytes of CRC and 4 of length, so size() - 8 is the first CRC byte.
    // The compressed data stays intact and the mismatch shows only at the end.
    badCrc[badCrc.size() - 8] ^= 1;
    seed("gzip_decoder", "bad-crc.gz", badCrc);
    seed("gzip_decoder", "trailing-junk.gz", numbers + "junk");
}

void makeHttpSeeds(const TempDir& work) {
    const std::string coded = sh(work, "seq 1 400 | gzip -n -c");
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // Some answers contradict themselves: short-body.http promises 10 bytes and sends 5,
    // two-lengths.http gives two different lengths, and no-content.http announces 7 bytes without
    // a body. In gzip.http the length counts the compressed bytes, as HTTP requires. Where no
    // length is given, the body runs until the connection closes.
    const struct {
        const char* name;
        std::string bytes;
    } answers[] = {
        {"length.http", ok + "Content-Length: 5\r\n\r\nhello"},
        {"chunked.http", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
        {"gzip.http",
         ok + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(coded.size()) + "\r\n\r\n" + coded},
        {"gzip-close.http", "HTTP/1.0 200 OK\r\ncontent-encoding:  GZIP \r\n\r\n" + coded},
        {"redirect.http", "HTTP/1.1 301 Moved\r\nLocation: /other\r\nContent-Length: 3\r\n\r\nold"},
        {"redirect-empty.http", "HTTP/1.1 302 Found\r\nLocation:\r\nContent-Length: 0\r\n\r\n"},
        {"multiple-choices.http", "HTTP/1.1 300 Choices\r\nLocation: /a\r\n\r\nchoose"},
        {"not-found.http", "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>gone</html>"},
        {"continue.http", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok"},
        {"no-content.http", "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n"},
        {"short-body.http", ok + "Content-Length: 10\r\n\r\nshort"},
        {"two-lengths.http", ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc"},
    };
    for (const auto& a : answers) seed("update_client", a.name, a.bytes);
}

}  // namespace

int main() {
    // Starting from an empty corpus keeps seeds that were renamed or dropped here from staying
    // behind. The key ring lies outside it and is simply overwritten.
    removeTree(fuzzDir + "/corpus");
    const TempDir work;
    makeOpenPgpSeeds(work);
    makeManifestSeeds();
    makeArchiveSeeds(work);
    // Must come after makeArchiveSeeds, which creates the short and long trees this step packs.
    makeFileIndexSeeds(work);
    makeGzipSeeds(work);
    makeHttpSeeds(work);
    return 0;
}
