// Kept apart from JUCE's headers: Xlib's type names clash with JUCE's.
#include <X11/Xlib.h>

#include <initializer_list>

// A bare X server without a window manager knows none of the window-manager atoms, and
// JUCE 7.0.5 reads and writes window properties through them without checking that they
// exist (an X error that ends the program). Creating the atoms first, on a connection that
// stays open so that the server keeps them, lets JUCE's windows open there.
void* createWindowManagerAtoms()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return nullptr;

    for (const char* name : { "WM_STATE", "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE",
                              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);

    XSync (display, False);
    return display;
}

void closeWindowManagerAtoms (void* display)
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}
