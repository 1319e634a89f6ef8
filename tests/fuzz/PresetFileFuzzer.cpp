// Fuzz target: a user preset file handed to loadPresetFile.
//
// Whatever the file holds, the processor must survive it with usable values; a file that
// loads must, once saved again, load back to the same settings.

#include "FuzzSupport.h"

#include <cstdint>

namespace
{
// A folder of its own for the files of one run, removed when the run ends.
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::createTempFile ("tavilon-fuzz");
};

const juce::File& scratchFolder()
{
    static const ScratchFolder scratch;
    return scratch.folder;
}

std::vector<float> values (const TapeEchoProcessor& processor)
{
    std::vector<float> v;
    for (auto* parameter : processor.trackedParameters)
        v.push_back (parameter->getValue());
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = scratchFolder().getChildFile ("input.ovpreset");
    if (! file.replaceWithData (data, size))
        FuzzSupport::fail ("cannot write the scratch file");

    auto& processor = FuzzSupport::processor();
    const bool loaded = processor.loadPresetFile (file);
    FuzzSupport::checkUsable (processor);

    if (loaded)
    {
        const auto copy = scratchFolder().getChildFile ("copy.ovpreset");
        if (! processor.savePresetFile (copy))
            FuzzSupport::fail ("cannot save a loaded preset");
        const auto before = values (processor);
        if (! processor.loadPresetFile (copy))
            FuzzSupport::fail ("a saved preset does not load");
        if (values (processor) != before)
            FuzzSupport::fail ("a saved preset does not load back to the same settings");
    }

    return 0;
}
