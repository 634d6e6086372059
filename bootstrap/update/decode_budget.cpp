#include "update/decode_budget.hpp"

#include <fmt/format.h>

namespace zorvik {
namespace {

constexpr std::size_t maxDecodedBytes = 16 << 20;

}  // namespace

Result<> DecodeBudget::Charge(std::size_t bytes) {
    spent_ += bytes;
    if (spent_ > maxDecodedBytes)
        return fail(fmt::format("manifest too large: decodes to more than {} bytes", maxDecodedBytes));
    return {};
}

std::unexpected<Error> OutOfMemory() { return fail("cannot decode manifest: out of memory"); }

}  // namespace zorvik
