#include "http/system_trust_store.hpp"

namespace zorvik {

// OpenSSL reads the system's store from its CA files.
const bool systemStoreInCaFiles = true;

std::vector<std::string> systemTrustAnchors() { return {}; }

}  // namespace zorvik
