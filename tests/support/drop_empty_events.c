// Preloaded into a window test: glfwPostEmptyEvent does nothing, as when GLFW's X11 back end
// loses the event that should wake the event loop.
void glfwPostEmptyEvent(void) {}
