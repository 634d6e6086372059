#pragma once

#include <functional>
#include <string>

#include "toolkit/input.hpp"
#include "toolkit/widget.hpp"

namespace toolkit {

// A push button: its label centred on a plate in the theme's primary colour.
class Button : public WidgetBase, public Tappable {
public:
    Button(std::string label, std::function<void()> onTapped);

    std::unique_ptr<WidgetRenderer> CreateRenderer() override;
    void Tapped() override;

private:
    std::string label_;
    std::function<void()> onTapped_;
};

}  // namespace toolkit
