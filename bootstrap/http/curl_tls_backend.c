/* Configure-time check: prints "yes" when libcurl's TLS back end is the OpenSSL that the build
   links, else the back end libcurl names. */
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    const char *backend = curl_version_info(CURLVERSION_NOW)->ssl_version;
    char ours[64];
    snprintf(ours, sizeof ours, "OpenSSL/%s", OpenSSL_version(OPENSSL_VERSION_STRING));
    /* A libcurl with several back ends lists the others after its default. */
    const size_t length = backend ? strcspn(backend, " ") : 0;
    const int same = backend && length == strlen(ours) && strncmp(backend, ours, length) == 0;
    printf("%s", same ? "yes" : backend ? backend : "none");
    return 0;
}
