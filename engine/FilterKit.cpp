#include "FilterKit.h"

#include <cmath>

bool RateMatch::isActive (double fs) noexcept
{
    return fs >= 44000.0 && std::abs (fs - FilterKit::referenceRate) > 0.5;
}
