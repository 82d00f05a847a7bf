// Small pieces the FLTK views share: colours, fonts, texts for the text widgets, and opacity.
#pragma once

#include <FL/Enumerations.H>

#include <cstdint>
#include <string>

#include "window/WindowLayout.h"

class Fl_Window;

namespace brannoc {

Fl_Color Colour(uint32_t rgb);
Fl_Font FontOf(const TFontSpec& f);
int SizeOf(const TFontSpec& f);
// A text with CR LF or lone CR line breaks, as FLTK's text widgets want it (LF).
std::string PaneText(const std::string& entry);
// Asks the window manager to show a shown window `alpha` / 255 opaque (where it honours that).
void SetWindowOpacity(Fl_Window& window, int alpha);

}  // namespace brannoc
