// The main window's layout and first texts as data; the toolkit view draws from it.
#pragma once

#include <cstdint>
#include <vector>

namespace brannoc {

// Colours as 0xRRGGBB.
constexpr uint32_t clBtnFace = 0xF0F0F0;
constexpr uint32_t clNavy = 0x000080;
constexpr uint32_t clWhite = 0xFFFFFF;
constexpr uint32_t clBlack = 0x000000;
constexpr uint32_t clActiveCaption = 0x0054E3;

enum class TControlKind { Panel, Gauge, Button, Label, LogPane, CheckList, Memo };
enum class TBevel { bvNone, bvRaised, bvLowered };

struct TFontSpec {
    const char* Name;
    int Height;  // negative: character height in pixels
    bool Bold = false;
};

struct TControlLayout {
    const char* Name;
    TControlKind Kind;
    const char* Parent;  // "" for the window itself
    int Left, Top, Width, Height;
    const char* Text;  // the first text
    uint32_t Colour;
    uint32_t FontColour;
    TFontSpec Font;
    TBevel Bevel = TBevel::bvNone;
    bool Visible = true;
    bool ParentBackground = false;  // shows the window's painted background
    bool FillsParent = false;
};

struct TFormLayout {
    const char* Name;
    const char* Caption;
    int ClientWidth, ClientHeight;
    int Alpha;  // of 255
    uint32_t Colour;
    TFontSpec Font;
    bool ToolWindow;
};

const TFormLayout& ScriptStatusForm();
const std::vector<TControlLayout>& ScriptStatusControls();
const TControlLayout* FindControl(const char* name);

// The window sizes itself to its visible contents: the client height with the log panel hidden.
int ClientHeightFor(bool extPanelVisible);

}  // namespace brannoc
