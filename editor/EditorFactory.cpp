// The processor makes its editor here, in the editor's layer: the processor itself knows
// nothing of the editor.
#include "TapeEchoEditor.h"

juce::AudioProcessorEditor* TapeEchoProcessor::createEditor()
{
    return new TapeEchoEditor (*this);
}
