#pragma once

namespace toolkit {

// An object that reacts to a click inside its bounds.
class Tappable {
public:
    virtual ~Tappable() = default;
    virtual void Tapped() = 0;
};

// Copy is the platform's copy shortcut (Ctrl+C, or Cmd+C on macOS).
enum class Key { Return, Escape, Copy };

// An overlay that takes the keys typed while it shows.
class KeyHandler {
public:
    virtual ~KeyHandler() = default;
    virtual void TypedKey(Key key) = 0;
};

}  // namespace toolkit
