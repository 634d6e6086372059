/*
 * Creates the one shared recursive mutex on first use.
 */
#include "toolkit/lock.hpp"

namespace toolkit {

std::recursive_mutex& toolkitMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace toolkit
