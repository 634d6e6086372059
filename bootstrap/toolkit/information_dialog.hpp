#pragma once

#include <functional>
#include <memory>
#include <string>

#include "toolkit/input.hpp"
#include "toolkit/widget.hpp"
#include "toolkit/window.hpp"

namespace toolkit {

// A modal message drawn over its parent window's canvas, not a window of its own: the theme's
// information icon, the title in bold, the message centred one line per line, and one "OK"
// button. OK, Return and Escape hide the dialog and then fire its closed event; the copy shortcut
// puts the title and the message, a line feed between them, on the clipboard.
class InformationDialog : public WidgetBase, public KeyHandler, public std::enable_shared_from_this<InformationDialog> {
public:
    InformationDialog(std::string title, std::string message, Window& parent);

    std::unique_ptr<WidgetRenderer> CreateRenderer() override;
    // Shows the dialog over the parent's content.
    void Show() override;
    // Takes it away again; fires nothing.
    void Hide() override;
    void SetOnClosed(std::function<void()> onClosed);
    void TypedKey(Key key) override;

private:
    void close();

    std::string title_;
    std::string message_;
    Window& parent_;
    std::function<void()> onClosed_;
};

}  // namespace toolkit
