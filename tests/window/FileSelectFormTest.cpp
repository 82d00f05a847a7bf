// The file-selection dialog's logic: the count text, Select All and Clear All, and what comes back
// after Download and after Cancel.
#include "window/FileSelectForm.h"

#include <gtest/gtest.h>

#include <cstring>

namespace brannoc {
namespace {

TEST(FileSelectForm, CountTextFollowsTicksSelectAllAndClearAll) {
    TFileSelectForm f;
    f.Items = {"a.sta", "b.sta", "c.sta"};
    f.FormShow();
    EXPECT_EQ(f.numItems, "3 of 3 files selected");
    f.Button2Click();
    EXPECT_EQ(f.numItems, "0 of 3 files selected");
    f.ToggleItem(1);
    EXPECT_EQ(f.numItems, "1 of 3 files selected");
    f.Button1Click();
    EXPECT_EQ(f.numItems, "3 of 3 files selected");
    f.ToggleItem(0);
    f.ToggleItem(0);
    EXPECT_EQ(f.numItems, "3 of 3 files selected");
    f.ToggleItem(7);  // a click below the last line only recounts
    EXPECT_EQ(f.numItems, "3 of 3 files selected");
}

TEST(FileSelectForm, DownloadGivesTheTickedNamesInListOrder) {
    struct TCase {
        const char* What;
        std::vector<std::string> Names;
        std::vector<size_t> Untick;
        int Result;
        std::vector<std::string> Chosen;
    } cases[] = {
        {"two of three", {"a.sta", "b.sta", "c.sta"}, {1}, TFileSelectForm::mrOk, {"a.sta", "c.sta"}},
        {"Cancel whatever is ticked", {"a.sta", "b.sta"}, {}, TFileSelectForm::mrCancel, {}},
        {"closed without a result", {"a.sta"}, {}, TFileSelectForm::mrNone, {}},
        {"every line unticked", {"a.sta", "b.sta"}, {0, 1}, TFileSelectForm::mrOk, {}},
        {"blanks and commas stay inside, ends are trimmed",
         {" pay roll, march.txt\t", "x y"},
         {},
         TFileSelectForm::mrOk,
         {"pay roll, march.txt", "x y"}},
        {"an empty list", {}, {}, TFileSelectForm::mrOk, {}},
    };
    for (const TCase& c : cases) {
        std::string shownCount;
        TStringList chosen = RunFileSelect(c.Names, [&](TFileSelectForm& f) {
            shownCount = f.numItems;
            EXPECT_EQ(f.Items, c.Names) << c.What;  // unchanged, in list order
            for (size_t i : c.Untick)
                f.ToggleItem(i);
            return c.Result;
        });
        EXPECT_EQ(chosen, c.Chosen) << c.What;
        EXPECT_EQ(shownCount, std::to_string(c.Names.size()) + " of " + std::to_string(c.Names.size()) +
                                  " files selected")
            << c.What;
    }
    // Nobody to show it (no display): as Cancel.
    EXPECT_TRUE(RunFileSelect({"a.sta"}, nullptr).empty());
}

TEST(FileSelectForm, LayoutFitsTheClientArea) {
    const TFormLayout& form = FileSelectFormLayout();
    EXPECT_STREQ(form.Caption, "Files Ready to Download");
    for (const TControlLayout& c : FileSelectControls()) {
        if (std::strlen(c.Parent) != 0)
            continue;
        EXPECT_LE(c.Left + c.Width, form.ClientWidth) << c.Name;
        EXPECT_LE(c.Top + c.Height, form.ClientHeight) << c.Name;
    }
}

}  // namespace
}  // namespace brannoc
