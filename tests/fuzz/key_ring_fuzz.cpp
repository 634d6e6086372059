// Key ring loading: the input as an armored public key block, and as the packets of one.
#include "fuzz_target.hpp"
#include "openpgp/armor.hpp"
#include "openpgp/key_ring.hpp"
#include "openpgp/packet_builder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik;
    const std::string_view input = test::fuzzInput(data, size);
    (void)openpgp::readKeyRing(input);
    (void)openpgp::readKeyRing(test::armor(input, openpgp::publicKeyBlock));
    return 0;
}
