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

std::string run(const std::vector<std::string>& argv) {
    const ProcessResult result = runProcess(argv);
    if (result.status != 0) throw std::runtime_error(argv[0] + " failed: " + result.err);
    return result.out;
}

std::vector<std::string> gpg(const std::string& dir, const std::string& fakedTime) {
    std::vector<std::string> argv = {"gpg",     "--homedir",       dir + "/home", "--batch",      "--yes",
                                     "--quiet", "--pinentry-mode", "loopback",    "--passphrase", ""};
    if (!fakedTime.empty()) {
        argv.push_back("--faked-system-time");
        argv.push_back(fakedTime + "!");
    }
    return argv;
}

// The agent that gpg starts for a home is stopped as soon as the work is done.
void stopAgent(const std::string& dir) { runProcess({"gpgconf", "--homedir", dir + "/home", "--kill", "gpg-agent"}); }

std::vector<std::string> with(std::vector<std::string> argv, const std::vector<std::string>& more) {
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

// Holds the key folder's lock, so that parallel test programs do not share one agent run.
class KeyLock {
public:
    explicit KeyLock(const std::string& dir)
        : fd_(::open((dir + "/" + lockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (!fd_ || flock(fd_.get(), LOCK_EX) != 0) throw std::runtime_error("cannot lock " + dir);
    }

private:
    UniqueFd fd_;
};

OpenPgpKey keyIn(const std::string& dir, KeyTool tool) {
    return {tool, dir, readFile(dir + "/public.asc"), dir + "/secret.pgp"};
}

}  // namespace

OpenPgpKey makeGpgKey(const std::string& dir, const KeyOptions& options) {
    std::filesystem::create_directories(dir + "/home");
    std::filesystem::permissions(dir + "/home", std::filesystem::perms::owner_all);
    const std::vector<std::string> base = gpg(dir, options.fakedTime);
    const std::string algorithm = "rsa" + std::to_string(options.bits);
    run(with(base, {"--quick-gen-key", options.userId, algorithm, "sign", options.expire}));
    if (options.subkey == EncryptionSubkey::With) {
        const std::string listing = run(with(base, {"--with-colons", "--list-keys", options.userId}));
        const std::size_t fpr = listing.find("\nfpr:::::::::");
        if (fpr == std::string::npos) throw std::runtime_error("no fingerprint for " + options.userId);
        const std::string fingerprint = listing.substr(fpr + 13, 40);
        run(with(base, {"--quick-add-key", fingerprint, algorithm, "encr", options.expire}));
    }
    writeFile(dir + "/public.asc", run(with(base, {"--armor", "--export"})));
    writeFile(dir + "/secret.pgp", run(with(base, {"--export-secret-keys"})));
    stopAgent(dir);
    return keyIn(dir, KeyTool::Gpg);
}

OpenPgpKey makeSqKey(const std::string& dir, const std::string& userId) {
    std::filesystem::create_directories(dir);
    run({"sq", "key", "generate", "--userid", userId, "--cipher-suite", "rsa3k", "--cannot-authenticate", "--export",
         dir + "/secret.pgp"});
    writeFile(dir + "/public.asc", run({"sq", "key", "extract-cert", dir + "/secret.pgp"}));
    return keyIn(dir, KeyTool::Sq);
}

void makeStandardKeys(const std::string& dir) {
    removeTree(dir);
    makeGpgKey(dir + "/product", {.subkey = EncryptionSubkey::With});
    makeGpgKey(dir + "/other", {.userId = otherUserId});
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

std::string signFile(const OpenPgpKey& key, const std::string& path, const SignOptions& options) {
    if (key.tool == KeyTool::Sq) return run({"sq", "sign", "--detached", "--signer-key", key.secretFile, path});
    const KeyLock lock(key.dir);
    std::vector<std::string> argv =
        with(gpg(key.dir, options.fakedTime), {"--armor", "--detach-sign", "--digest-algo", options.digest});
    if (options.mode == SignMode::Text) argv.push_back("--textmode");
    if (!options.expire.empty()) argv.insert(argv.end(), {"--default-sig-expire", options.expire});
    argv.insert(argv.end(), {"--output", "-", path});
    const std::string signature = run(argv);
    stopAgent(key.dir);
    return signature;
}

std::string signBytes(const OpenPgpKey& key, const std::string& bytes, const SignOptions& options) {
    const TempDir dir;
    writeFile(dir / "signed", bytes);
    return signFile(key, dir / "signed", options);
}

}  // namespace zorvik::test
