#pragma once

// Mouse input through the X server (the XTEST extension), so that the window system delivers
// it to the windows under the pointer, menus included, exactly as a user's mouse does.
namespace xtest
{
bool available();
void moveTo (int x, int y); // screen pixels
void button (int number, bool down); // 1 left, 2 middle, 3 right
void close();
} // namespace xtest
