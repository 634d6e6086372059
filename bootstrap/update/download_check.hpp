#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/background_sink.hpp"
#include "base/error.hpp"
#include "openpgp/update_signature.hpp"

namespace zorvik {

// The signature check of a payload as its file is written: the pieces are digested on a thread
// of their own, so that checking needs no second read of the file and no time after the
// download, and the check still ends, over exactly the bytes written, before anything is
// installed. A file started over begins the check again.
class DownloadCheck {
public:
    DownloadCheck(const UpdateSignature& signature, const TrustedKey& trusted);

    // The file's next piece, at its offset in the file; a piece at 0, empty or not, starts the
    // check over.
    void written(std::int64_t offset, std::string_view bytes);
    // The bytes the check covers.
    std::int64_t checked() const { return checked_; }
    // Succeeds when the signature covers the bytes written since the file's start. A signature
    // that cannot be checked fails only here, as reading the file back would.
    Result<> finish();

private:
    void start();

    const UpdateSignature& signature_;
    const TrustedKey& trusted_;
    std::optional<Result<openpgp::DetachedVerifier>> check_;
    // After check_, so that it stops before the check it feeds goes.
    std::optional<BackgroundSink> digesting_;
    std::int64_t checked_ = 0;
};

}  // namespace zorvik
