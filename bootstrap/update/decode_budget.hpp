#pragma once

#include <cstddef>

#include "base/error.hpp"

namespace zorvik {

// The memory a manifest may take while it is decoded: its parsed tree, and every key, value
// and error text that the decoding visits or writes, aliases counted once per use. A real
// manifest takes a few kilobytes; aliases let a small hostile one name a node many times.
class DecodeBudget {
public:
    // Counts the bytes; fails once the total passes the limit.
    Result<> charge(std::size_t bytes);

private:
    std::size_t spent_ = 0;
};

}  // namespace zorvik
