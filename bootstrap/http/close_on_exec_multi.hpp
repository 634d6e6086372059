#pragma once

#include "http/curl_handles.hpp"

namespace zorvik {

// A new libcurl multi handle, or none. It keeps a socket pair to wake its poll, which libcurl
// makes without close-on-exec: the commands the program starts would inherit it, so the Unix
// sockets that appear while the handle is made are marked close-on-exec (one another thread
// opens meanwhile too, which the program wants marked anyway).
CurlMulti closeOnExecMulti();

}  // namespace zorvik
