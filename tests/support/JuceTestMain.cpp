#include <JuceHeader.h>

#include <gtest/gtest.h>

// Runs the tests on the message thread, as a host runs a plug-in's editor and presets.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
