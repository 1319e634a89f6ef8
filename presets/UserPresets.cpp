#include "UserPresets.h"

#include "PresetScope.h"
#include "StateKeys.h"
#include "TapeEchoProcessor.h"
#include "UntrustedXml.h"

#include <cmath>
#include <filesystem>

namespace
{
// A preset file is about 2 KB; anything far larger is not one.
constexpr juce::int64 maxPresetFileBytes = 1 << 20;

// True for a plain file on disk; devices, pipes and folders are not preset files.
bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::path (file.getFullPathName().toWideCharPointer()), error);
}
} // namespace

juce::File getPresetsFolder()
{
    return getPresetsFolder (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
}

juce::File getPresetsFolder (const juce::File& documentsFolder)
{
    return documentsFolder.getChildFile ("ORVEL AUDIO").getChildFile (juce::String ("TapeEcho") + " Presets");
}

juce::Array<juce::File> findUserPresets()
{
    return findUserPresets (getPresetsFolder());
}

juce::Array<juce::File> findUserPresets (const juce::File& presetsFolder)
{
    auto files = presetsFolder.findChildFiles (juce::File::findFiles, false, "*.ovpreset");

    // Paths compared character by character in upper case; names that differ only in
    // letter case (possible on this file system) fall back to the exact order.
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        const auto& pathA = a.getFullPathName();
        const auto& pathB = b.getFullPathName();
        const int ignoringCase = pathA.compareIgnoreCase (pathB);
        return ignoringCase != 0 ? ignoringCase < 0 : pathA.compare (pathB) < 0;
    });

    return files;
}

juce::String presetNameForFile (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

std::unique_ptr<juce::XmlElement> readPresetDocument (const juce::File& file)
{
    // Parsed from text, never from the file itself, so that the parser opens no other file
    // a document might name.
    if (file == juce::File() || ! isRegularFile (file) || file.getSize() > maxPresetFileBytes)
        return {};

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};

    // Text with a UTF-16 byte order mark is decoded as such; anything else must be UTF-8
    // throughout (JUCE would read other bytes as Windows-1252 text).
    const auto* data = static_cast<const char*> (bytes.getData());
    const bool utf16 = bytes.getSize() >= 2
                       && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (data)
                           || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (data));
    if (utf16)
        return UntrustedXml::parse (juce::String::createStringFromData (data, (int) bytes.getSize()));
    if (! UntrustedXml::isWellFormedUtf8 (data, bytes.getSize()))
        return {};

    // UTF-8, after its byte order mark if it has one. Decoded here rather than by
    // createStringFromData, which reads a byte past the data of a file that holds the mark alone.
    auto size = bytes.getSize();
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
    {
        data += 3;
        size -= 3;
    }
    return UntrustedXml::parse (juce::String::fromUTF8 (data, (int) size));
}

bool TapeEchoProcessor::loadPresetFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;

    const auto document = readPresetDocument (file);
    if (document == nullptr || ! document->getTagName().equalsIgnoreCase ("OrvelPreset")
        || document->getStringAttribute ("product") != "TapeEcho")
        return false;

    PresetValues values;
    for (const auto* element : document->getChildIterator())
    {
        if (! element->getTagName().equalsIgnoreCase ("param"))
            continue;

        const double value = element->getDoubleAttribute ("value", 0.0);
        const auto id = element->getStringAttribute ("id");
        if (! std::isfinite (value) || presetsLeaveAlone (id))
            continue;

        values[id] = (float) value;
    }

    userPresetValues = values;
    applyPresetValues (values, presetNameForFile (file), file.getFullPathName());
    return true;
}

bool TapeEchoProcessor::savePresetFile (const juce::File& file)
{
    juce::XmlElement document ("OrvelPreset");
    document.setAttribute ("product", "TapeEcho");
    document.setAttribute ("version", "1");

    PresetValues values;
    for (const auto* parameter : trackedParameters)
    {
        const auto& id = parameter->paramID;
        if (presetsLeaveAlone (id))
            continue;

        const float value = parameter->convertFrom0to1 (parameter->getValue());
        auto* element = document.createNewChildElement ("param");
        element->setAttribute ("id", id);
        element->setAttribute ("value", (double) value);
        values[id] = value;
    }

    file.getParentDirectory().createDirectory();

    if (! document.writeTo (file))
        return false;

    userPresetValues = values;
    parameters.state.setProperty (StateKeys::preset, presetNameForFile (file), nullptr);
    parameters.state.setProperty (StateKeys::presetFile, file.getFullPathName(), nullptr);
    return true;
}
