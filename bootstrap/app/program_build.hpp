#pragma once

namespace zorvik {

// The program's version and, when it was configured in a git checkout, the commit then checked
// out ("1.0.0 (1dfdcd2)"); generated at configure time.
extern const char programBuild[];

}  // namespace zorvik
