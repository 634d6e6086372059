/*
 * Binds the bytes of a fetched signature to the OpenPGP check and to the name derived from them.
 * VerifyFile and VerifyPayload wrap their input in a reader and pass it to Verify, which reads it
 * to the end; StartVerify instead returns a verifier that the caller feeds with update and then
 * closes with finish.
 */
#include "openpgp/update_signature.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_reader.hpp"
#include "base/file_system.hpp"
#include "base/hex.hpp"
#include "openpgp/verify.hpp"

namespace zorvik {
Result<> UpdateSignature::Verify(ByteReader& stream, const TrustedKey& trusted) const {
    return openpgp::verifyDetachedSignature(trusted.armoredRing, trusted.identity, bytes, stream);
}

Result<> UpdateSignature::VerifyFile(const std::string& path, const TrustedKey& trusted) const {
    FileReader file = TRY(FileReader::open(path));
    return Verify(file, trusted);
}

Result<> UpdateSignature::VerifyPayload(std::string_view payload, const TrustedKey& trusted) const {
    BytesReader reader(payload);
    return Verify(reader, trusted);
}

Result<openpgp::DetachedVerifier> UpdateSignature::StartVerify(const TrustedKey& trusted) const {
    return openpgp::DetachedVerifier::start(trusted.armoredRing, trusted.identity, bytes);
}

// Hashes the armored text as it stands, so even a changed line ending gives another digest and
// another Suffix.
std::array<std::uint8_t, 32> UpdateSignature::SignatureHash() const {
    std::array<std::uint8_t, 32> digest{};
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha3_256(), nullptr);
    return digest;
}

std::string UpdateSignature::Suffix() const { return "?" + hexOf(SignatureHash()); }

Result<UpdateSignature> UpdateSignatureFromFile(const std::string& path) {
    // Opened here directly so that errno can tell a missing file from other failures.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        // No file, or no folder on the way to it: no signature is recorded.
        if (errno == ENOENT) return UpdateSignature{};
        return systemFail("open", path, errno);
    }
    FileReader file(std::move(fd), path);
    return UpdateSignature(TRY(readToEnd(file)));
}

}  // namespace zorvik
