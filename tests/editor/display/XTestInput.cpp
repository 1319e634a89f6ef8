// Kept apart from JUCE's headers: Xlib's type names clash with JUCE's.
#include "XTestInput.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
Display* connection = nullptr;

// Connects on first use, so DISPLAY must already name the test's server by then. A failed open is
// tried again at the next call.
Display* display()
{
    if (connection == nullptr)
        connection = XOpenDisplay (nullptr);
    return connection;
}
} // namespace

namespace xtest
{
bool available()
{
    int event = 0, error = 0, major = 0, minor = 0;
    return display() != nullptr && XTestQueryExtension (display(), &event, &error, &major, &minor);
}

void moveTo (int x, int y)
{
    if (auto* d = display())
    {
        // Screen -1 stands for the screen the pointer is on. The flush sends the request now; it
        // would otherwise wait in Xlib's output buffer.
        XTestFakeMotionEvent (d, -1, x, y, CurrentTime);
        XFlush (d);
    }
}

void button (int number, bool down)
{
    if (auto* d = display())
    {
        XTestFakeButtonEvent (d, (unsigned int) number, down ? True : False, CurrentTime);
        XFlush (d);
    }
}

unsigned long windowUnderPointer()
{
    auto* d = display();
    if (d == nullptr)
        return 0;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (! XQueryPointer (d, DefaultRootWindow (d), &root, &child, &rootX, &rootY, &x, &y, &mask))
        return 0;
    // The direct child of the root that holds the pointer, or 0 over the bare root.
    return child;
}

void wake (unsigned long window)
{
    auto* d = display();
    if (d == nullptr || window == 0)
        return;
    static long count = 0;
    ++count;
    // Xlib takes format 32 data as an array of long, even where long has 64 bits, hence the type
    // of count.
    XChangeProperty (d, (Window) window, XInternAtom (d, "_TAVILON_TEST_WAKE", False), XA_CARDINAL, 32,
                     PropModeReplace, reinterpret_cast<const unsigned char*> (&count), 1);
    XFlush (d);
}

void close()
{
    if (connection != nullptr)
        XCloseDisplay (connection);
    // Cleared so that a later call connects anew instead of using a closed connection.
    connection = nullptr;
}
} // namespace xtest
