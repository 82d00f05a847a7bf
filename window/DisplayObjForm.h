// The settings window `TDisplayObjForm` (unit ShowFTPObjForm), without the windowing toolkit: the
// FTP component's settings as plain text, taken each time the window is shown. A support aid that
// the main window opens, modeless, by a double click on its status panel during a script run.
#pragma once

#include <string>
#include <vector>

#include "window/WindowLayout.h"

namespace brannoc {

class TFtpXferCom;

class TDisplayObjForm {
  public:
    // The component whose settings are shown; set by the main window before each show, not owned.
    TFtpXferCom* FtpObject = nullptr;
    // Memo1's text: one line per setting, lines ended by CR LF.
    std::string Memo1 = "Memo1";
    bool Visible = false;
    // Counts the shows, so a view can tell a fresh text; BringToFront asks a shown one to come up.
    unsigned Shows = 0;
    bool BringToFront = false;

    // Shows the window: from hidden, FormShow builds a fresh text; when already shown it only comes
    // to the front.
    void Show();
    void FormShow();
    // OK: closes (hides) the window; the component and the run go on.
    void Button1Click();
};

const TFormLayout& DisplayObjFormLayout();
const std::vector<TControlLayout>& DisplayObjControls();

}  // namespace brannoc
