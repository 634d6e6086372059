#pragma once

#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace zorvik {

// CA certificates that every TLS connection trusts beside the CA files libcurl loads: parsed
// once, then added to each new connection's store.
class TrustAnchors {
public:
    // From DER certificates; those that do not parse are left out, so that one odd entry in a
    // system's store costs none of the others.
    explicit TrustAnchors(const std::vector<std::string>& der);

    // Adds each to the store; one that the store cannot take is left out, and the servers that
    // need it then fail their certificate check.
    void addTo(X509_STORE* store) const;

private:
    struct X509Deleter {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    std::vector<std::unique_ptr<X509, X509Deleter>> certificates_;
};

}  // namespace zorvik
