#pragma once

// Mouse input through the X server (the XTEST extension), so that the window system delivers
// it to the windows under the pointer, menus included, exactly as a user's mouse does.
namespace xtest
{
bool available();
void moveTo (int x, int y); // screen pixels
void button (int number, bool down); // 1 left, 2 middle, 3 right
// The top-level window the X server has under the pointer now (0 for none): the one a press
// would go to.
unsigned long windowUnderPointer();
// Changes a private property of `window`, so that its client hears from the server. JUCE reads
// its connection only when the socket has news: events that another call (a pointer query, a
// sync) has already pulled into Xlib's queue wait there until something else arrives.
void wake (unsigned long window);
void close();
} // namespace xtest
