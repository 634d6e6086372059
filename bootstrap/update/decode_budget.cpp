/*
 * Adds up decoded bytes and fails once the total exceeds a fixed limit.
 */
#include "update/decode_budget.hpp"

#include "update/manifest_failures.hpp"

namespace zorvik {
namespace {

// 16,777,216 bytes; a total of exactly that passes.
constexpr std::size_t maxDecodedBytes = 16 << 20;

}  // namespace

Result<> DecodeBudget::charge(std::size_t bytes) {
    spent_ += bytes;
    if (spent_ > maxDecodedBytes) return tooLarge(maxDecodedBytes);
    return {};
}

}  // namespace zorvik
