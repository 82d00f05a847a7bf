#include "window/FltkSupport.h"

#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace brannoc {

Fl_Color Colour(uint32_t rgb) {
    return fl_rgb_color((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

Fl_Font FontOf(const TFontSpec& f) {
    return f.Bold ? FL_HELVETICA_BOLD : FL_HELVETICA;
}

int SizeOf(const TFontSpec& f) {
    return f.Height < 0 ? -f.Height : f.Height;
}

std::string PaneText(const std::string& entry) {
    std::string out;
    for (size_t i = 0; i < entry.size(); ++i) {
        if (entry[i] == '\r') {
            out += '\n';
            if (i + 1 < entry.size() && entry[i + 1] == '\n')
                ++i;
        } else {
            out += entry[i];
        }
    }
    return out;
}

void SetWindowOpacity(Fl_Window& window, int alpha) {
    unsigned long opacity = 0xFFFFFFFFul / 255 * static_cast<unsigned long>(alpha);
    Atom atom = XInternAtom(fl_display, "_NET_WM_WINDOW_OPACITY", False);
    XChangeProperty(fl_display, fl_xid(&window), atom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&opacity), 1);
}

}  // namespace brannoc
