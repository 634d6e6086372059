/*
 * Wraps the OpenSSL objects used here in unique_ptr types that call the matching free function
 * when the owner goes out of scope, early returns included.
 */
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace zorvik::openpgp {

template <auto release>
struct Releaser {
    // Being a template, the call takes whatever handle type its release function accepts.
    template <class T>
    void operator()(T* handle) const {
        release(handle);
    }
};

using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, Releaser<EVP_MD_CTX_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, Releaser<EVP_PKEY_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Releaser<EVP_PKEY_CTX_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Releaser<BN_free>>;
using ParamBuildPtr = std::unique_ptr<OSSL_PARAM_BLD, Releaser<OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Releaser<OSSL_PARAM_free>>;

}  // namespace zorvik::openpgp
