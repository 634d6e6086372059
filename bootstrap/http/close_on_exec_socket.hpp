#pragma once

namespace zorvik {

// A new socket marked close-on-exec, so that the commands the program starts do not inherit it;
// or -1 with errno set. Marked as it is made where the system can; elsewhere just after.
int closeOnExecSocket(int family, int type, int protocol);

}  // namespace zorvik
