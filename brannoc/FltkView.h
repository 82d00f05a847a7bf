// The window drawn by FLTK, from the layout data, when a display is there.
#pragma once

#include <functional>
#include <memory>

#include "brannoc/MessageLoop.h"

class Fl_Window;

namespace brannoc {

// Opens the X display named by DISPLAY for FLTK; false when there is none.
bool FltkOpenDisplay();

class TFltkView : public TWindowView {
  public:
    explicit TFltkView(TScriptStatus& form);
    ~TFltkView() override;
    void Refresh() override;
    void WaitForEvents(std::chrono::milliseconds timeout) override;
    void ShowInformation(const std::string& text) override;
    int ShowFileSelect(TFileSelectForm& dialog) override;

  private:
    // Runs the main queue, the timer and the toolkit while the modal `box` is `open`; a cancelled
    // run or a closed window ends it too.
    void RunModal(Fl_Window& box, const std::function<bool()>& open);
    struct TWidgets;
    TScriptStatus& form_;
    std::unique_ptr<TWidgets> w_;
};

}  // namespace brannoc
