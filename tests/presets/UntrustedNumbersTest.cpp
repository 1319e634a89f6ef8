#include "UntrustedXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Numbers in documents from outside are read by JUCE, whose reader overflows an int on a long
// exponent. The documents' text is bounded so that each reads as the same number without the
// overflow.
namespace
{
TEST (UntrustedNumbers, ExponentsPastEightDigitsAreCutToTheSameNumber)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* text;
        const char* bounded;
        double number;
    };
    const Case cases[] = {
        { "249.99E99847412109", "249.99E99999999", inf },
        { " -3.5e+123456789012x", " -3.5e+99999999x", -inf },
        { "7e-0000000000000000000000000000000000012", "7e-0000000000000000000000000000000000012", 7.0e-12 },
        { "1e-1234567890123", "1e-99999999", 0.0 },
        { "0.0e999999999", "0.0e99999999", inf }, // JUCE reads any zero past the largest exponent as inf
        { "12.5e12345678", "12.5e12345678", inf }, // eight digits: left as it is
        { "2.5e1", "2.5e1", 25.0 },
        { "1.2.3e1234567890", "1.2.3e1234567890", 1.2 }, // the number ends at the second point
        { "e1234567890", "e1234567890", 0.0 },           // no digits before the exponent
        { "Take1234567890", "Take1234567890", 0.0 },     // a name, not a number
        { "/tmp/Tape Echo/e1234567890.ovpreset", "/tmp/Tape Echo/e1234567890.ovpreset", 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto bounded = UntrustedXml::withBoundedExponents (c.text);
        EXPECT_EQ (bounded, juce::String (c.bounded));
        EXPECT_EQ (bounded.getDoubleValue(), c.number);
    }
}

TEST (UntrustedNumbers, ParsedDocumentsHoldValuesWithBoundedExponents)
{
    const auto document = UntrustedXml::parse ("<a value=\"1e1234567890\" name=\"2e1234567890\"><b value=\"-5E-99999999999\"/></a>");
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getStringAttribute ("value"), "1e99999999");
    EXPECT_TRUE (std::isinf (document->getDoubleAttribute ("value")));
    EXPECT_EQ (document->getStringAttribute ("name"), "2e1234567890") << "not read as a number: left as it is";
    ASSERT_NE (document->getChildElement (0), nullptr);
    EXPECT_EQ (document->getChildElement (0)->getDoubleAttribute ("value"), 0.0);
}
} // namespace
