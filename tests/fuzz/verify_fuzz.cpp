// Signature verification of one fixed message against a fixed key ring (a GnuPG key and an sq
// key with the same user ID; see make_fuzz_seeds): the input as an armored detached signature,
// and as the packets of one.
#include <string>

#include "fuzz_target.hpp"
#include "openpgp/packet_builder.hpp"
#include "openpgp/update_signature.hpp"
#include "support/openpgp_keys.hpp"
#include "support/temp_dir.hpp"
#include "verify_fixture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik;
    static const TrustedKey trusted{test::readFile(ZORVIK_FUZZ_DIR "/" + std::string(test::verifyRingFile)),
                                    test::productUserId};
    const std::string_view input = test::fuzzInput(data, size);
    for (const std::string& signature : {std::string(input), test::armor(input)})
        (void)UpdateSignature(signature).VerifyPayload(test::verifyMessage, trusted);
    return 0;
}
