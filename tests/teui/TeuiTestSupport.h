#pragma once

#include <JuceHeader.h>

#include <cmath>

// Paints a component into an ARGB image at a physical pixel scale (no display needed).
inline juce::Image paintToImage (juce::Component& c, float pixelScale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) c.getWidth() * pixelScale)),
                       juce::jmax (1, juce::roundToInt ((float) c.getHeight() * pixelScale)), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (pixelScale));
    c.paintEntireComponent (g, true);
    return image;
}

// The pixel at logical (x, y) of an image painted at pixelScale.
inline juce::Colour pixelAt (const juce::Image& image, float x, float y, float pixelScale = 1.0f)
{
    return image.getPixelAt (juce::roundToInt (x * pixelScale - 0.5f), juce::roundToInt (y * pixelScale - 0.5f));
}

// True when a colour is mostly the orange accent (red high, blue low).
inline bool isOrange (juce::Colour c)
{
    return c.getAlpha() > 40 && c.getRed() > 150 && c.getBlue() < 90 && c.getRed() > c.getGreen();
}
