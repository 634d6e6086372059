/*
 * Makes OpenPGP keys for tests by running gpg and sq as child processes, and signs with them. The
 * two makers leave a public block and a secret export in a key's folder, from which testKey later
 * rebuilds the OpenPgpKey in another program, so makeStandardKeys must have run first. A GnuPG key
 * also keeps its home there, and signFile works from that home, not from the exports. It locks the
 * folder, runs gpg and stops the agent before the lock goes, so parallel signers take turns.
 */
#include "support/openpgp_keys.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "base/unique_fd.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zorvik::test {
namespace {

constexpr char keySetFolder[] = "openpgp-keys";
constexpr char lockName[] = "lock";

// Batch mode and loopback pinentry keep gpg from stopping at a prompt that no one would answer in
// a test.
std::vector<std::string> gpg(const std::string& dir, const std::string& fakedTime) {
    std::vector<std::string> argv = {"gpg",     "--homedir",       dir + "/home", "--batch",      "--yes",
                                     "--quiet", "--pinentry-mode", "loopback",    "--passphrase", ""};
    if (!fakedTime.empty()) {
        argv.push_back("--faked-system-time");
        // The "!" freezes gpg's clock at that time; without it the clock would run on from there.
        argv.push_back(fakedTime + "!");
    }
    return argv;
}

// Takes argv by value, so one base command can be extended several times.
std::vector<std::string> with(std::vector<std::string> argv, const std::vector<std::string>& more) {
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

OpenPgpKey keyIn(const std::string& dir, KeyTool tool) {
    return {tool, dir, readFile(dir + "/public.asc"), dir + "/secret.pgp"};
}

}  // namespace

// The lock belongs to this open of the file and ends when fd_ closes. A second KeyLock on the same
// folder waits even within one thread, so signFile must not be called while holding one for its
// key. O_CLOEXEC keeps child processes from inheriting the lock.
KeyLock::KeyLock(const std::string& dir)
    : fd_(::open((dir + "/" + lockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (!fd_ || flock(fd_.get(), LOCK_EX) != 0) throw std::runtime_error("cannot lock " + dir);
}

OpenPgpKey makeGpgKey(const std::string& dir, const KeyOptions& options) {
    std::filesystem::create_directories(dir + "/home");
    std::filesystem::permissions(dir + "/home", std::filesystem::perms::owner_all);
    const std::vector<std::string> base = gpg(dir, options.fakedTime);
    const std::string algorithm = "rsa" + std::to_string(options.bits);
    // The primary key must exist before subkeys are added, and these before the exports, which
    // would otherwise lack them.
    runOrThrow(with(base, {"--quick-gen-key", options.userId, algorithm, "sign", options.expire}));
    if (options.subkey == EncryptionSubkey::With)
        runOrThrow(with(base, {"--quick-add-key", fingerprint(dir), algorithm, "encr", options.expire}));
    if (options.signingSubkey == SigningSubkey::With)
        runOrThrow(with(base, {"--quick-add-key", fingerprint(dir), algorithm, "sign", options.expire}));
    writeFile(dir + "/public.asc", runOrThrow(with(base, {"--armor", "--export"})));
    writeFile(dir + "/secret.pgp", runOrThrow(with(base, {"--export-secret-keys"})));
    stopGpgAgent(dir + "/home");
    return keyIn(dir, KeyTool::Gpg);
}

// Makes no home folder, which is how testKey tells an sq key from a GnuPG one.
OpenPgpKey makeSqKey(const std::string& dir, const std::string& userId) {
    std::filesystem::create_directories(dir);
    runOrThrow({"sq", "key", "generate", "--userid", userId, "--cipher-suite", "rsa3k", "--cannot-authenticate",
                "--export", dir + "/secret.pgp"});
    writeFile(dir + "/public.asc", runOrThrow({"sq", "key", "extract-cert", dir + "/secret.pgp"}));
    return keyIn(dir, KeyTool::Sq);
}

std::string fingerprint(const std::string& keyDir) {
    const std::string listing = runOrThrow(with(gpg(keyDir, ""), {"--with-colons", "--list-secret-keys"}));
    // The primary key's fpr record comes before those of its subkeys. From "fpr:::::::::ABCD:" the
    // code below skips the empty fields and cuts "ABCD".
    const std::size_t line = listing.find("\nfpr:");
    if (line == std::string::npos) throw std::runtime_error("no secret key in " + keyDir);
    const std::size_t start = listing.find_first_not_of(':', line + 5);
    return listing.substr(start, listing.find(':', start) - start);
}

// The exit status is dropped, so a failure here does not fail the caller.
void stopGpgAgent(const std::string& home) { runProcess({"gpgconf", "--homedir", home, "--kill", "gpg-agent"}); }

void makeStandardKeys(const std::string& dir) {
    // A home left from an earlier run would add its old keys to the exports, which name no key.
    removeTree(dir);
    makeGpgKey(dir + "/product", {.subkey = EncryptionSubkey::With});
    makeGpgKey(dir + "/other", {.userId = otherUserId});
    makeGpgKey(dir + "/second", {});
    makeGpgKey(dir + "/third", {.signingSubkey = SigningSubkey::With});
    makeGpgKey(dir + "/expired", {.fakedTime = expiredKeyTime, .expire = "1d"});
    makeSqKey(dir + "/sq", productUserId);
}

OpenPgpKey testKey(const std::string& name) {
    const std::string dir = buildPath(std::string(keySetFolder) + "/" + name);
    if (!std::filesystem::exists(dir + "/public.asc")) {
        throw std::runtime_error("no test key " + name + ": declare FIXTURES openpgp_keys for this test");
    }
    return keyIn(dir, std::filesystem::exists(dir + "/home") ? KeyTool::Gpg : KeyTool::Sq);
}

std::string joinedPublicRing(const std::vector<OpenPgpKey>& keys) {
    const TempDir dir;
    std::filesystem::create_directories(dir / "home");
    std::filesystem::permissions(dir / "home", std::filesystem::perms::owner_all);
    const std::vector<std::string> base = gpg(dir.path(), "");
    for (const OpenPgpKey& key : keys) {
        writeFile(dir / "public.asc", key.publicRing);
        runOrThrow(with(base, {"--import", dir / "public.asc"}));
    }
    const std::string ring = runOrThrow(with(base, {"--armor", "--export"}));
    stopGpgAgent(dir / "home");
    return ring;
}

std::string signFile(const OpenPgpKey& key, const std::string& path, const SignOptions& options) {
    // For sq neither the options nor the lock apply.
    if (key.tool == KeyTool::Sq) return runOrThrow({"sq", "sign", "--detached", "--signer-key", key.secretFile, path});
    const KeyLock lock(key.dir);
    std::vector<std::string> argv =
        with(gpg(key.dir, options.fakedTime), {"--armor", "--detach-sign", "--digest-algo", options.digest});
    if (options.mode == SignMode::Text) argv.push_back("--textmode");
    if (!options.expire.empty()) argv.insert(argv.end(), {"--default-sig-expire", options.expire});
    argv.insert(argv.end(), {"--output", "-", path});
    const std::string signature = runOrThrow(argv);
    stopGpgAgent(key.dir + "/home");
    return signature;
}

std::string signBytes(const OpenPgpKey& key, const std::string& bytes, const SignOptions& options) {
    const TempDir dir;
    writeFile(dir / "signed", bytes);
    return signFile(key, dir / "signed", options);
}

}  // namespace zorvik::test
