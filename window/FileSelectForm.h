// The file-selection dialog `TFileSelectForm` (unit frmFileSelect) of SELECTANDDOWNLOAD, without
// the windowing toolkit: its layout as data, the state of its controls and its handlers. A view
// draws it modally and calls the handlers, on the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/RunRecords.h"
#include "window/WindowLayout.h"

namespace brannoc {

class TFileSelectForm {
  public:
    // Modal results.
    static constexpr int mrNone = 0;
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

    // FilesSelect: one line per name, and whether its box is ticked.
    TStringList Items;
    std::vector<bool> Checked;
    // The caption of the label numItems in the bottom panel.
    std::string numItems = "numItems";
    int ModalResult = mrNone;

    void FormShow();             // ticks every line
    void Button1Click();         // Select All
    void Button2Click();         // Clear All
    void Button3Click();         // Download: closes with mrOk
    void Button4Click();         // Cancel: closes with mrCancel
    void FilesSelectClick();     // a click in the list
    void UpdateSelectedCount();  // k + " of " + n + " files selected"
    // A click on the box of line `Index` toggles it, then the list's click event.
    void ToggleItem(size_t Index);
    size_t SelectedCount() const;
};

const TFormLayout& FileSelectFormLayout();
const std::vector<TControlLayout>& FileSelectControls();
constexpr int kFileSelectItemHeight = 14;

// The main-thread part of SelectFiles: a new dialog filled with `Names` in list order, shown
// modally by `ShowModal` (which returns the modal result), and freed again. The result is the text of
// every ticked line, top to bottom, with blanks and control characters removed at both ends, after
// Download; nothing after any other end.
TStringList RunFileSelect(const TStringList& Names, const std::function<int(TFileSelectForm&)>& ShowModal);

}  // namespace brannoc
