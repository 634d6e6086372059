#include <GLFW/glfw3.h>

#include "toolkit/copy_shortcut.hpp"

namespace toolkit {

const int copyModifier = GLFW_MOD_SUPER;

}  // namespace toolkit
