#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "http/system_trust_store.hpp"

namespace zorvik {
namespace {

struct CfReleaser {
    void operator()(CFTypeRef object) const { CFRelease(object); }
};
// Owns what a Core Foundation Copy or Create function returned.
template <class Ref>
using CfOwned = std::unique_ptr<std::remove_pointer_t<Ref>, CfReleaser>;

template <class Ref>
Ref element(CFArrayRef array, CFIndex index) {
    return static_cast<Ref>(const_cast<void*>(CFArrayGetValueAtIndex(array, index)));
}

// What a certificate's trust settings say about TLS servers.
enum class SslTrust { Trusted, Denied, Unspecified };

// Whether one trust-settings entry speaks of TLS servers in general: for every policy or the
// SSL one, and for neither one application nor one host name.
bool appliesToTlsServers(CFDictionaryRef entry) {
    if (CFDictionaryContainsKey(entry, kSecTrustSettingsApplication) ||
        CFDictionaryContainsKey(entry, kSecTrustSettingsPolicyString))
        return false;
    const void* policy = nullptr;
    if (!CFDictionaryGetValueIfPresent(entry, kSecTrustSettingsPolicy, &policy)) return true;
    const CfOwned<CFDictionaryRef> properties{
        SecPolicyCopyProperties(static_cast<SecPolicyRef>(const_cast<void*>(policy)))};
    const void* oid = nullptr;
    return properties && CFDictionaryGetValueIfPresent(properties.get(), kSecPolicyOid, &oid) &&
           CFEqual(oid, kSecPolicyAppleSSL);
}

// An entry's result; one that names none trusts as a root.
SInt32 resultOf(CFDictionaryRef entry) {
    SInt32 result = kSecTrustSettingsResultTrustRoot;
    const void* number = nullptr;
    if (CFDictionaryGetValueIfPresent(entry, kSecTrustSettingsResult, &number))
        CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &result);
    return result;
}

// The certificate's trust for TLS servers in the domain: the first entry that applies and trusts
// or denies decides, and an empty list trusts.
SslTrust sslTrust(SecCertificateRef certificate, SecTrustSettingsDomain domain) {
    CFArrayRef copied = nullptr;
    if (SecTrustSettingsCopyTrustSettings(certificate, domain, &copied) != errSecSuccess || !copied)
        // The system's own roots are trusted without settings; a certificate listed in another
        // domain has some, which could not be read.
        return domain == kSecTrustSettingsDomainSystem ? SslTrust::Trusted : SslTrust::Unspecified;
    const CfOwned<CFArrayRef> settings{copied};
    if (CFArrayGetCount(copied) == 0) return SslTrust::Trusted;
    for (CFIndex i = 0; i < CFArrayGetCount(copied); ++i) {
        const auto entry = element<CFDictionaryRef>(copied, i);
        if (!appliesToTlsServers(entry)) continue;
        switch (resultOf(entry)) {
            case kSecTrustSettingsResultTrustRoot:
            case kSecTrustSettingsResultTrustAsRoot:
                return SslTrust::Trusted;
            case kSecTrustSettingsResultDeny:
                return SslTrust::Denied;
            default:
                break;  // unspecified: the next entry decides
        }
    }
    return SslTrust::Unspecified;
}

std::string derOf(SecCertificateRef certificate) {
    const CfOwned<CFDataRef> data{SecCertificateCopyData(certificate)};
    if (!data) return {};
    return {reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())),
            static_cast<std::size_t>(CFDataGetLength(data.get()))};
}

}  // namespace

// libcurl's CA files are those of the Mac that built it; the system keeps its store in the
// keychains instead.
const bool systemStoreInCaFiles = false;

// The certificates of the system's, the administrator's and the user's trust settings that are
// trusted for TLS servers. A denial in any domain wins, even over the user's trust.
std::vector<std::string> systemTrustAnchors() {
    std::vector<std::string> trusted, denied;
    for (const SecTrustSettingsDomain domain :
         {kSecTrustSettingsDomainSystem, kSecTrustSettingsDomainAdmin, kSecTrustSettingsDomainUser}) {
        CFArrayRef copied = nullptr;
        if (SecTrustSettingsCopyCertificates(domain, &copied) != errSecSuccess || !copied) continue;  // none
        const CfOwned<CFArrayRef> certificates{copied};
        for (CFIndex i = 0; i < CFArrayGetCount(copied); ++i) {
            const auto certificate = element<SecCertificateRef>(copied, i);
            const SslTrust trust = sslTrust(certificate, domain);
            if (trust == SslTrust::Trusted) trusted.push_back(derOf(certificate));
            if (trust == SslTrust::Denied) denied.push_back(derOf(certificate));
        }
    }
    std::erase_if(trusted, [&](const std::string& der) { return std::ranges::find(denied, der) != denied.end(); });
    return trusted;
}

}  // namespace zorvik
