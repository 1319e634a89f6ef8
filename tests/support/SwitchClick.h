#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Measures the click of a switch. A steady tone runs through the plug-in and a switch lands in
// the middle of it; the largest step from one sample to the next around the switch is compared
// with the largest step of the same tone while it holds steady, before the switch and once the
// switch has settled. A switch that ramps only moves the tone's level and phase, so its steps
// stay near the tone's own (a low tone moves little from one sample to the next); a hard switch
// jumps by as much as the difference of the two settings' outputs within one sample.
namespace SwitchClick
{
using Channels = std::vector<std::vector<float>>;

// The largest |x[i] - x[i - 1]| of any channel, for i in [from, to).
inline double largestStep (const Channels& channels, int from, int to)
{
    double largest = 0.0;
    for (const auto& x : channels)
    {
        const int end = std::min (to, (int) x.size());
        for (int i = std::max (from, 1); i < end; ++i)
            largest = std::max (largest, (double) std::abs (x[(size_t) i] - x[(size_t) i - 1]));
    }
    return largest;
}

// Where to look, in samples: the switch, how long it may take to settle (ramps and the echoes
// that carry the change back to the output) and the length of each steady stretch.
struct Windows
{
    int switchAt, transition, steady;
};

struct Result
{
    double aroundSwitch = 0.0, steady = 0.0;

    double ratio() const { return steady > 0.0 ? aroundSwitch / steady : 1.0e9; }
    std::string describe() const
    {
        return "largest step around the switch " + std::to_string (aroundSwitch) + ", steady "
               + std::to_string (steady) + ", ratio " + std::to_string (ratio());
    }
};

// The largest step from the switch to the end of its transition against the larger of the two
// steady stretches next to it (a switch may leave the tone louder than before).
inline Result measure (const Channels& output, const Windows& w)
{
    Result r;
    r.aroundSwitch = largestStep (output, w.switchAt, w.switchAt + w.transition);
    r.steady = std::max (largestStep (output, w.switchAt - w.steady, w.switchAt),
                         largestStep (output, w.switchAt + w.transition, w.switchAt + w.transition + w.steady));
    return r;
}

// What a hard switch would give: the output of the old settings, then from one sample on that
// of the new settings (rendered with them from the start, so settled). The jump lands within
// `period` samples of switchAt, where the two outputs lie furthest apart, as a hard switch
// sometimes does; at a moment where they happen to cross it would hardly show.
inline Channels hardSwitch (const Channels& oldSettings, const Channels& newSettings, int switchAt, int period)
{
    int jumpAt = switchAt;
    double widest = -1.0;
    for (int i = switchAt; i < switchAt + period; ++i)
        for (size_t ch = 0; ch < oldSettings.size(); ++ch)
        {
            const double gap = std::abs ((double) newSettings[ch][(size_t) i] - oldSettings[ch][(size_t) i - 1]);
            if (gap > widest)
            {
                widest = gap;
                jumpAt = i;
            }
        }

    Channels spliced = oldSettings;
    for (size_t ch = 0; ch < spliced.size(); ++ch)
        std::copy (newSettings[ch].begin() + jumpAt, newSettings[ch].end(), spliced[ch].begin() + jumpAt);
    return spliced;
}
} // namespace SwitchClick
