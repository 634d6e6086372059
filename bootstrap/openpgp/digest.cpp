/*
 * Runs OpenSSL digests that can be branched: data goes in through update or updateCanonical, copy
 * carries on from the state so far, and finish gives the result. A digest takes no more data after
 * finish, so a copy must be taken before it.
 */
#include "openpgp/digest.hpp"

#include <cstring>

namespace zorvik::openpgp {

const EVP_MD* digestForAlgorithm(int algorithm) {
    switch (algorithm) {
        case md5Hash:
            return EVP_md5();
        case sha1Hash:
            return EVP_sha1();
        case sha256Hash:
            return EVP_sha256();
        case sha384Hash:
            return EVP_sha384();
        case sha512Hash:
            return EVP_sha512();
        case sha224Hash:
            return EVP_sha224();
        default:
            return nullptr;
    }
}

namespace {

// Needs a non-null md, whose name goes into the message.
std::unexpected<Error> cannotStart(const EVP_MD* md) {
    return fail("openpgp: cannot start digest " + std::string(EVP_MD_get0_name(md)));
}

}  // namespace

Result<Digest> Digest::start(const EVP_MD* md) {
    EvpMdCtxPtr context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) return cannotStart(md);
    return Digest(std::move(context));
}

Result<Digest> Digest::copy() const {
    EvpMdCtxPtr context(EVP_MD_CTX_new());
    if (!context || EVP_MD_CTX_copy_ex(context.get(), context_.get()) != 1) {
        return cannotStart(EVP_MD_CTX_get0_md(context_.get()));
    }
    Digest copied(std::move(context));
    // The flag lives outside the OpenSSL context; without it a copy taken between CR and LF would
    // add a second CR.
    copied.afterCr_ = afterCr_;
    return copied;
}

void Digest::update(std::string_view bytes) { EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()); }

void Digest::updateCanonical(std::string_view bytes) {
    std::size_t start = 0;
    for (const char* lf = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size())); lf;
         lf = static_cast<const char*>(std::memchr(lf + 1, '\n', bytes.data() + bytes.size() - lf - 1))) {
        const std::size_t at = lf - bytes.data();
        const bool crBefore = at > 0 ? bytes[at - 1] == '\r' : afterCr_;
        if (!crBefore) {
            update(bytes.substr(start, at - start));
            update("\r");
            // The LF itself opens the next piece: "a\nb" goes in as "a", CR, "\nb".
            start = at;
        }
    }
    update(bytes.substr(start));
    // An empty piece keeps the flag, so CR, nothing, LF across three calls still counts as one
    // line end.
    if (!bytes.empty()) afterCr_ = bytes.back() == '\r';
}

std::string Digest::finish() {
    std::string value(EVP_MD_CTX_get_size(context_.get()), '\0');
    EVP_DigestFinal_ex(context_.get(), reinterpret_cast<unsigned char*>(value.data()), nullptr);
    return value;
}

}  // namespace zorvik::openpgp
