#include "http/trust_anchors.hpp"

#include <openssl/err.h>

namespace zorvik {

TrustAnchors::TrustAnchors(const std::vector<std::string>& der) {
    for (const std::string& certificate : der) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(certificate.data());
        if (X509* parsed = d2i_X509(nullptr, &bytes, static_cast<long>(certificate.size())))
            certificates_.emplace_back(parsed);
    }
    // libcurl would report what a failed parse left in the thread's queue as its own failure.
    ERR_clear_error();
}

void TrustAnchors::addTo(X509_STORE* store) const {
    for (const auto& certificate : certificates_) X509_STORE_add_cert(store, certificate.get());
}

}  // namespace zorvik
