/*
 * Copies a screen rectangle through GDI into a bitmap whose memory the process can read, then into
 * the caller's vector. The vector changes only when the copy succeeds, and the GDI objects are
 * given back either way.
 */
#include "ScreenGrab.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

bool grabScreen (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels)
{
    if (width <= 0 || height <= 0)
        return false;

    HDC screen = GetDC (nullptr);
    if (screen == nullptr)
        return false;

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    HDC memory = CreateCompatibleDC (screen);
    HBITMAP bitmap = CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (memory != nullptr && bitmap != nullptr && bits != nullptr)
    {
        HGDIOBJ previous = SelectObject (memory, bitmap);
        copied = BitBlt (memory, 0, 0, width, height, screen, x, y, SRCCOPY | CAPTUREBLT) != 0;
        // GDI may batch drawing calls; the flush completes BitBlt before bits is read directly.
        GdiFlush();
        if (copied)
        {
            pixels.resize ((size_t) width * (size_t) height);
            std::memcpy (pixels.data(), bits, pixels.size() * sizeof (std::uint32_t));
            // BI_RGB leaves the top byte without meaning, so 0x00123456 becomes 0xff123456.
            for (auto& p : pixels)
                p |= 0xff000000u;
        }
        // A bitmap cannot be deleted while a DC has it selected.
        SelectObject (memory, previous);
    }

    if (bitmap != nullptr)
        DeleteObject (bitmap);
    if (memory != nullptr)
        DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return copied;
}

void wakeWindows() {}
