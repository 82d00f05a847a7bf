#include "window/FileSelectForm.h"

#include <algorithm>

#include "engine/ScriptText.h"

namespace brannoc {

void TFileSelectForm::FormShow() {
    Button1Click();
}

void TFileSelectForm::Button1Click() {
    Checked.assign(Items.size(), true);
    UpdateSelectedCount();
}

void TFileSelectForm::Button2Click() {
    Checked.assign(Items.size(), false);
    UpdateSelectedCount();
}

void TFileSelectForm::Button3Click() {
    ModalResult = mrOk;
}

void TFileSelectForm::Button4Click() {
    ModalResult = mrCancel;
}

void TFileSelectForm::FilesSelectClick() {
    UpdateSelectedCount();
}

void TFileSelectForm::ToggleItem(size_t Index) {
    if (Index < Checked.size()) {
        Checked[Index] = !Checked[Index];
    }
    FilesSelectClick();
}

size_t TFileSelectForm::SelectedCount() const {
    return static_cast<size_t>(std::count(Checked.begin(), Checked.end(), true));
}

void TFileSelectForm::UpdateSelectedCount() {
    numItems = std::to_string(SelectedCount()) + " of " + std::to_string(Items.size()) + " files selected";
}

const TFormLayout& FileSelectFormLayout() {
    static const TFormLayout form{
        "FileSelectForm", "Files Ready to Download", 256, 307, 235, clBtnFace, {"Arial", -11}, true};
    return form;
}

const std::vector<TControlLayout>& FileSelectControls() {
    using K = TControlKind;
    static const TFontSpec arial{"Arial", -11};
    static const TFontSpec small{"Arial", -8};
    static const std::vector<TControlLayout> controls = {
        {"FilesSelect", K::CheckList, "", 4, 2, 185, 265, "", clWhite, clBlack, arial},
        {"Button1", K::Button, "", 97, 270, 45, 15, "Select All", clBtnFace, clBlack, small},
        {"Button2", K::Button, "", 145, 270, 45, 15, "Clear All", clBtnFace, clBlack, small},
        {"Button3", K::Button, "", 193, 5, 60, 20, "Download", clBtnFace, clBlack, arial},
        {"Button4", K::Button, "", 193, 29, 60, 20, "Cancel", clBtnFace, clBlack, arial},
        {"Panel1", K::Panel, "", 0, 287, 256, 20, "", clActiveCaption, clBlack, arial, TBevel::bvLowered},
        {"numItems",
         K::Label,
         "Panel1",
         16,
         4,
         45,
         13,
         "numItems",
         clActiveCaption,
         clWhite,
         {"MS Sans Serif", -11}},
    };
    return controls;
}

TStringList RunFileSelect(const TStringList& Names, const std::function<int(TFileSelectForm&)>& ShowModal) {
    TFileSelectForm form;
    form.Items = Names;
    form.Checked.assign(Names.size(), false);
    form.FormShow();
    const int result = ShowModal ? ShowModal(form) : TFileSelectForm::mrCancel;
    TStringList chosen;
    if (result == TFileSelectForm::mrOk) {
        for (size_t i = 0; i < form.Items.size() && i < form.Checked.size(); ++i) {
            if (form.Checked[i]) {
                chosen.push_back(Trim(form.Items[i]));
            }
        }
    }
    return chosen;
}

}  // namespace brannoc
