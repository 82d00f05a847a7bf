// The gradient painter as rows, and when the main window uses it.
#include "window/Background.h"

#include <gtest/gtest.h>

namespace brannoc {
namespace {

TEST(GradientBackground, Rows) {
    struct TCase {
        const char* What;
        int Height;
        uint32_t From, To;
        bool SetsColour;
        std::vector<TGradientLine> Lines;
    } cases[] = {
        {"height 4: rows 0, 2 and 4, 222.5 rounds to 222",
         4,
         0xE6E6E6,
         0xD7D7D7,
         true,
         {{0, 0xE6E6E6}, {2, 0xDEDEDE}, {4, 0xD7D7D7}}},
        {"height 0 paints nothing and keeps the window's colour", 0, 0xE6E6E6, 0xD7D7D7, false, {}},
        {"odd height 3: rows 0 and 2, a step of 15 / 1.5",
         3,
         0xE6E6E6,
         0xD7D7D7,
         true,
         {{0, 0xE6E6E6}, {2, 0xDCDCDC}}},
        {"bytes step on their own", 2, 0x102030, 0x302010, true, {{0, 0x102030}, {2, 0x302010}}},
        {"ties go to the even integer",
         4,
         0x000000,
         0x050505,
         true,
         {{0, 0x000000}, {2, 0x020202}, {4, 0x050505}}},
        {"a byte stepped past 255 after the last row stays in its byte",
         2,
         0x0000FF,
         0x000000,
         true,
         {{0, 0x0000FF}, {2, 0x000000}}},
    };
    for (const TCase& c : cases) {
        TGradientPaint p = PaintGradientBackground(314, c.Height, 0xFFFFFF, c.From, c.To);
        EXPECT_EQ(p.SetsWindowColour, c.SetsColour) << c.What;
        if (c.SetsColour) {
            EXPECT_EQ(p.WindowColour, 0xFFFFFFu) << c.What;
        }
        EXPECT_EQ(p.Width, 314) << c.What;
        EXPECT_EQ(p.Lines, c.Lines) << c.What;
    }
}

TEST(GradientBackground, OnlyWindowsXPPaintsIt) {
    EXPECT_TRUE(IsWindowsXP(5, 1));
    for (auto [major, minor] : {std::pair{5u, 0u}, {5u, 2u}, {6u, 1u}, {10u, 0u}})
        EXPECT_FALSE(IsWindowsXP(major, minor)) << major << "." << minor;
    // This platform is no Windows XP: the main window keeps its plain background.
    EXPECT_FALSE(RunningOnWindowsXP());
    EXPECT_TRUE(PaintXPBackground(314, 218).Lines.empty());
    EXPECT_FALSE(PaintXPBackground(314, 218).SetsWindowColour);
}

}  // namespace
}  // namespace brannoc
