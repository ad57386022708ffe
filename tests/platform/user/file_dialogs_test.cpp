// The file dialogs, answered headlessly: what they offer, the checks of a chosen
// name, Cancel, and a buffer too small.
#include <gtest/gtest.h>

#include "platform/kernel/files.h"
#include "platform/user/dialog_watch.h"
#include "tests/platform/user/test_window.h"
#include "tests/support/test_files.h"

namespace {

using namespace user_testing;

class FileDialogsTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        for (const char16_t* name : {u"\\Logs\\b.gps", u"\\Logs\\a.GPS", u"\\Logs\\notes.txt"})
            ASSERT_TRUE(testing_support::WriteTestFile(name, "x"));
        ofn_.lStructSize = sizeof(ofn_);
        ofn_.lpstrFilter = u"GPS Log Files (*.gps)\0*.gps\0All Files (*.*)\0*.*\0";
        ofn_.nFilterIndex = 1;
        ofn_.lpstrFile = file_;
        ofn_.nMaxFile = MAX_PATH;
        ofn_.lpstrInitialDir = u"\\Logs";
        ofn_.lpstrTitle = u"Play GPS Log";
        ofn_.lpstrDefExt = u"gps";
    }
    void TearDown() override {
        platform::ClearFileDialogs();
        platform::ClearMessageBoxes();
        UserTest::TearDown();
    }
    OPENFILENAMEW ofn_{};
    WCHAR file_[MAX_PATH] = {};
};

TEST_F(FileDialogsTest, AQueuedAnswerTakesTheNextDialogEvenADrawnOne) {
    platform::UseDrawnFileDialog(true);
    platform::QueueFileDialogAnswer(u"\\Logs\\a.GPS");
    platform::QueueFileDialogAnswer(std::nullopt);
    ASSERT_TRUE(GetOpenFileNameW(&ofn_));
    EXPECT_EQ(std::u16string(file_), u"\\Logs\\a.GPS");
    EXPECT_FALSE(GetOpenFileNameW(&ofn_));  // Cancel
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    platform::UseDrawnFileDialog(false);
}

TEST_F(FileDialogsTest, AnOpenDialogOffersTheFilteredFilesAndAnswersAnExistingOne) {
    platform::ScriptFileDialogAnswers({u"b.gps", u"\\Logs\\missing.gps", std::nullopt});
    ofn_.Flags = OFN_FILEMUSTEXIST;
    ASSERT_TRUE(GetOpenFileNameW(&ofn_));
    EXPECT_EQ(std::u16string(file_), u"\\Logs\\b.gps");
    EXPECT_EQ(ofn_.nFileOffset, 6);
    EXPECT_EQ(ofn_.nFileExtension, 8);
    const auto shown = platform::ShownFileDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].save);
    EXPECT_EQ(shown[0].title, u"Play GPS Log");
    EXPECT_EQ(shown[0].offered, (std::vector<std::u16string>{u"a.GPS", u"b.gps"}));

    EXPECT_FALSE(GetOpenFileNameW(&ofn_));  // no such file
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_INVALIDFILENAME));
    EXPECT_FALSE(GetOpenFileNameW(&ofn_));  // Cancel
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_FALSE(GetOpenFileNameW(&ofn_));  // no answer left: Cancel
}

TEST_F(FileDialogsTest, ASaveDialogAddsTheExtensionAndAsksBeforeReplacing) {
    platform::ScriptFileDialogAnswers({u"new", u"b", u"b"});
    ofn_.Flags = OFN_OVERWRITEPROMPT;
    ASSERT_TRUE(GetSaveFileNameW(&ofn_));
    EXPECT_EQ(std::u16string(file_), u"\\Logs\\new.gps");

    platform::ScriptMessageBoxAnswers({IDNO, IDYES});
    EXPECT_FALSE(GetSaveFileNameW(&ofn_));
    ASSERT_TRUE(GetSaveFileNameW(&ofn_));
    EXPECT_EQ(std::u16string(file_), u"\\Logs\\b.gps");
    ASSERT_EQ(platform::ShownMessageBoxes().size(), 2u);
    EXPECT_EQ(platform::ShownMessageBoxes()[0].text,
              u"b.gps already exists.\nDo you want to replace it?");
}

TEST_F(FileDialogsTest, BadRecordsAndSmallBuffersFail) {
    platform::ScriptFileDialogAnswers({u"\\Logs\\b.gps", u"\\Logs\\b.gps"});
    ofn_.lStructSize = 76;
    EXPECT_FALSE(GetOpenFileNameW(&ofn_));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
    ofn_.lStructSize = sizeof(ofn_);
    ofn_.nMaxFile = 5;
    EXPECT_FALSE(GetOpenFileNameW(&ofn_));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    EXPECT_EQ(file_[0], 12);  // the size the path needs
}

}  // namespace

namespace {

using namespace user_testing;

class DrawnFileDialogTest : public FileDialogsTest {
  protected:
    void TearDown() override {
        platform::UseDrawnFileDialog(false);
        platform::DiscardPendingInput();
        FileDialogsTest::TearDown();
    }
};

// In "\Logs": "[..]", "[Old]", "a.GPS", "b.gps". Down to "[Old]" and Enter opens it
// ("[..]", "c.gps"); down to "c.gps" and Enter answers it.
TEST_F(DrawnFileDialogTest, KeysWalkIntoAFolderAndChooseAFile) {
    ASSERT_TRUE(testing_support::WriteTestFile(u"\\Logs\\Old\\c.gps", "x"));
    platform::UseDrawnFileDialog(true);
    for (UINT key : {VK_DOWN, VK_RETURN, VK_DOWN, VK_RETURN})
        platform::PostKeyPress(key);
    ASSERT_TRUE(GetOpenFileNameW(&ofn_));
    EXPECT_EQ(std::u16string(file_), u"\\Logs\\Old\\c.gps");
    EXPECT_EQ(FindWindowW(u"#32770", nullptr), nullptr);

    platform::PostKeyPress(VK_ESCAPE);
    EXPECT_FALSE(GetOpenFileNameW(&ofn_));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

// On every screen form the folder, the list, the name field, OK and Cancel lie whole on
// the screen: on the short ones the list gives up rows.
TEST_F(DrawnFileDialogTest, EveryControlLiesOnTheScreenOfEachForm) {
    platform::UseDrawnFileDialog(true);
    const struct {
        int width, height, dpi;
    } forms[] = {{240, 320, 96},  {320, 240, 96},  {240, 240, 96},
                 {480, 640, 192}, {640, 480, 192}, {480, 480, 192}};
    for (const auto& form : forms) {
        SCOPED_TRACE(std::to_string(form.width) + "x" + std::to_string(form.height));
        platform::SetScreenMode(form.width, form.height, form.dpi);
        platform::WatchDialogs([&form](HWND dialog, WORD) {
            for (int id : {100, 101, 102, IDOK, IDCANCEL}) {
                RECT r{};
                GetWindowRect(GetDlgItem(dialog, id), &r);
                EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= form.width &&
                            r.bottom <= form.height && r.bottom - r.top > 0)
                    << id << ": " << r.left << "," << r.top << " " << r.right << "," << r.bottom;
            }
            platform::PostKeyPress(VK_ESCAPE);
        });
        EXPECT_FALSE(GetOpenFileNameW(&ofn_));
        platform::WatchDialogs(nullptr);
    }
    platform::SetScreenMode(240, 320, 96);
}

}  // namespace

namespace {

using namespace user_testing;

// The middle of a control of the dialog, on the screen.
POINT MiddleOf(HWND dialog, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The dialog draws its folder, list, name field, OK and Cancel: taps on a row and on
// OK answer it (Escape comes after them, for a dialog that took no tap). A save
// dialog offers its name, and a queued answer is typed there and OK tapped.
TEST_F(DrawnFileDialogTest, TapsOnItsRowsAndButtonsAnswerIt) {
    platform::UseDrawnFileDialog(true);
    platform::WatchDialogs([](HWND dialog, WORD) {
        HWND list = GetDlgItem(dialog, 101);
        for (int id : {100, 101, 102, IDOK, IDCANCEL})
            EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) << id;
        RECT row{};
        const LRESULT index = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(u"b.gps"));
        SendMessageW(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&row));
        MapWindowPoints(list, nullptr, reinterpret_cast<LPPOINT>(&row), 2);
        platform::PostTap({(row.left + row.right) / 2, (row.top + row.bottom) / 2});
        platform::PostTap(MiddleOf(dialog, IDOK));
        platform::PostKeyPress(VK_ESCAPE);
    });
    const BOOL chosen = GetOpenFileNameW(&ofn_);
    platform::WatchDialogs(nullptr);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(std::u16string(file_), u"\\Logs\\b.gps");

    platform::DiscardPendingInput();  // the Escape the taps left
    std::u16string offered;
    platform::WatchDialogs([&offered](HWND dialog, WORD) {
        WCHAR name[MAX_PATH] = {};
        GetDlgItemTextW(dialog, 102, name, MAX_PATH);
        offered = name;
    });
    std::u16string(u"\\Logs\\2026-01-02-030405").copy(file_, MAX_PATH);
    file_[23] = 0;
    platform::QueueFileDialogAnswer(u"Trip 1");
    const BOOL saved = GetSaveFileNameW(&ofn_);
    platform::WatchDialogs(nullptr);
    EXPECT_EQ(offered, u"2026-01-02-030405");
    ASSERT_TRUE(saved);
    EXPECT_EQ(std::u16string(file_), u"\\Logs\\Trip 1.gps");
}

// A name whose path, with its folder and extension, is longer than the caller's
// buffer takes is refused with a box saying why, and the dialog stays for another:
// one character shorter answers.
TEST_F(DrawnFileDialogTest, ANameTooLongForItsPathIsRefusedWithABoxAndTheDialogStays) {
    platform::UseDrawnFileDialog(true);
    // "\Logs\" and ".gps" around it: 260 characters, then 259.
    platform::QueueFileDialogAnswer(std::u16string(250, u'x'));
    platform::QueueFileDialogAnswer(std::u16string(249, u'x'));
    ASSERT_TRUE(GetSaveFileNameW(&ofn_));
    EXPECT_EQ(std::u16string(file_), u"\\Logs\\" + std::u16string(249, u'x') + u".gps");
    const auto boxes = platform::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"too long"), std::u16string::npos);
    EXPECT_NE(boxes[0].text.find(u"259"), std::u16string::npos);
    EXPECT_EQ(FindWindowW(u"#32770", nullptr), nullptr);
}

}  // namespace
