#pragma once

// Kept apart from the framework and test headers: Xlib's macros clash with both.

namespace ThudmorHostTest
{
/** A bare virtual X server has no window manager, so the atoms one would define do not exist;
    the framework's X code then sets window properties with atom 0 and Xlib aborts the program.
    This interns them on a connection held open for the object's life (the server forgets its
    atoms when its last client leaves). Does nothing without a display. */
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();
    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

    /** True when the display named by DISPLAY could be opened. */
    bool hasDisplay() const { return display != nullptr; }

private:
    void* display = nullptr;
};
} // namespace ThudmorHostTest
