/*
 * Makes refreshing a plain object simply a request to repaint it.
 */
#include "toolkit/canvas_object.hpp"

#include "toolkit/repaint.hpp"

namespace toolkit {

void BaseObject::Refresh() { requestRepaint(*this); }

}  // namespace toolkit
