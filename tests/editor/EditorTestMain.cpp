#include <JuceHeader.h>

#include <gtest/gtest.h>

#include <cstdlib>

// Runs the editor tests on the message thread, with the user's home (and so the documents
// and presets folders) in a fresh temporary folder that is removed afterwards.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    char home[] = "/tmp/tavilon-editor-test-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 1;
    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}
