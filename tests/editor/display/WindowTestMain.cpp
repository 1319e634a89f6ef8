#include <JuceHeader.h>

#include "VirtualDisplay.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

void* createWindowManagerAtoms();
void closeWindowManagerAtoms (void* display);

// Runs the window tests on the message thread, on an X server of their own (never the user's
// desktop), with the user's home (and so the presets folder) in a fresh temporary folder that
// is removed afterwards.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Room for the largest editor (2400 x 800) with its menus below it.
    VirtualDisplay server (2600, 1400);
    if (server.name().empty())
    {
        std::fprintf (stderr, "The window tests need a private X server: %s\n", server.error().c_str());
        return 1;
    }
    setenv ("DISPLAY", server.name().c_str(), 1);
    unsetenv ("XAUTHORITY");

    char home[] = "/tmp/tavilon-editor-window-test-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 1;
    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");

    void* atoms = createWindowManagerAtoms();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    xtest::close();
    closeWindowManagerAtoms (atoms);
    juce::File (home).deleteRecursively();
    return result;
}
