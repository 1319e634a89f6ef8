#include "StateKeys.h"
#include "TapeEchoProcessor.h"
#include "UntrustedXml.h"

#include <cmath>

// The host keeps the parameter tree as XML (JUCE's "VC2!" binary wrapper) with the stored
// compare slot appended as the last child "ABOTHER". Either call may come on any thread.

namespace
{
constexpr juce::uint32 magicNumber = 0x21324356; // "VC2!"

// The XML of a block as copyXmlToBinary frames it: taken only when the block is longer than
// its 8-byte header, carries the magic number and a length field above 0 read as a signed
// number; the text is at most that long. Unlike getXmlFromBinary, text that is too deeply
// nested, declares a document type or is not well-formed UTF-8 is refused before parsing.
std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicNumber)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    // Every byte of the text must be UTF-8, also past a terminating zero.
    const auto* text = static_cast<const char*> (data) + 8;
    const int numBytes = juce::jmin (sizeInBytes - 8, length);
    if (! UntrustedXml::isWellFormedUtf8 (text, (size_t) numBytes))
        return {};

    return UntrustedXml::parse (juce::String::fromUTF8 (text, numBytes));
}
} // namespace

void TapeEchoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).getType().toString().equalsIgnoreCase (StateKeys::otherSlot))
            state.removeChild (i, nullptr);

    juce::ValueTree other (StateKeys::otherSlot);
    {
        const juce::ScopedLock lock (slotLock);
        other.setProperty (StateKeys::slot, currentSlot.load(), nullptr);
        other.setProperty (StateKeys::preset, otherSlot.preset, nullptr);
        other.setProperty (StateKeys::presetFile, otherSlot.presetFile, nullptr);

        for (size_t i = 0; i < trackedParameters.size() && i < otherSlot.values.size(); ++i)
        {
            const auto* parameter = trackedParameters[i];
            juce::ValueTree param (StateKeys::parameter);
            param.setProperty (StateKeys::parameterId, parameter->paramID, nullptr);
            param.setProperty (StateKeys::parameterValue, (double) parameter->convertFrom0to1 (otherSlot.values[i]), nullptr);
            other.appendChild (param, nullptr);
        }
    }

    state.appendChild (other, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TapeEchoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateDocument (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (StateKeys::treeType))
        return;

    // The first stored slot counts; none of them may enter the parameter tree, or a later
    // save would carry more than the one it appends.
    std::unique_ptr<juce::XmlElement> storedOther;
    for (int i = 0; i < xml->getNumChildElements();)
    {
        auto* child = xml->getChildElement (i);
        if (! child->getTagName().equalsIgnoreCase (StateKeys::otherSlot))
        {
            ++i;
            continue;
        }

        if (storedOther == nullptr)
            storedOther = std::make_unique<juce::XmlElement> (*child);
        xml->removeChildElement (child, true);
    }

    // The tree takes a value from every child whose "id" names a parameter, whatever the
    // child's name, so every such value is checked, not only those of "PARAM" elements. A
    // value the parameter cannot hold (out of its range, between its steps) is replaced by
    // the one it takes, so that the tree, and the next saved state, say what it holds.
    for (auto* child : xml->getChildIterator())
    {
        if (! child->hasAttribute (StateKeys::parameterValue))
            continue;

        if (auto* parameter = parameters.getParameter (child->getStringAttribute (StateKeys::parameterId)))
        {
            const double value = child->getDoubleAttribute (StateKeys::parameterValue);
            if (! std::isfinite (value))
                child->setAttribute (StateKeys::parameterValue, (double) parameter->convertFrom0to1 (parameter->getDefaultValue()));
            else if (const auto held = (double) parameter->convertFrom0to1 (parameter->convertTo0to1 ((float) value)); held != value)
                child->setAttribute (StateKeys::parameterValue, held);
        }
    }

    parameters.replaceState (juce::ValueTree::fromXml (*xml));

    for (auto* p : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;

        bool named = false;
        for (const auto* child : xml->getChildIterator())
            if (child->hasAttribute (StateKeys::parameterId) && child->getStringAttribute (StateKeys::parameterId) == parameter->paramID)
                named = true;

        if (! named)
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }

    auto newOther = captureLiveSlot();
    int slot = 0;

    if (storedOther != nullptr)
    {
        slot = storedOther->getIntAttribute (StateKeys::slot) == 1 ? 1 : 0;
        newOther.preset = storedOther->getStringAttribute (StateKeys::preset);
        newOther.presetFile = storedOther->getStringAttribute (StateKeys::presetFile);

        for (size_t i = 0; i < trackedParameters.size() && i < newOther.values.size(); ++i)
        {
            const auto* parameter = trackedParameters[i];
            float stored = parameter->getDefaultValue();

            for (const auto* child : storedOther->getChildIterator())
            {
                if (child->getStringAttribute (StateKeys::parameterId) == parameter->paramID)
                {
                    const double value = child->getDoubleAttribute (StateKeys::parameterValue, 0.0);
                    if (std::isfinite (value))
                        stored = parameter->convertTo0to1 ((float) value);
                    break;
                }
            }

            newOther.values[i] = stored;
        }
    }

    {
        const juce::ScopedLock lock (slotLock);
        otherSlot = std::move (newOther);
        currentSlot.store (slot);
    }

    historyResetRequested.store (true);
}
