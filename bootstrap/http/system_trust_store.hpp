#pragma once

#include <string>
#include <vector>

namespace zorvik {

// Where the operating system keeps the CA certificates it trusts for TLS servers.

// Whether they are in the CA files that libcurl was built to load, as on Linux. Elsewhere those
// files are the building machine's, which the running one may lack: libcurl then loads none.
extern const bool systemStoreInCaFiles;

// The system's trusted CA certificates that libcurl's CA files do not hold, as DER; empty where
// the files hold them all, or when the system's cannot be read.
std::vector<std::string> systemTrustAnchors();

}  // namespace zorvik
