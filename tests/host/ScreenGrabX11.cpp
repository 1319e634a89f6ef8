#include "ScreenGrab.h"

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
