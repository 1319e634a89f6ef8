// Fuzz target: the state block a host hands to setStateInformation.
//
// Whatever the block holds, the processor must survive it with usable values, and the state
// it then saves must read back to itself: saving, restoring and saving again gives the same
// bytes, as a host that saves a reopened project expects.

#include "FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& processor = FuzzSupport::processor();
    processor.setStateInformation (data, (int) size);
    FuzzSupport::checkUsable (processor);

    const auto saved = FuzzSupport::savedState (processor);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto again = FuzzSupport::savedState (processor);
    if (again != saved)
    {
        // Show where the two documents part, to tell what failed to come back.
        const auto text = [] (const juce::MemoryBlock& block)
        { return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9); };
        const auto first = text (saved), second = text (again);
        int i = 0;
        while (i < first.length() && i < second.length() && first[i] == second[i])
            ++i;
        std::fprintf (stderr, "saved:    ...%s\nrestored: ...%s\n", first.substring (i - 60, i + 60).toRawUTF8(),
                      second.substring (i - 60, i + 60).toRawUTF8());
        FuzzSupport::fail ("a saved state does not restore to itself");
    }

    return 0;
}
