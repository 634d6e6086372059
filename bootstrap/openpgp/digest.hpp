#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "openpgp/openssl_handles.hpp"

namespace zorvik::openpgp {

enum HashAlgorithm : int {
    md5Hash = 1,
    sha1Hash = 2,
    sha256Hash = 8,
    sha384Hash = 9,
    sha512Hash = 10,
    sha224Hash = 11,
};

// The digest for an OpenPGP hash algorithm number (one of HashAlgorithm), or nullptr.
const EVP_MD* digestForAlgorithm(int algorithm);

// One running message digest.
class Digest {
public:
    // Fails when the library cannot run this digest (a provider without it, no memory).
    static Result<Digest> start(const EVP_MD* md);
    // A second digest that goes on from where this one is; fails as start does.
    Result<Digest> copy() const;
    void update(std::string_view bytes);
    // Feeds bytes as canonical text: an LF not directly after a CR goes in as CR LF.
    // A CR at the end of one call counts for an LF at the start of the next.
    void updateCanonical(std::string_view bytes);
    std::string finish();

private:
    explicit Digest(EvpMdCtxPtr context) : context_(std::move(context)) {}
    EvpMdCtxPtr context_;
    bool afterCr_ = false;
};

}  // namespace zorvik::openpgp
