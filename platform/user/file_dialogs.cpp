// The file dialogs: drawn, or (with no screen) answered from the test script; the
// answer checked as the dialog would check a typed name, and the record of each
// dialog shown.
#include <algorithm>
#include <deque>
#include <mutex>
#include <string>

#include "platform/kernel/file_system.h"
#include "platform/kernel/files.h"
#include "platform/kernel/text.h"
#include "platform/user/controls_internal.h"
#include "platform/user/dialogs_internal.h"
#include "platform/user/shown_windows.h"

namespace {

using platform::user::BoxRefuses;
using platform::user::TitleOfWindow;
using platform::user::WatchBox;
using platform::user::WindowText;

// Shared by the GetOpenFileNameW and GetSaveFileNameW callers, the script-answer hooks and the
// platform functions at the end, so every read or write of a field takes `lock` first.
struct FileDialogState {
    std::mutex lock;
    // Answers given in turn to dialogs that are not drawn, replaced as a whole by
    // ScriptFileDialogAnswers; an empty optional or an empty string means Cancel.
    std::deque<std::optional<std::u16string>> script;
    // Taken before `script` by an undrawn dialog, and the only source AnswerFromScript reads on a
    // drawn one.
    std::deque<std::optional<std::u16string>> queued;  // for the next dialogs, drawn or not
    // One entry per call that passed the argument checks, pushed before the answer is known, so
    // cancelled and refused dialogs are recorded too.
    std::vector<platform::ShownFileDialog> shown;
    // When true, RunFileDialog shows the Browser dialog instead of taking an answer directly;
    // ClearFileDialogs leaves it as it is.
    bool drawn = false;
};

// A function-local static, so the state is built on first use and lives to program exit.
FileDialogState& State() {
    static FileDialogState state;
    return state;
}

// Read back by CommDlgExtendedError; being thread_local, each thread sees only the error of its
// own last dialog call.
thread_local DWORD t_lastError = 0;

// The patterns of the 1-based filter pair; "*.*" without a filter.
std::vector<std::u16string> FilterPatterns(LPCWSTR filter, DWORD index) {
    // The filter is a run of NUL-terminated strings, description then pattern list, ended by an
    // empty string; e.g. "Text\0*.txt;*.log\0All\0*.*\0\0" with index 1 gives {"*.txt", "*.log"}.
    std::vector<std::u16string> patterns;
    if (filter && *filter) {
        const char16_t* at = filter;
        for (DWORD pair = 1; *at; ++pair) {
            const std::u16string description = at;
            at += description.size() + 1;
            const std::u16string list = at;
            at += list.size() + 1;
            // An index of 0 is treated as 1, so the first pair is used; an index past the last
            // pair leaves `patterns` empty and falls to "*.*".
            if (pair != std::max<DWORD>(index, 1))
                continue;
            size_t start = 0;
            // `<=` lets the last item, which has no trailing ';', be taken: find returns npos,
            // clamped to the list's size.
            while (start <= list.size()) {
                const size_t end = std::min(list.find(u';', start), list.size());
                // Skips empty items, so ";;*.txt;" yields only "*.txt".
                if (end > start)
                    patterns.push_back(list.substr(start, end - start));
                start = end + 1;
            }
            break;
        }
    }
    if (patterns.empty())
        patterns.push_back(u"*.*");
    return patterns;
}

// Without an initial folder the root "\\" is used; a trailing backslash is added so names can be
// appended directly, e.g. "\\Docs" becomes "\\Docs\\".
std::u16string FolderOf(const OPENFILENAMEW& ofn) {
    std::u16string folder =
        ofn.lpstrInitialDir && *ofn.lpstrInitialDir ? ofn.lpstrInitialDir : u"\\";
    if (folder.back() != u'\\')
        folder += u'\\';
    return folder;
}

// The folder's subfolders (`folders`), or its files matching one of the patterns,
// sorted.
std::vector<std::u16string> ListFolder(const std::u16string& folder, bool folders,
                                       const std::vector<std::u16string>& patterns) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    // An unreadable or missing folder gives an empty list rather than an error.
    HANDLE find = FindFirstFileW((folder + u"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::u16string name = data.cFileName;
        // Keeps only entries of the kind asked for, and drops "." and "..", which the drawn list
        // replaces with its own "[..]" row.
        if (((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folders || name == u"." ||
            name == u"..")
            continue;
        // Patterns are ignored for folders, so every subfolder is listed whatever the filter.
        if (folders || std::any_of(patterns.begin(), patterns.end(), [&](const auto& pattern) {
                return platform::fs::MatchesPattern(name, pattern);
            }))
            names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// Control ids of the drawn dialog's folder label, entry list and name field, used in its template
// and in every GetDlgItem lookup.
constexpr WORD kFolderText = 100;
constexpr WORD kEntryList = 101;
constexpr WORD kNameEdit = 102;

// The drawn dialog's state while it runs.
struct Browser {
    std::u16string folder;
    std::vector<std::u16string> patterns;
    bool save = false;
    std::u16string name;  // a save dialog's name, kept while the user changes folders
    // The full path chosen, set by ChooseEntry just before EndDialog(IDOK) and read by ShowBrowser
    // only on that result.
    std::u16string answer;
    const OPENFILENAMEW* ofn = nullptr;  // the caller's record: its buffer's size
};

// The path a name answers: in the folder unless it names its own; a saved file's
// name without an extension takes the default one.
std::u16string AnsweredPath(const OPENFILENAMEW& ofn, const std::u16string& folder,
                            const std::u16string& name, bool save) {
    // A name with any backslash is taken as a full path and the folder is not prefixed.
    std::u16string path = name.find(u'\\') == std::u16string::npos ? folder + name : name;
    // When there is no backslash, rfind gives npos and adding 1 wraps to 0, so the whole path is
    // the name.
    const size_t nameAt = path.rfind(u'\\') + 1;
    // Only the part after the last backslash is searched for a dot; e.g. folder "\\Docs\\", name
    // "note", default "txt" gives "\\Docs\\note.txt", while "v1.2" is kept as it is.
    if (save && nameAt < path.size() && path.find(u'.', nameAt) == std::u16string::npos &&
        ofn.lpstrDefExt && *ofn.lpstrDefExt) {
        path += u'.';
        path += ofn.lpstrDefExt;
    }
    return path;
}

// A save dialog's name field holds its name, all of it selected so that typing
// replaces it; an open dialog's list has the focus.
void FocusForTyping(HWND dialog, const Browser& browser) {
    if (!browser.save) {
        SetFocus(GetDlgItem(dialog, kEntryList));
        return;
    }
    HWND edit = GetDlgItem(dialog, kNameEdit);
    SetWindowTextW(edit, browser.name.c_str());
    SetFocus(edit);
    // Selecting 0 to -1 selects all the text, so the first typed key replaces the offered name.
    SendMessageW(edit, EM_SETSEL, 0, -1);
}

void FillBrowser(HWND dialog, const Browser& browser) {
    SetDlgItemTextW(dialog, kFolderText, browser.folder.c_str());
    HWND list = GetDlgItem(dialog, kEntryList);
    // Cleared first because the list is refilled on every folder change.
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    auto add = [&](const std::u16string& text) {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    };
    // At the root there is no parent row.
    if (browser.folder != u"\\")
        add(u"[..]");
    for (const std::u16string& name : ListFolder(browser.folder, true, {}))
        add(u"[" + name + u"]");
    for (const std::u16string& name : ListFolder(browser.folder, false, browser.patterns))
        add(name);
    // An open dialog starts on its first row, the name field showing it, so that OK or
    // a tap on that row takes it; a save dialog selects none, its field holding its
    // name, so that a tap on any row takes that row.
    if (browser.save || SendMessageW(list, LB_GETCOUNT, 0, 0) == 0)
        return;
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    WCHAR text[MAX_PATH] = {};
    // A row too long for the buffer leaves the field empty rather than truncated.
    if (SendMessageW(list, LB_GETTEXTLEN, 0, 0) < MAX_PATH)
        SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    SetDlgItemTextW(dialog, kNameEdit, text);
}

// Declared ahead because ChooseEntry re-arms the script watch; both are defined below with the
// other scripted-answer code.
void AnswerFromScript(HWND dialog);
bool FileAnswerQueued();

// OK with a "[name]" or "[..]" entry opens that folder; any other name answers. A
// name whose path the caller cannot take is refused with a box saying why, the
// dialog kept with the name selected, because it used to end as Cancel does, and the
// driver's Record made no log and said nothing.
void ChooseEntry(HWND dialog, Browser& browser) {
    HWND field = GetDlgItem(dialog, kNameEdit);
    // The field, not the list selection, decides: a selection change copies the row's text into it
    // first.
    const std::u16string name = WindowText(field);
    if (name.empty())
        return;
    // "[]" is too short to count as a folder and is treated as a file name.
    const bool folder =
        name == u"[..]" || (name.size() > 2 && name.front() == u'[' && name.back() == u']');
    // One character is kept for the terminator RunFileDialog writes, so a 260-character buffer
    // allows paths up to 259 characters.
    const size_t longest = browser.ofn->nMaxFile - 1;
    if (!folder &&
        AnsweredPath(*browser.ofn, browser.folder, name, browser.save).size() > longest) {
        const std::u16string text =
            u"The name is too long: a file's name with its folder may have "
            u"at most " +
            platform::Utf8ToWide(std::to_string(longest)) + u" characters.";
        MessageBoxW(dialog, text.c_str(), WindowText(dialog).c_str(), MB_OK | MB_ICONWARNING);
        // The box is modal, so the dialog may be gone by the time it returns; the field is touched
        // only if it still exists.
        if (IsWindow(field)) {
            SetFocus(field);
            SendMessageW(field, EM_SETSEL, 0, -1);
            // Answered by a script as a dialog just shown is: its next answer, if any.
            WatchBox(dialog, AnswerFromScript, FileAnswerQueued);
        }
        return;
    }
    // Emptied so the refilled list starts from a blank field; an open dialog's FillBrowser then
    // puts its first row there.
    SetDlgItemTextW(dialog, kNameEdit, u"");
    if (name == u"[..]") {
        // Searching from size()-2 skips the trailing backslash: "\\Docs\\Sub\\" finds index 5 and
        // becomes "\\Docs\\". At the root, size()-2 wraps and the folder stays "\\".
        const size_t cut = browser.folder.rfind(u'\\', browser.folder.size() - 2);
        browser.folder = browser.folder.substr(0, cut + 1);
    } else if (name.size() > 2 && name.front() == u'[' && name.back() == u']') {
        browser.folder += name.substr(1, name.size() - 2) + u"\\";
    } else {
        // This is only the raw path; the default extension and the existence and size checks are
        // applied by RunFileDialog afterwards.
        browser.answer = name.find(u'\\') == std::u16string::npos ? browser.folder + name : name;
        EndDialog(dialog, IDOK);
        return;
    }
    FillBrowser(dialog, browser);
    FocusForTyping(dialog, browser);
}

// The key, with or without Shift, that types the character; 0 for none.
UINT KeyTyping(char16_t c, bool* shift) {
    *shift = false;
    // Virtual-key codes for letters are the uppercase character codes, so 'q' is 'Q' without
    // Shift.
    if (c >= u'a' && c <= u'z')
        return static_cast<UINT>(c - u'a' + 'A');
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
        *shift = c >= u'A';
        return static_cast<UINT>(c);
    }
    struct Typed {
        char16_t c;
        UINT key;
        bool shift;
    };
    // Characters mapped here follow a US keyboard layout; any other character returns 0 and makes
    // AnswerFromScript refuse the answer.
    static constexpr Typed kTyped[] = {
        {u' ', VK_SPACE, false},     {u'.', VK_OEM_PERIOD, false},
        {u'-', VK_OEM_MINUS, false}, {u'_', VK_OEM_MINUS, true},
        {u'\\', VK_OEM_5, false},    {u'/', VK_OEM_2, false},
        {u':', VK_OEM_1, true},      {u';', VK_OEM_1, false},
        {u',', VK_OEM_COMMA, false}, {u'=', VK_OEM_PLUS, false},
        {u'+', VK_OEM_PLUS, true},   {u'[', VK_OEM_4, false},
        {u']', VK_OEM_6, false},     {u'\'', VK_OEM_7, false},
        {u'(', '9', true},           {u')', '0', true},
        {u'!', '1', true},           {u'@', '2', true},
        {u'#', '3', true},           {u'$', '4', true},
        {u'%', '5', true},           {u'&', '7', true},
        {u'~', VK_OEM_3, true},      {u'{', VK_OEM_4, true},
        {u'}', VK_OEM_6, true},
    };
    for (const Typed& typed : kTyped) {
        if (typed.c == c) {
            *shift = typed.shift;
            return typed.key;
        }
    }
    return 0;
}

// On a screen shorter than the dialog (the square and landscape forms) the list gives
// up rows, so that the name field, OK and Cancel show; the dialog is centred again.
void FitToScreen(HWND dialog) {
    RECT box{};
    GetWindowRect(dialog, &box);
    const int height = box.bottom - box.top;
    // E.g. a 300-pixel dialog on a 240-pixel screen gives an excess of 60; a dialog that fits is
    // left untouched.
    const int excess = height - platform::ScreenHeight();
    if (excess <= 0)
        return;
    auto place = [dialog](int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        // Converts the screen rectangle into the dialog's client coordinates, which SetWindowPos
        // expects for child controls.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&r), 2);
        return r;
    };
    const RECT list = place(kEntryList);
    // The list loses the whole excess (never below zero height) while keeping its top and width.
    SetWindowPos(GetDlgItem(dialog, kEntryList), nullptr, 0, 0, list.right - list.left,
                 std::max<LONG>(list.bottom - list.top - excess, 0), SWP_NOMOVE | SWP_NOZORDER);
    // The controls below the list move up by the same 60 pixels, so the gaps between them are
    // kept.
    for (const int id : {static_cast<int>(kNameEdit), IDOK, IDCANCEL}) {
        const RECT r = place(id);
        SetWindowPos(GetDlgItem(dialog, id), nullptr, r.left, r.top - excess, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
    }
    // The new height equals the screen's, so placing the top at 0 fills the screen from top to
    // bottom.
    SetWindowPos(dialog, nullptr, box.left, 0, box.right - box.left, height - excess, SWP_NOZORDER);
}

// Passed to WatchBox with AnswerFromScript, so a waiting dialog can see that an answer has
// arrived.
bool FileAnswerQueued() {
    FileDialogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return !state.queued.empty();
}

// A scripted answer, given as a user gives it: a path typed into the name field
// (all it held selected first) and OK tapped, or Cancel tapped. With nobody to
// answer, Cancel.
void AnswerFromScript(HWND dialog) {
    std::optional<std::u16string> answer;
    {
        FileDialogState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.queued.empty()) {
            answer = state.queued.front();
            state.queued.pop_front();
        } else if (platform::CurrentBoxUser() != platform::BoxUser::Nobody) {
            return;  // someone will tap
        }
    }
    // Posts a tap at the control's tap point; a control with none is refused with a message naming
    // the dialog's title and the control.
    auto tap = [dialog](int id, const std::string& what) {
        const std::optional<POINT> at = platform::ControlTapPoint(GetDlgItem(dialog, id));
        if (!at) {
            BoxRefuses(dialog, "file: \"" + TitleOfWindow(dialog) + "\" shows no " + what +
                                   " that a tap reaches");
        }
        platform::PostTap(*at);
    };
    if (!answer || answer->empty()) {
        platform::user::MarkAnswered(dialog);
        tap(IDCANCEL, "Cancel");
        return;
    }
    // Every character is checked before anything is posted, so an untypeable answer posts no
    // input.
    std::vector<std::pair<UINT, bool>> keys;
    for (const char16_t c : *answer) {
        bool shift = false;
        const UINT key = KeyTyping(c, &shift);
        if (!key) {
            BoxRefuses(dialog, "file " + platform::WideToUtf8(*answer) + ": no key types \"" +
                                   platform::WideToUtf8(std::u16string(1, c)) + "\"");
        }
        keys.emplace_back(key, shift);
    }
    // Marked answered before the input is posted, which arrives later through the message queue.
    platform::user::MarkAnswered(dialog);
    tap(kNameEdit, "name field");
    // End, then Shift+Home selects everything the field holds, whatever its caret position, so the
    // typed path replaces it.
    platform::PostKeyPress(VK_END);
    platform::PostKeyDown(VK_SHIFT);
    platform::PostKeyPress(VK_HOME);
    platform::PostKeyUp(VK_SHIFT);
    for (const auto& [key, shift] : keys) {
        if (shift)
            platform::PostKeyDown(VK_SHIFT);
        platform::PostKeyPress(key);
        if (shift)
            platform::PostKeyUp(VK_SHIFT);
    }
    // OK runs ChooseEntry as a user's tap would, including the length check and folder navigation
    // for a bracketed name.
    tap(IDOK, "OK");
}

INT_PTR CALLBACK BrowserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Before WM_INITDIALOG stores the Browser this is null, so that case uses lParam directly.
    auto* browser = reinterpret_cast<Browser*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            FitToScreen(dialog);
            FillBrowser(dialog, *reinterpret_cast<Browser*>(lParam));
            FocusForTyping(dialog, *reinterpret_cast<Browser*>(lParam));
            WatchBox(dialog, AnswerFromScript, FileAnswerQueued);
            // FALSE keeps the focus FocusForTyping set; TRUE would let the dialog manager move it
            // to the first tab stop.
            return FALSE;
        case WM_COMMAND:
            if (LOWORD(wParam) == kEntryList && HIWORD(wParam) == LBN_SELCHANGE) {
                HWND list = GetDlgItem(dialog, kEntryList);
                const auto index = SendMessageW(list, LB_GETCURSEL, 0, 0);
                WCHAR text[MAX_PATH] = {};
                // With no selection (index -1) or an over-long row the field is cleared.
                if (index >= 0 && SendMessageW(list, LB_GETTEXTLEN, index, 0) < MAX_PATH)
                    SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text));
                SetDlgItemTextW(dialog, kNameEdit, text);
                return TRUE;
            }
            // A double-click has already caused LBN_SELCHANGE, so the field holds the row's text
            // when ChooseEntry reads it.
            if (LOWORD(wParam) == kEntryList && HIWORD(wParam) == LBN_DBLCLK) {
                ChooseEntry(dialog, *browser);
                return TRUE;
            }
            if (LOWORD(wParam) == IDOK) {
                ChooseEntry(dialog, *browser);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

std::optional<std::u16string> ShowBrowser(const OPENFILENAMEW& ofn, const std::u16string& folder,
                                          const std::vector<std::u16string>& patterns, bool save) {
    platform::DialogTemplate dialog;
    dialog.style |= DS_CENTER;
    // Sizes in dialog units, laid out for a narrow portrait screen; FitToScreen trims it for
    // shorter screens.
    dialog.cx = 110;
    dialog.cy = 150;
    dialog.caption =
        ofn.lpstrTitle && *ofn.lpstrTitle ? ofn.lpstrTitle : (save ? u"Save As" : u"Open");
    dialog.items = {
        {u"STATIC", u"", kFolderText, SS_LEFT | WS_VISIBLE, 0, 4, 4, 102, 10},
        {u"LISTBOX", u"", kEntryList, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE,
         0, 4, 16, 102, 94},
        {u"EDIT", u"", kNameEdit, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 0, 4, 114,
         102, 12},
        {u"BUTTON", u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 4, 132, 48, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 58, 132, 48,
         14},
    };
    // A save dialog offers the name it was given (without its folder).
    std::u16string name;
    // E.g. "\\Docs\\old.txt" offers "old.txt"; a name without a backslash is offered whole.
    if (save && ofn.lpstrFile) {
        name = ofn.lpstrFile;
        name = name.substr(name.rfind(u'\\') == std::u16string::npos ? 0 : name.rfind(u'\\') + 1);
    }
    // Lives on this stack frame for the whole modal loop, which is why the dialog may keep its
    // address in DWLP_USER.
    Browser browser{folder, patterns, save, name, {}, &ofn};
    const INT_PTR result = DialogBoxIndirectParamW(nullptr, &dialog, ofn.hwndOwner, BrowserProc,
                                                   reinterpret_cast<LPARAM>(&browser));
    if (result != IDOK)
        return std::nullopt;
    return browser.answer;
}

// Sets the error CommDlgExtendedError will report and returns the failure value in one expression.
BOOL Fail(DWORD error) {
    t_lastError = error;
    return FALSE;
}

BOOL RunFileDialog(LPOPENFILENAMEW ofn, bool save) {
    // Reset so a success or a Cancel reports 0.
    t_lastError = 0;
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW))
        return Fail(CDERR_STRUCTSIZE);
    if (!ofn->lpstrFile || ofn->nMaxFile == 0)
        return Fail(CDERR_INITIALIZATION);
    const std::u16string folder = FolderOf(*ofn);
    platform::ShownFileDialog shown{save,
                                    ofn->lpstrTitle ? ofn->lpstrTitle : u"",
                                    folder,
                                    FilterPatterns(ofn->lpstrFilter, ofn->nFilterIndex),
                                    {}};
    // The files the dialog would list, recorded whether or not it is drawn.
    shown.offered = ListFolder(folder, false, shown.patterns);
    std::optional<std::u16string> answer;
    bool drawn = false;
    // Called outside the lock.
    platform::RunBeforeBoxHandler();
    {
        FileDialogState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        state.shown.push_back(shown);
        drawn = state.drawn;
        if (drawn) {
            // The answers queued are given on the drawn dialog.
        } else if (!state.queued.empty()) {
            answer = state.queued.front();
            state.queued.pop_front();
        } else if (!state.script.empty()) {
            answer = state.script.front();
            state.script.pop_front();
        }
    }
    if (drawn)
        answer = ShowBrowser(*ofn, folder, shown.patterns, save);
    // An empty answer is Cancel as well, returning FALSE with the error still 0.
    if (!answer || answer->empty())
        return FALSE;  // Cancel
    // E.g. "\\Docs\\" and "note" in a save with default extension "txt" give "\\Docs\\note.txt".
    const std::u16string path = AnsweredPath(*ofn, folder, *answer, save);
    const size_t nameAt = path.rfind(u'\\') + 1;
    // A path ending in a backslash names no file.
    if (nameAt == path.size())
        return Fail(FNERR_INVALIDFILENAME);
    const size_t dot = path.find(u'.', nameAt);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // An existing folder cannot be the chosen file, whether opening or saving.
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Fail(FNERR_INVALIDFILENAME);
    if (!save && !exists && (ofn->Flags & OFN_FILEMUSTEXIST))
        return Fail(FNERR_INVALIDFILENAME);
    // Declining replacement is treated as Cancel: FALSE with error 0.
    if (save && exists && (ofn->Flags & OFN_OVERWRITEPROMPT)) {
        const std::u16string text =
            path.substr(nameAt) + u" already exists.\nDo you want to replace it?";
        if (MessageBoxW(ofn->hwndOwner, text.c_str(), ofn->lpstrTitle ? ofn->lpstrTitle : u"",
                        MB_YESNO | MB_ICONWARNING) != IDYES)
            return FALSE;
    }
    // The terminator needs one more element: a path of 9 fits a buffer of 10, one of 10 does not.
    if (path.size() + 1 > ofn->nMaxFile) {
        // As the dialog does: the size needed goes into the buffer's first word.
        if (ofn->nMaxFile >= 1)
            ofn->lpstrFile[0] = static_cast<WCHAR>(std::min<size_t>(path.size() + 1, 0xFFFF));
        return Fail(FNERR_BUFFERTOOSMALL);
    }
    std::copy(path.begin(), path.end(), ofn->lpstrFile);
    ofn->lpstrFile[path.size()] = 0;
    // For "\\Docs\\note.txt": nFileOffset is 6, and the dot at 10 gives nFileExtension 11, the
    // start of "txt"; with no dot it is 0.
    ofn->nFileOffset = static_cast<WORD>(nameAt);
    ofn->nFileExtension = dot == std::u16string::npos ? 0 : static_cast<WORD>(dot + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        const std::u16string name = path.substr(nameAt);
        // The title is truncated to leave room for its terminator, unlike lpstrFile, which fails
        // instead.
        const size_t n = std::min<size_t>(name.size(), ofn->nMaxFileTitle - 1);
        std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), ofn->lpstrFileTitle);
        ofn->lpstrFileTitle[n] = 0;
    }
    return TRUE;
}

}  // namespace

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) {
    return RunFileDialog(ofn, false);
}

BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) {
    return RunFileDialog(ofn, true);
}

// Only the calling thread's last result, because t_lastError is thread_local.
DWORD CommDlgExtendedError() {
    return t_lastError;
}

namespace platform {

void ScriptFileDialogAnswers(std::vector<std::optional<std::u16string>> answers) {
    FileDialogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Replaces any unused earlier script rather than appending; answers already queued are
    // untouched.
    state.script.assign(answers.begin(), answers.end());
}

void QueueFileDialogAnswer(std::optional<std::u16string> answer) {
    {
        FileDialogState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        state.queued.push_back(std::move(answer));
    }
    // Called after the lock is released, so a dialog already waiting can take the new answer
    // through FileAnswerQueued.
    user::LookAtBoxesSoon();
}

std::vector<ShownFileDialog> ShownFileDialogs() {
    FileDialogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Returned by value, so the caller gets a copy that later dialogs do not change.
    return state.shown;
}

void UseDrawnFileDialog(bool use) {
    FileDialogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Read once per call in RunFileDialog, so the change applies from the next dialog on.
    state.drawn = use;
}

void ClearFileDialogs() {
    FileDialogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.shown.clear();
    state.script.clear();
    // The drawn flag is not reset here.
    state.queued.clear();
}

}  // namespace platform
