/*
 * Resolves a redirect's Location by setting two URLs in turn on one libcurl handle: the second, if
 * relative, is taken against the first, so "z" from a page at "/x/y" leads to "/x/z".
 */
#include "http/redirect_target.hpp"

#include "base/quote.hpp"
#include "http/curl_handles.hpp"

namespace zorvik {

Result<std::string> redirectTarget(const std::string& from, const std::string& location) {
    const CurlUrl parsed{curl_url()};
    if (!parsed) return networkFail("GET " + escapedControls(location) + ": out of memory");
    char* target = nullptr;
    CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, from.c_str(), 0);
    if (rc == CURLUE_OK)
        rc = curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(),
                          CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME);
    if (rc == CURLUE_OK) rc = curl_url_get(parsed.get(), CURLUPART_URL, &target, 0);
    if (rc != CURLUE_OK)
        return networkFail("GET " + escapedControls(location) + ": " + lowerFirst(curl_url_strerror(rc)));
    // Copied before the free, because the text belongs to libcurl's allocator.
    std::string text = target;
    curl_free(target);
    return text;
}

}  // namespace zorvik
