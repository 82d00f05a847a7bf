// The main window's painted background: white with a thin line on every even pixel row, the lines'
// grey darkening slightly from top to bottom. Drawn only on Windows XP; on every other system the
// window keeps the toolkit's plain background.
#pragma once

#include <cstdint>
#include <vector>

namespace brannoc {

// One line of the gradient: pixels 0 to Width - 1 of row Y in Colour.
struct TGradientLine {
    int Y;
    uint32_t Colour;
    bool operator==(const TGradientLine&) const = default;
};

// What painting a client area does: the window's own colour (which the toolkit erases the area
// with) when it is set, and the lines drawn over it in order.
struct TGradientPaint {
    bool SetsWindowColour = false;
    uint32_t WindowColour = 0;
    int Width = 0;
    std::vector<TGradientLine> Lines;
};

// Colours are 24-bit values whose three bytes are stepped alike, each on its own, from From towards
// To over half the height, rounding to the nearest integer with ties to even. Rows 0 to Height
// (both included) are visited and the even ones drawn; a zero height paints nothing at all.
TGradientPaint PaintGradientBackground(int Width, int Height, uint32_t Back, uint32_t From, uint32_t To);

// Whether a Windows version number is Windows XP's (5.1).
bool IsWindowsXP(uint32_t Major, uint32_t Minor);
// Whether the engine runs on Windows XP. Never on this platform, which has no Windows version.
bool RunningOnWindowsXP();

// The main window's background for its client area: the gradient on Windows XP, nothing elsewhere.
TGradientPaint PaintXPBackground(int Width, int Height);

}  // namespace brannoc
