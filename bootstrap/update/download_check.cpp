/*
 * Feeds the pieces of a download to a signature verifier through a background sink, and reports
 * the verdict at the end.
 */
#include "update/download_check.hpp"

namespace zorvik {

DownloadCheck::DownloadCheck(const UpdateSignature& signature, const TrustedKey& trusted)
    : signature_(signature), trusted_(trusted) {
    start();
}

void DownloadCheck::start() {
    // The old sink must stop before the verifier it writes to is replaced.
    digesting_.reset();
    check_ = signature_.StartVerify(trusted_);
    checked_ = 0;
    digesting_.emplace([this](std::string_view bytes) {
        if (*check_) (*check_)->update(bytes);
    });
}

void DownloadCheck::written(std::int64_t offset, std::string_view bytes) {
    if (offset == 0 && checked_ > 0) start();
    if (bytes.empty()) return;
    checked_ += static_cast<std::int64_t>(bytes.size());
    digesting_->write(bytes);
}

Result<> DownloadCheck::finish() {
    // Ends the digesting first, so the verdict covers the last pieces too.
    digesting_->finish();
    if (!*check_) return std::unexpected(check_->error());
    return (*check_)->finish();
}

}  // namespace zorvik
