/*
 * Checks the platform MessageBoxW, which never waits for a person. Each box is recorded with its
 * text, caption, type and answer, and is written to standard error as "caption: text". An
 * installed handler supplies the answer and replaces the stderr line. Without a handler, the
 * answer comes from a scripted or queued answer, or else from the box's default button. The
 * fixture clears the record before each test, and afterwards removes the handler and clears again,
 * so no test sees another's boxes or script.
 */
#include "platform/kernel/msgbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MessageBoxTest : public testing::Test {
  protected:
    // Recorded boxes and any leftover script from an earlier test would otherwise change the
    // counts and answers here.
    void SetUp() override { platform::ClearMessageBoxes(); }
    void TearDown() override {
        platform::SetMessageBoxHandler({});
        platform::ClearMessageBoxes();
    }
};

// MB_DEFBUTTON2 and MB_DEFBUTTON3 pick the second or third button of the set. For example,
// Abort/Retry/Ignore with MB_DEFBUTTON2 answers IDRETRY. Icon, modality and window-placement flags
// do not change the answer.
TEST_F(MessageBoxTest, UnscriptedBoxesAnswerTheirDefaultButton) {
    struct Case {
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONHAND | MB_SYSTEMMODAL, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2 | MB_SETFOREGROUND | MB_TOPMOST, IDNO},
        {MB_RETRYCANCEL, IDRETRY},
        // A default button the box does not have falls back to the first.
        {MB_OK | MB_DEFBUTTON3, IDOK},
        {MB_YESNO | MB_DEFBUTTON4, IDYES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", c.type), c.answer);
    }
    // Every box is recorded, including those answered by their default.
    EXPECT_EQ(platform::ShownMessageBoxes().size(), std::size(cases));
}

TEST_F(MessageBoxTest, ScriptedAnswersAreTakenInOrderThenDefaults) {
    // Script entries are used one per box, in order. The second box gets IDOK although its default
    // is Cancel, and the third, with the script used up, falls back to its default IDCANCEL.
    platform::ScriptMessageBoxAnswers({IDCANCEL, IDOK});
    EXPECT_EQ(MessageBoxW(nullptr, u"first", u"One", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"second", u"Two", MB_OKCANCEL | MB_DEFBUTTON2), IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, u"third", u"Three", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);

    std::vector<platform::ShownMessageBox> shown = platform::ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].caption, u"One");
    EXPECT_EQ(shown[0].text, u"first");
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OKCANCEL));
    EXPECT_EQ(shown[0].answer, IDCANCEL);
    EXPECT_EQ(shown[2].answer, IDCANCEL);

    // A new script replaces what was left; clearing forgets both.
    platform::ScriptMessageBoxAnswers({IDNO, IDNO});
    // The second script replaces the two leftover IDNO entries, so only IDYES is left for the next
    // box.
    platform::ScriptMessageBoxAnswers({IDYES});
    EXPECT_EQ(MessageBoxW(nullptr, u"q", u"Q", MB_YESNO | MB_DEFBUTTON2), IDYES);
    EXPECT_EQ(MessageBoxW(nullptr, u"q", u"Q", MB_YESNO | MB_DEFBUTTON2), IDNO);
    platform::ScriptMessageBoxAnswers({IDYES});
    // Clearing drops both the recorded boxes and the remaining IDYES, so the next box gets its
    // default IDNO.
    platform::ClearMessageBoxes();
    EXPECT_TRUE(platform::ShownMessageBoxes().empty());
    EXPECT_EQ(MessageBoxW(nullptr, u"q", u"Q", MB_YESNO | MB_DEFBUTTON2), IDNO);
}

TEST_F(MessageBoxTest, WritesCaptionAndTextToStandardError) {
    testing::internal::CaptureStderr();
    // Text is written to standard error as UTF-8, so ß becomes C3 9F and é becomes C3 A9.
    MessageBoxW(nullptr, u"Bad or missing strabbr.bin", u"ERROR", MB_OK | MB_ICONHAND);
    MessageBoxW(nullptr, u"Stra\u00DFe \u00E9t\u00E9", nullptr, MB_OK);
    // A null text prints nothing after the colon, and the null caption in the previous box is
    // recorded as "Error".
    MessageBoxW(nullptr, nullptr, u"Empty", MB_OK);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "ERROR: Bad or missing strabbr.bin\n"
              "Error: Stra\xC3\x9F"
              "e \xC3\xA9t\xC3\xA9\n"
              "Empty: \n");
    // A box without a caption is titled as the platform titles it.
    EXPECT_EQ(platform::ShownMessageBoxes().at(1).caption, u"Error");
}

TEST_F(MessageBoxTest, UnknownButtonSetFails) {
    SetLastError(0);
    // 0x0E in the button-set bits matches no set. The call returns 0, sets ERROR_INVALID_PARAMETER
    // and records nothing.
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", 0x0000000E), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(platform::ShownMessageBoxes().empty());
}

TEST_F(MessageBoxTest, InstalledHandlerShowsTheBoxInstead) {
    HWND owner = reinterpret_cast<HWND>(uintptr_t{0x1234});
    std::u16string seenText;
    UINT seenType = 0;
    // The handler receives the owner window, text, caption and type, and its return value is the
    // box's answer.
    platform::SetMessageBoxHandler(
        [&](HWND from, const std::u16string& text, const std::u16string& caption, UINT type) {
            EXPECT_EQ(from, owner);
            EXPECT_EQ(caption, u"Warning");
            seenText = text;
            seenType = type;
            return IDRETRY;
        });
    // The scripted IDCANCEL goes unused while a handler is installed. Nothing is printed, because
    // the handler shows the box instead of standard error.
    platform::ScriptMessageBoxAnswers({IDCANCEL});
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(owner, u"No Route", u"Warning", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(seenText, u"No Route");
    EXPECT_EQ(seenType, static_cast<UINT>(MB_RETRYCANCEL));
    ASSERT_EQ(platform::ShownMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::ShownMessageBoxes()[0].answer, IDRETRY);

    // Removing the handler returns to the script.
    platform::SetMessageBoxHandler({});
    // With the handler removed, the IDCANCEL left in the script answers the box.
    EXPECT_EQ(MessageBoxW(owner, u"No Route", u"Warning", MB_RETRYCANCEL), IDCANCEL);
}

// An undrawn box takes a queued answer itself; a drawn one (the handler) is left it, to
// take as a tap on its button, and hears that one was queued.
TEST_F(MessageBoxTest, AQueuedAnswerIsTakenByTheUndrawnBoxOrLeftToTheDrawnOne) {
    platform::QueueMessageBoxAnswer(IDNO);
    testing::internal::CaptureStderr();
    // Without a handler, the box takes the queued answer itself, still prints its line, and leaves
    // the queue empty.
    EXPECT_EQ(MessageBoxW(nullptr, u"Detour?", u"Route", MB_YESNO), IDNO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Route: Detour?\n");
    EXPECT_FALSE(platform::MessageBoxAnswerQueued());

    // This is static so that the captureless lambda passed as the notification can reach it.
    static int queuedCalls = 0;
    queuedCalls = 0;
    platform::SetMessageBoxAnswerQueuedHandler([] { ++queuedCalls; });
    // This handler stands in for a drawn box. It takes a queued answer if there is one, as a tap
    // on its button would, and otherwise answers IDYES.
    platform::SetMessageBoxHandler([](HWND, const std::u16string&, const std::u16string&, UINT) {
        int answer = 0;
        return platform::TakeQueuedMessageBoxAnswer(&answer) ? answer : IDYES;
    });
    platform::QueueMessageBoxAnswer(IDNO);
    // Queuing an answer notifies the registered handler once, and the answer stays queued until a
    // box takes it.
    EXPECT_EQ(queuedCalls, 1);
    EXPECT_TRUE(platform::MessageBoxAnswerQueued());
    EXPECT_EQ(MessageBoxW(nullptr, u"Detour?", u"Route", MB_YESNO), IDNO);
    EXPECT_FALSE(platform::MessageBoxAnswerQueued());
    // With the queue empty again, the handler falls back to IDYES.
    EXPECT_EQ(MessageBoxW(nullptr, u"Detour?", u"Route", MB_YESNO), IDYES);
    platform::SetMessageBoxAnswerQueuedHandler(nullptr);
    platform::SetMessageBoxHandler({});
}

}  // namespace
