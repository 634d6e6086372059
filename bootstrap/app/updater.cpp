#include "updater.hpp"

namespace zorvik {

// Stand-in until the update run exists: every run fails the same way.
Result<> Update(UI&, const std::string&) { return fail("update run not built yet"); }

}  // namespace zorvik
