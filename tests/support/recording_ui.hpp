#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_ui.hpp"

namespace zorvik::test {

// The interface of a headless update run: keeps every progress fraction it is shown.
class RecordingUI final : public UpdateUI {
public:
    void SetProgress(std::string_view, double value, double max) override {
        fractions.push_back(max == 0 ? 1 : value / max);
    }
    // An update run never shows errors itself; reaching this is a test failure.
    [[noreturn]] void ShowError(const std::string& message) override {
        ADD_FAILURE() << "ShowError: " << message;
        std::abort();
    }

    std::vector<double> fractions;
};

}  // namespace zorvik::test
