#include "window/Background.h"

#include <algorithm>
#include <cmath>

namespace brannoc {

TGradientPaint PaintGradientBackground(int Width, int Height, uint32_t Back, uint32_t From, uint32_t To) {
    TGradientPaint paint;
    paint.Width = Width;
    if (Height <= 0)
        return paint;
    paint.SetsWindowColour = true;
    paint.WindowColour = Back;
    double step[3], acc[3];
    for (int k = 0; k < 3; ++k) {
        const int shift = 16 - 8 * k;
        const double f = (From >> shift) & 0xFF, t = (To >> shift) & 0xFF;
        step[k] = (t - f) / (Height / 2.0);
        acc[k] = f;
    }
    uint32_t pen = From;
    for (int y = 0; y <= Height; y += 2) {
        paint.Lines.push_back({y, pen});
        pen = 0;
        for (int k = 0; k < 3; ++k) {
            acc[k] += step[k];
            // The default rounding mode rounds ties to even. A byte stepped outside 0..255 (only
            // ever after the last line, for start or end bytes at the ends of the range) is held
            // at the end of the range rather than spilling into its neighbour.
            const double c = std::clamp(std::nearbyint(acc[k]), 0.0, 255.0);
            pen = pen * 256 + static_cast<uint32_t>(c);
        }
    }
    return paint;
}

bool IsWindowsXP(uint32_t Major, uint32_t Minor) {
    return Major == 5 && Minor == 1;
}

bool RunningOnWindowsXP() {
    // The background was a Windows XP look; Linux reports no Windows version, so the main window
    // keeps the toolkit's plain background here.
    return false;
}

TGradientPaint PaintXPBackground(int Width, int Height) {
    if (!RunningOnWindowsXP())
        return TGradientPaint{};
    return PaintGradientBackground(Width, Height, 0xFFFFFF, 0xE6E6E6, 0xD7D7D7);
}

}  // namespace brannoc
