#pragma once

namespace toolkit {

// The GLFW modifier that makes C the copy shortcut on this platform.
extern const int copyModifier;

}  // namespace toolkit
