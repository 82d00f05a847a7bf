#include "window/DisplayObjForm.h"

#include "engine/RunRecords.h"

namespace brannoc {

void TDisplayObjForm::Show() {
    if (Visible) {
        BringToFront = true;
        return;
    }
    Visible = true;
    FormShow();
}

void TDisplayObjForm::FormShow() {
    Memo1.clear();
    if (FtpObject != nullptr)
        Memo1 = FTPObjToStr(*FtpObject);
    ++Shows;
}

void TDisplayObjForm::Button1Click() {
    Visible = false;
}

const TFormLayout& DisplayObjFormLayout() {
    // The outer size is 579 x 513 with a sizeable frame; the client area is what the view makes.
    static const TFormLayout form{"DisplayObjForm", "DisplayObjForm",       571,  486, 255,
                                  clBtnFace,        {"MS Sans Serif", -11}, false};
    return form;
}

const std::vector<TControlLayout>& DisplayObjControls() {
    using K = TControlKind;
    static const TFontSpec base{"MS Sans Serif", -11};
    static const std::vector<TControlLayout> controls = {
        {"Memo1", K::Memo, "", 16, 8, 537, 425, "Memo1", clWhite, clBlack, base},
        {"Button1", K::Button, "", 248, 448, 75, 25, "OK", clBtnFace, clBlack, base},
    };
    return controls;
}

}  // namespace brannoc
