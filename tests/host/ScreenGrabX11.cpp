/*
 * Works over a short-lived X connection of its own for each call. The grab reads the root window
 * and rearranges each pixel by the image's colour masks; the wake walks the window tree down from
 * the root and sets a property on each window it reaches.
 */
#include "ScreenGrab.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool grabScreen (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr || width <= 0 || height <= 0)
    {
        if (display != nullptr)
            XCloseDisplay (display);
        return false;
    }

    XSync (display, False);
    XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image == nullptr)
    {
        XCloseDisplay (display);
        return false;
    }

    pixels.assign ((size_t) width * (size_t) height, 0);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            const unsigned long p = XGetPixel (image, column, row);
            // Shifts by the mask's trailing zeros: a red mask of 0xff0000 gives 16, so 0x123456
            // yields 0x12. An empty mask ends the loop at once.
            const auto channel = [p] (unsigned long mask)
            {
                int shift = 0;
                while (mask != 0 && (mask & 1) == 0)
                {
                    mask >>= 1;
                    ++shift;
                }
                return (std::uint32_t) ((p >> shift) & 0xff);
            };
            pixels[(size_t) row * (size_t) width + (size_t) column] =
                0xff000000u | (channel (image->red_mask) << 16) | (channel (image->green_mask) << 8) | channel (image->blue_mask);
        }

    XDestroyImage (image);
    XCloseDisplay (display);
    return true;
}

namespace
{
// A window can go between listing it and touching it: its error is no failure here.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

void wakeTree (Display* display, Window window, Atom atom, long stamp)
{
    // Xlib takes format 32 data as an array of C longs, even where a long has 64 bits, so stamp
    // must stay a long.
    XChangeProperty (display, window, atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&stamp), 1);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
            wakeTree (display, children[i], atom, stamp);
        if (children != nullptr)
            XFree (children);
    }
}
} // namespace

void wakeWindows()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    static long stamp = 0;
    const auto previous = XSetErrorHandler (ignoreErrors);
    wakeTree (display, DefaultRootWindow (display), XInternAtom (display, "_TAVILON_TEST_WAKE", False), ++stamp);
    // X errors arrive asynchronously. Waiting here brings those of the walk in while ignoreErrors
    // is still installed.
    XSync (display, False);
    XSetErrorHandler (previous);
    XCloseDisplay (display);
}
