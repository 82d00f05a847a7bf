// The dialogs drawn by FLTK from their layout data: the modal file-selection dialog and the
// modeless settings window.
#pragma once

#include <functional>
#include <memory>

class Fl_Window;

namespace brannoc {

class TFileSelectForm;
class TDisplayObjForm;

// Runs one modal loop while `open` holds; the caller keeps its main queue and timer going.
using TModalLoop = std::function<void(Fl_Window& box, const std::function<bool()>& open)>;

// Shows `dialog` modally in the centre of the screen until Download or Cancel; returns its modal
// result (mrNone when the loop ended for another reason, which counts as Cancel).
int RunFileSelectWindow(TFileSelectForm& dialog, const TModalLoop& loop);

// The settings window, kept in step with its toolkit-free form by Refresh.
class TFltkSettingsWindow {
  public:
    explicit TFltkSettingsWindow(TDisplayObjForm& form);
    ~TFltkSettingsWindow();
    void Refresh();

  private:
    struct TWidgets;
    TDisplayObjForm& form_;
    std::unique_ptr<TWidgets> w_;
};

}  // namespace brannoc
