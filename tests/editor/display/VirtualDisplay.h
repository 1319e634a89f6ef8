#pragma once

#include <string>

// A private X server (Xvfb) for the window tests, started on a free display number and
// stopped at the end, so the tests never open windows or move the pointer on a user's own
// desktop, whatever DISPLAY says.
class VirtualDisplay
{
public:
    VirtualDisplay (int width, int height);
    ~VirtualDisplay();

    // ":N" once the server runs; empty when it could not be started (error() says why).
    const std::string& name() const { return displayName; }
    const std::string& error() const { return failure; }

private:
    int serverPid = -1;
    std::string displayName, failure;
};
