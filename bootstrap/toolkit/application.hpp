#pragma once

#include <atomic>
#include <memory>

#include "toolkit/driver.hpp"
#include "toolkit/resource.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {

// What the application is configured with; so far its theme.
class Settings {
public:
    // Install once, before any widget exists.
    void SetTheme(std::shared_ptr<const toolkit::Theme> theme) { setCurrentTheme(std::move(theme)); }
    const toolkit::Theme& Theme() const { return currentTheme(); }
};

// The one application of the process, made without an identifier: it keeps no preferences and
// no documents. Making it needs no display; its driver opens the window system when asked for a
// window.
class Application {
public:
    Application() : driver_(*this) {}
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    toolkit::Settings& Settings() { return settings_; }
    toolkit::Driver& Driver() { return driver_; }

    // Windows realised afterwards take it as their icon. The bytes must outlive the application.
    void SetIcon(Resource icon) { icon_ = std::move(icon); }
    const Resource& Icon() const { return icon_; }

    // Ends the event loop; safe from any thread, also before the loop runs.
    void Quit();
    bool Quitting() const { return quitting_; }

private:
    toolkit::Settings settings_;
    Resource icon_;
    std::atomic<bool> quitting_ = false;
    toolkit::Driver driver_;
};

}  // namespace toolkit
