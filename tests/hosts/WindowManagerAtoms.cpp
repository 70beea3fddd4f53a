/*
 * Interns a fixed list of window manager atoms on an X connection kept open until destruction;
 * display stays null if none could be opened.
 */
#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <initializer_list>

namespace ThudmorHostTest
{
WindowManagerAtoms::WindowManagerAtoms()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;
    // Passing False makes the server create any name it does not have yet.
    for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE", "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_FRAME_EXTENTS" })
        XInternAtom (d, name, False);
    XFlush (d);
    display = d;
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}
} // namespace ThudmorHostTest
