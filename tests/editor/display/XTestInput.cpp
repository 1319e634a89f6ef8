// Kept apart from JUCE's headers: Xlib's type names clash with JUCE's.
#include "XTestInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
Display* connection = nullptr;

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

void close()
{
    if (connection != nullptr)
        XCloseDisplay (connection);
    connection = nullptr;
}
} // namespace xtest
