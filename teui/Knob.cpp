/*
 * Draws a rotary slider with label, ticks, value arc and cap, and scales supplied pictures to the
 * exact pixel size they are shown at. paint takes its layout from getGeometry, draws from back to
 * front and leaves the cap to paintCapImage when a cap picture is set, otherwise to paintDrawnCap.
 * Both keep their rendered pictures in the knob under a key made of size and pixel scale, so
 * turning the knob does not render them again. New sizes come from halved copies shared by the
 * knobs, averaged in linear light.
 */
#include "Knob.h"

#include "Style.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace teui
{
namespace
{
// Angles run clockwise from the top, as in JUCE's arcs and rotary sliders. The travel goes from
// 225 degrees (lower left) to 495, which is 135 (lower right), a span of 270. The end lies above 2
// pi so that the angle keeps rising as it passes the top.
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float travelStart = 1.25f * pi;
constexpr float travelEnd = 2.75f * pi;
constexpr float travel = travelEnd - travelStart;

// Sine gives x and minus cosine gives y because angle 0 points up and y grows downwards: pi / 2
// gives the point straight to the right of c.
juce::Point<float> onCircle (juce::Point<float> c, float r, float angle)
{
    return { c.x + r * std::sin (angle), c.y - r * std::cos (angle) };
}

// The sRGB curve both ways, by table: a premultiplied 8-bit channel (by its alpha) to
// premultiplied linear light, and linear light (in 4096 steps) back to an 8-bit value.
struct LightTables
{
    float toLinear[256][256]; // [alpha][premultiplied value]
    juce::uint8 fromLinear[4096];
};

const LightTables& lightTables()
{
    // Built on the first call. The tables take about 260 KB, so they are made on the heap and not
    // in the lambda's stack frame.
    static const auto tables = []
    {
        auto t = std::make_unique<LightTables>();
        float linear[256];
        for (int i = 0; i < 256; ++i)
        {
            const double c = i / 255.0;
            linear[i] = (float) (c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4));
        }
        // The curve applies to plain colour, so the alpha is divided out first, with alpha / 2
        // added for rounding: alpha 128 and v 64 give (16320 + 64) / 128 = 128. The linear light
        // of 128 is then scaled by 128 / 255 again. Entries with v above alpha do not occur in
        // valid premultiplied pixels but are still filled, limited to 255; alpha 0 is kept out of
        // the division.
        for (int alpha = 0; alpha < 256; ++alpha)
            for (int v = 0; v < 256; ++v)
                t->toLinear[alpha][v] = alpha == 0 ? 0.0f
                                                   : linear[juce::jmin (255, (v * 255 + alpha / 2) / alpha)] * (float) alpha / 255.0f;
        // The curve is steepest near black, where one of these steps is about 0.8 of an 8-bit
        // level. With 256 steps it would be almost 13 levels, and dark shades would show bands.
        for (int i = 0; i < 4096; ++i)
        {
            const double l = i / 4095.0;
            const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow (l, 1.0 / 2.4) - 0.055;
            t->fromLinear[i] = (juce::uint8) juce::jlimit (0, 255, (int) std::lround (c * 255.0));
        }
        return t;
    }();
    return *tables;
}

// Which source pixels make up each pixel of a shorter row, and by how much: the share of the
// new pixel's span that each one covers.
struct BoxTaps
{
    // first and count have one entry for each new pixel. The weights of all new pixels lie one
    // after another in a single run, so a reader has to walk them in order, and those of one pixel
    // add up to 1.
    std::vector<int> first, count;
    std::vector<float> weights;
};

// From 5 pixels to 2 the step is 2.5. New pixel 0 spans 0 to 2.5 and takes sources 0, 1, 2 with
// weights 0.4, 0.4, 0.2; new pixel 1 takes 2, 3, 4 with 0.2, 0.4, 0.4. Source 2 is shared between
// them.
BoxTaps boxTaps (int from, int to)
{
    BoxTaps taps;
    const double step = (double) from / (double) to;
    for (int i = 0; i < to; ++i)
    {
        const double a = i * step, b = (i + 1) * step;
        // Rounding can put b just above from; the limit stops ceil from adding a source pixel past
        // the end.
        const int j0 = (int) a, j1 = juce::jmin (from, (int) std::ceil (b));
        taps.first.push_back (j0);
        taps.count.push_back (j1 - j0);
        for (int j = j0; j < j1; ++j)
            taps.weights.push_back ((float) ((juce::jmin (b, j + 1.0) - juce::jmax (a, (double) j)) / step));
    }
    return taps;
}

// A picture made smaller by averaging, for each new pixel, all the light of the area it
// covers (in linear light, weighted by coverage). A single bilinear step from a picture ten
// times larger reads only four pixels of each hundred: fine lines drop out or flicker from one
// size to the next. Averaging in linear light keeps a thin bright line as bright as a camera
// would see it at that size. Enlargements are left to JUCE's own resampling.
juce::Image areaAveraged (const juce::Image& picture, int newWidth, int newHeight)
{
    const int w = picture.getWidth(), h = picture.getHeight();
    // One larger side is enough to leave the whole job to JUCE. At equal size rescaled hands back
    // the same image without a copy.
    if (newWidth > w || newHeight > h || (newWidth == w && newHeight == h))
        return picture.rescaled (newWidth, newHeight, juce::Graphics::highResamplingQuality);

    const auto& light = lightTables();
    // The loops below read the rows as PixelARGB, so other pixel formats are converted first.
    const auto source = picture.convertedToFormat (juce::Image::ARGB);
    const auto across = boxTaps (w, newWidth), down = boxTaps (h, newHeight);

    // Across: each source row to newWidth pixels of premultiplied linear light and coverage.
    std::vector<float> narrow ((size_t) (newWidth * h * 4));
    {
        const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
        std::vector<float> row ((size_t) w * 4);
        for (int y = 0; y < h; ++y)
        {
            const auto* line = in.getLinePointer (y);
            float* out = row.data();
            for (int x = 0; x < w; ++x, line += in.pixelStride, out += 4)
            {
                const auto& px = *reinterpret_cast<const juce::PixelARGB*> (line);
                const auto& toLinear = light.toLinear[px.getAlpha()];
                out[0] = toLinear[px.getRed()];
                out[1] = toLinear[px.getGreen()];
                out[2] = toLinear[px.getBlue()];
                out[3] = (float) px.getAlpha() * (1.0f / 255.0f);
            }

            // The weights start again for each row but run on from one new pixel to the next,
            // matching the order in which boxTaps stored them.
            const float* weight = across.weights.data();
            for (int i = 0; i < newWidth; ++i)
            {
                float sum[4] = {};
                const float* from = row.data() + across.first[(size_t) i] * 4;
                for (int k = 0; k < across.count[(size_t) i]; ++k, ++weight, from += 4)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += *weight * from[c];
                std::copy (sum, sum + 4, narrow.data() + ((size_t) y * (size_t) newWidth + (size_t) i) * 4);
            }
        }
    }

    // Down: the columns of that to newHeight pixels, back to premultiplied sRGB.
    juce::Image result (juce::Image::ARGB, newWidth, newHeight, true);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    std::vector<float> sum ((size_t) newWidth * 4);
    const float* weight = down.weights.data();
    for (int j = 0; j < newHeight; ++j)
    {
        // The sums belong to one new row and must start from zero.
        std::fill (sum.begin(), sum.end(), 0.0f);
        for (int k = 0; k < down.count[(size_t) j]; ++k, ++weight)
        {
            const float* from = narrow.data() + (size_t) (down.first[(size_t) j] + k) * (size_t) newWidth * 4;
            for (size_t n = 0; n < sum.size(); ++n)
                sum[n] += *weight * from[n];
        }
        for (int i = 0; i < newWidth; ++i)
        {
            const float* s = sum.data() + i * 4;
            const int alpha = juce::jlimit (0, 255, juce::roundToInt (s[3] * 255.0f));
            auto& px = *reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (i, j));
            // Coverage that rounds to nothing becomes a clear pixel. This also keeps a zero s[3]
            // out of the division below.
            if (alpha == 0)
            {
                px.setARGB (0, 0, 0, 0);
                continue;
            }
            auto channel = [&light, s, alpha] (int c)
            {
                // The coverage is divided out before the curve is applied and multiplied back
                // afterwards, because the result is premultiplied again. White at half coverage
                // has ratio 1, so step 4095 and value 255; with alpha 128, (255 * 128 + 127) / 255
                // gives 128, equal to the alpha as it should be for white.
                const int step = juce::jlimit (0, 4095, juce::roundToInt (s[c] / s[3] * 4095.0f));
                return (juce::uint8) ((light.fromLinear[step] * alpha + 127) / 255);
            };
            px.setARGB ((juce::uint8) alpha, channel (0), channel (1), channel (2));
        }
    }
    return result;
}

// Halved copies of the pictures the knobs show (each half the one before), made once for each
// picture and shared by all knobs: a new size is averaged from a copy less than twice as large
// instead of from the whole picture, which keeps resizing the editor quick. Pictures are not
// drawn on after they are given to a knob. Message thread only.
class PictureLevels : public juce::DeletedAtShutdown
{
public:
    // DeletedAtShutdown deletes this object, so the singleton pointer must be cleared or it would
    // dangle.
    ~PictureLevels() override { clearSingletonInstance(); }

    // The smallest copy (or the picture itself) that is at least w x h.
    juce::Image atLeast (const juce::Image& picture, int w, int h)
    {
        // Pictures are recognised by the address of their pixel data, which copies of a
        // juce::Image share, not by comparing contents. The entry holds its own reference to the
        // picture, so that address cannot pass to another picture while the entry exists.
        const auto* pixels = picture.getPixelData();
        auto entry = std::find_if (entries.begin(), entries.end(),
                                   [pixels] (const Entry& e) { return e.picture.getPixelData() == pixels; });
        if (entry == entries.end())
        {
            // Eight pictures are kept at most. The one added first goes, even if it was used
            // recently; images already handed out survive because they are reference counted.
            if (entries.size() >= 8)
                entries.erase (entries.begin());
            entries.push_back ({ picture, {} });
            // push_back may move the entries, so the iterator is taken afresh.
            entry = entries.end() - 1;
        }

        // For a 1000 x 1000 picture and a request of 180 x 180, the walk goes from 1000 to 500 to
        // 250 and returns that copy, because the next one, 125, would be too small.
        auto level = picture;
        for (size_t i = 0;; ++i)
        {
            const int halfW = (level.getWidth() + 1) / 2, halfH = (level.getHeight() + 1) / 2;
            if (halfW < w || halfH < h)
                return level;
            // A missing copy is made from the level just above it, so its cost falls with each
            // halving, and later requests find it in the list.
            if (i == entry->halves.size())
                entry->halves.push_back (areaAveraged (level, halfW, halfH));
            level = entry->halves[i];
        }
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (PictureLevels)

private:
    struct Entry
    {
        juce::Image picture;
        std::vector<juce::Image> halves;
    };
    // In the order they were added, which the removal above relies on.
    std::vector<Entry> entries;
};

JUCE_IMPLEMENT_SINGLETON (PictureLevels)

// The picture resampled to w x h: averaged down from the nearest shared copy when smaller.
juce::Image resampled (const juce::Image& picture, int w, int h)
{
    auto* levels = PictureLevels::getInstance();
    return areaAveraged (levels != nullptr ? levels->atLeast (picture, w, h) : picture, w, h);
}
} // namespace

Knob::Knob()
{
    setSliderStyle (RotaryVerticalDrag);
    setTextBoxStyle (NoTextBox, true, 0, 0);
    // The slider gets the same angles that paint uses. The last argument makes a drag stop at the
    // ends instead of wrapping round.
    setRotaryParameters (travelStart, travelEnd, true);
    // A drag of 220 pixels covers the full range.
    setMouseDragSensitivity (220);
}

Knob::~Knob() = default;

// 2 to 17 steps get one tick each; more get 9, and fewer than 2 get 11, so 5 gives 5, 40 gives 9
// and 0 gives 11. The result is at least 2, which paint needs because it divides by the count less
// one.
int Knob::tickCountFor (int steps) noexcept
{
    if (steps >= 2 && steps <= 17)
        return steps;
    return steps > 17 ? 9 : 11;
}

// Gives the dial the largest circle that fits beside the fixed label and value heights, then
// centres the whole stack vertically. At 100 x 160, scale 1 and no gaps, D is min (100, 120) = 100
// and top is 10; the centre is at y = 78, the value starts at 128 and the cap radius is about
// 39.1. When the height is too small D becomes 0, and paint leaves out the cap.
Knob::Geometry Knob::getGeometry() const
{
    const float W = (float) getWidth(), H = (float) getHeight(), s = scale;
    const float labelH = 18.0f * s, valueH = 22.0f * s, a = gapAbove * s, b = gapBelow * s;
    const float D = juce::jmax (0.0f, juce::jmin (W, H - labelH - valueH - a - b));
    const float top = (H - (a + labelH + D + b + valueH)) * 0.5f;

    Geometry geo;
    geo.labelArea = { 0.0f, top, W, labelH };
    geo.valueArea = { 0.0f, top + labelH + a + D + b, W, valueH };
    geo.centre = { W * 0.5f, top + labelH + a + D * 0.5f };
    geo.faceDiameter = D;
    geo.radius = juce::jmax (0.0f, D * 0.5f - 0.5f * s);
    geo.arcRadius = 0.855f * geo.radius;
    geo.arcThickness = juce::jmax (0.062f * geo.radius, 2.0f * s);
    geo.capRadius = 0.79f * geo.radius;
    return geo;
}

void Knob::paint (juce::Graphics& g)
{
    const auto geo = getGeometry();
    const float s = scale;
    const float f = alphaFactor (*this, dimmed);
    const float p = physicalPixelScale (g);
    const auto c = geo.centre;
    const float R = geo.radius;

    g.setFont (panelFont (labelSize * s, 0.06f));
    drawShadowText (g, label, geo.labelArea, juce::Justification::centred,
                    withAlphaMultiplied (juce::Colour (colours::label), f), s);

    const int n = tickCountFor (stepCount);
    g.setColour (withAlphaMultiplied (tickColour, 0.85f * f));
    for (int i = 0; i < n; ++i)
    {
        // The first and last ticks sit on the ends of the travel. With 11 ticks they are 27
        // degrees apart, and tick 5 lands on 2 pi, straight up.
        const float theta = travelStart + (float) i * travel / (float) (n - 1);
        const auto inner = onCircle (c, 0.91f * R, theta);
        const auto outer = onCircle (c, R, theta);
        g.drawLine (inner.x, inner.y, outer.x, outer.y, juce::jmax (1.5f * s, 1.0f));
    }

    const juce::PathStrokeType arcStroke (geo.arcThickness, juce::PathStrokeType::curved,
                                          juce::PathStrokeType::rounded);
    juce::Path track;
    track.addCentredArc (c.x, c.y, geo.arcRadius, geo.arcRadius, 0.0f, travelStart, travelEnd, true);
    g.setColour (atAlpha (juce::Colour (colours::shadow), 0.45f));
    g.strokePath (track, arcStroke);

    // The proportion includes the slider's skew, so the arc follows the drag position and not the
    // raw value. A proportion of 0.5 points straight up.
    const float v = (float) valueToProportionOfLength (getValue());
    const float thetaValue = travelStart + v * travel;
    // arcOrigin is a proportion of the travel too: 0 starts the arc at the left end, 0.5 at the
    // top.
    const float thetaOrigin = travelStart + arcOrigin * travel;
    if (std::abs (thetaValue - thetaOrigin) > 0.001f)
    {
        juce::Path arc;
        // The value may lie on either side of the origin, so the smaller angle is passed first.
        arc.addCentredArc (c.x, c.y, geo.arcRadius, geo.arcRadius, 0.0f, juce::jmin (thetaValue, thetaOrigin),
                           juce::jmax (thetaValue, thetaOrigin), true);
        g.setColour (withAlphaMultiplied (juce::Colour (colours::accent), 0.3f * f));
        // The wide, faint stroke goes down first as a glow, and the arc is drawn over it.
        g.strokePath (arc, juce::PathStrokeType (2.2f * geo.arcThickness, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
        g.setColour (withAlphaMultiplied (juce::Colour (colours::accent), f));
        g.strokePath (arc, arcStroke);
    }

    if (geo.capRadius > 0.0f)
    {
        if (capImage.isValid())
            paintCapImage (g, geo, thetaValue, f, p);
        else
            paintDrawnCap (g, geo, thetaValue, f, p);
    }

    g.setFont (panelFont (valueSize * s));
    drawShadowText (g, getTextFromValue (getValue()), geo.valueArea.translated (0.0f, valueOffset * s),
                    juce::Justification::centred, withAlphaMultiplied (juce::Colour (colours::title), f), s);
}

void Knob::refreshCache (CachedImage& cache, const juce::Image& source, float k, float p)
{
    // k logical pixels per source pixel, p physical pixels per logical pixel.
    const float key = (float) source.getWidth() * k * 1000.0f + p;
    // The key joins the drawn width, in thousandths, with the pixel scale. A source 300 wide with
    // k = 0.25 and p = 2 gives 75002 and an image 150 pixels wide. Turning the knob changes
    // neither part, so the cached image stays.
    if (cache.image.isValid() && cache.key == key)
        return;
    cache.image = resampled (source, juce::jmax (1, juce::roundToInt ((float) source.getWidth() * k * p)),
                             juce::jmax (1, juce::roundToInt ((float) source.getHeight() * k * p)));
    cache.key = key;
    ++cacheRebuilds;
}

void Knob::paintCapImage (juce::Graphics& g, const Geometry& geo, float angle, float f, float p)
{
    const float Rc = geo.capRadius;
    const auto c = geo.centre;

    if (shadowImage.isValid() && shadowDiameter > 0.0f)
    {
        refreshCache (shadowCache, shadowImage, 2.0f * Rc / shadowDiameter, p);
        // The shadow is soft and never turns: placed on whole physical pixels, it is a plain
        // blit instead of a resampled one, at most half a pixel from its exact place.
        const float sx = (float) shadowCache.image.getWidth() / (float) shadowImage.getWidth();
        const float sy = (float) shadowCache.image.getHeight() / (float) shadowImage.getHeight();
        // shadowCentre is in source pixels; sx and sy bring it into the cached image, so that this
        // point lands on the knob's centre.
        const auto topLeft = juce::Point<float> (std::round (c.x * p - shadowCentre.x * sx),
                                                 std::round (c.y * p - shadowCentre.y * sy));
        // Dividing by p undoes the scale the context applies, so one cached pixel covers one
        // physical pixel.
        const auto t = juce::AffineTransform::translation (topLeft).scaled (1.0f / p);
        g.setOpacity (f);
        g.drawImageTransformed (shadowCache.image, t, false);
    }

    if (capDiameter > 0.0f)
    {
        // The factor makes capDiameter source pixels span the cap on screen: with Rc = 40 and a
        // diameter of 800 it is 0.1.
        refreshCache (capCache, capImage, 2.0f * Rc / capDiameter, p);
        // Measured from the cached image because its size was rounded to whole pixels: 333 pixels
        // at 0.1 become 33, a true factor of 0.0991. Using 0.1 would move the turning point off
        // the cap's centre.
        const float sx = (float) capCache.image.getWidth() / (float) capImage.getWidth();
        const float sy = (float) capCache.image.getHeight() / (float) capImage.getHeight();
        // The order matters. The cap's centre goes to the origin first, or the picture would swing
        // round its corner; then it turns, returns to logical size and moves to the knob's centre.
        // An angle equal to capAngleOffset leaves the picture unturned.
        const auto t = juce::AffineTransform::translation (-capCentre.x * sx, -capCentre.y * sy)
                           .rotated (angle - capAngleOffset)
                           .scaled (1.0f / p)
                           .translated (c.x, c.y);
        // Only the round cap is opaque: keep the resampling inside it.
        juce::Graphics::ScopedSaveState save (g);
        juce::Path round;
        // One logical pixel wider than the cap all round, so the clip does not cut into its smooth
        // edge.
        round.addEllipse (juce::Rectangle<float> (2.0f * Rc + 2.0f, 2.0f * Rc + 2.0f).withCentre (c));
        g.reduceClipRegion (round);
        g.setOpacity (f);
        g.drawImageTransformed (capCache.image, t, false);
    }
    g.setOpacity (1.0f);
}

void Knob::paintDrawnCap (juce::Graphics& g, const Geometry& geo, float angle, float f, float p)
{
    const float s = scale, Rc = geo.capRadius;
    const auto c = geo.centre;
    // The side of the square image: the cap plus a margin of 5 scaled pixels on each side for the
    // drop shadow. With Rc = 40 and scale 1 it is 90, and the shadow reaches 3.6 below the cap.
    const float m = 10.0f * s + 2.0f * Rc;

    const float key = Rc * 1000.0f + p;
    if (! drawnCapCache.image.isValid() || drawnCapCache.key != key)
    {
        renderDrawnCap (Rc, m, p);
        drawnCapCache.key = key;
        ++cacheRebuilds;
    }
    g.setOpacity (f);
    g.drawImage (drawnCapCache.image, juce::Rectangle<float> (c.x - m * 0.5f, c.y - m * 0.5f, m, m));
    g.setOpacity (1.0f);

    // The pointer is drawn afresh at each paint and is not part of the cached image, so a new
    // value needs no new render. The darker line below it is 1.6 scaled pixels wider and leaves a
    // thin edge on both sides.
    const float tp = juce::jmax (0.085f * Rc, 2.5f * s);
    const auto from = onCircle (c, 0.12f * Rc, angle);
    const auto to = onCircle (c, 0.93f * Rc, angle);
    g.setColour (atAlpha (juce::Colour (colours::shadow), 0.5f * f));
    g.drawLine (from.x, from.y, to.x, to.y, tp + 1.6f * s);
    g.setColour (atAlpha (juce::Colour (0xfff6f6f4), f));
    g.drawLine (from.x, from.y, to.x, to.y, tp);
}

// Renders the parts of the cap that do not turn, so the light stays in place while the pointer
// moves. Drawing is in logical units, and the transform brings it to physical pixels. The caller
// stores the key afterwards.
void Knob::renderDrawnCap (float Rc, float m, float p)
{
    const float s = scale;
    const int side = juce::jmax (1, juce::roundToInt (m * p));
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (p));

    const float c = m * 0.5f, r2 = 0.8f * Rc;
    // The bounds of a circle of radius r around the image's centre, moved down by dy.
    auto circle = [c] (float r, float dy = 0.0f) { return juce::Rectangle<float> (c - r, c - r + dy, 2 * r, 2 * r); };
    const juce::Colour white (colours::white), black (colours::shadow);

    g.setColour (atAlpha (black, 0.55f));
    g.fillEllipse (circle (Rc, 0.09f * Rc));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff45484e), c, c - Rc, juce::Colour (0xff09090a), c, c + Rc, false));
    g.fillEllipse (circle (Rc));

    g.setColour (atAlpha (black, 0.45f));
    // 60 grooves, 6 degrees apart. They start at 0.86 Rc, outside the inner face of 0.8 Rc, so
    // filling that face next does not cover them.
    for (int i = 0; i < 60; ++i)
    {
        const float a = (float) i * 2.0f * pi / 60.0f;
        const auto from = onCircle ({ c, c }, 0.86f * Rc, a);
        const auto to = onCircle ({ c, c }, Rc - 0.6f * s, a);
        g.drawLine (from.x, from.y, to.x, to.y, juce::jmax (0.7f * s, 0.5f));
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff34363b), c, c - r2, juce::Colour (0xff111214), c, c + r2, false));
    g.fillEllipse (circle (r2));

    for (float r = 1.5f; r < r2; r += 1.6f)
    {
        // Picks the brighter rings by arithmetic, so each render at a given size looks the same: r
        // = 1.5 gives 10 and a remainder of 1 (faint), 3.1 gives 21 and 0 (bright), 4.7 gives 32
        // and 2 (faint).
        const bool brightRing = ((int) (7.0f * r)) % 3 == 0;
        g.setColour (white.withAlpha ((juce::uint8) (brightRing ? 9 : 3)));
        g.drawEllipse (circle (r), 0.6f);
    }

    // The two start angles are half a turn apart, so the sheens lie opposite each other. The
    // narrow wedge sits 0.2 radians inside the wide one at both ends, and the overlap makes the
    // middle brighter.
    for (const float a0 : { -1.05f, 2.09f })
    {
        juce::Path wide, narrow;
        wide.addPieSegment (circle (r2), a0, a0 + 0.75f, 0.0f);
        narrow.addPieSegment (circle (r2), a0 + 0.2f, a0 + 0.55f, 0.0f);
        g.setColour (white.withAlpha ((juce::uint8) 15));
        g.fillPath (wide);
        g.setColour (white.withAlpha ((juce::uint8) 18));
        g.fillPath (narrow);
    }

    // The gradient is clear from the centre downwards, so this outline lights the upper half of
    // the face's edge.
    g.setGradientFill (juce::ColourGradient (white.withAlpha ((juce::uint8) 0x59), c, c - r2,
                                             white.withAlpha ((juce::uint8) 0), c, c, false));
    g.drawEllipse (circle (r2), juce::jmax (0.9f * s, 0.6f));

    g.setColour (black.withAlpha ((juce::uint8) 0xcc));
    // Drawn last, over the shaded edge of the cap.
    g.drawEllipse (circle (Rc), juce::jmax (0.8f * s, 0.6f));

    drawnCapCache.image = image;
}
} // namespace teui
