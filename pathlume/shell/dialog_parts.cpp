/*
 * Builds in-memory dialog templates for the full-screen screens and places their controls at run
 * time. RegisterScreenTemplate turns a list of ScreenItems, given in QVGA pixels, into a 160 x 213
 * dialog-unit template. It picks a control class and style for each kind and registers the
 * template under the given id. PlaceScreenItems later moves each control that exists to its item's
 * pixel place, scaled to the screen and shifted right by ScreenItemsShift. Both take the same item
 * span, so one list describes a screen's layout in both steps.
 */
#include "pathlume/shell/dialog_parts.h"

#include <algorithm>

#include "pathlume/foundation/registry_helpers.h"

#include "platform/gdi/gdi.h"
#include "platform/user/controls.h"

platform::DialogTemplate FullScreenDialogTemplate(short cx, short cy) {
    platform::DialogTemplate box;
    box.style = WS_POPUP | DS_SETFONT;
    box.cx = cx;
    box.cy = cy;
    return box;
}

platform::DialogItemTemplate PictureItem(WORD id, short x, short y, short cx, short cy) {
    return platform::DialogItem(u"STATIC", u"", id, WS_VISIBLE | SS_BITMAP, x, y, cx, cy);
}

void RegisterScreenTemplate(UINT id, const char16_t* caption, std::span<const ScreenItem> items) {
    // 240 x 320 pixels through DialogUnits: 240 * 2 / 3 = 160 and 320 * 2 / 3 = 213.
    platform::DialogTemplate box = FullScreenDialogTemplate(160, 213);
    box.caption = caption;
    for (const ScreenItem& item : items) {
        platform::DialogItemTemplate control;
        control.text = item.text;
        control.id = item.id;
        switch (item.kind) {
            case ScreenItem::kButton:
                control.className = u"BUTTON";
                control.style = WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
                break;
            case ScreenItem::kLabel:
                control.className = u"STATIC";
                // Without WS_VISIBLE the label is created hidden; its text and place serve the
                // dialog's own drawing.
                control.style = SS_LEFT;
                break;
            case ScreenItem::kGroupFrame:
                control.className = u"BUTTON";
                control.style = WS_VISIBLE | BS_GROUPBOX;
                break;
            case ScreenItem::kTrackbar:
                control.className = TRACKBAR_CLASS;
                control.style = WS_VISIBLE | WS_TABSTOP | TBS_HORZ;
                break;
            case ScreenItem::kCheckBox:
                control.className = u"BUTTON";
                control.style = WS_VISIBLE | WS_TABSTOP | BS_CHECKBOX;
                break;
            case ScreenItem::kNumberField:
                control.className = u"EDIT";
                control.style = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_CENTER;
                break;
        }
        // Integer division truncates: 30 pixels give 20 units, and so do 31.
        control.x = DialogUnits(item.x);
        control.y = DialogUnits(item.y);
        control.cx = DialogUnits(item.cx);
        control.cy = DialogUnits(item.cy);
        box.items.push_back(control);
    }
    platform::RegisterDialogTemplate(nullptr, static_cast<WORD>(id), box);
}

void PlaceScreenItems(CDialog& dialog, std::span<const ScreenItem> items) {
    // Computed once from the dialog's client width and added to every item's x.
    const int shift = ScreenItemsShift(dialog);
    for (const ScreenItem& item : items) {
        // Items with no control on this dialog are skipped.
        if (CWnd* control = dialog.GetDlgItem(item.id))
            control->SetWindowPos(nullptr, ScaleX(item.x) + shift, ScaleY(item.y), ScaleX(item.cx),
                                  ScaleY(item.cy), SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Example: a client 320 pixels wide with ScaleX(240) = 240 gives (320 - 240) / 2 = 40; a client
// narrower than the layout gives 0 through the max.
int ScreenItemsShift(const CWnd& dialog) {
    RECT client{};
    ::GetClientRect(dialog.m_hWnd, &client);
    // Centred as a whole, so that rows, labels and the texts drawn beside them stay
    // aligned as on the portrait screen: on landscape they kept to its left 240 pixels.
    return std::max(0, static_cast<int>(client.right) - ScaleX(240)) / 2;
}

void ShowPicture(CDialog& dialog, UINT controlId, UINT bitmapId) {
    // A dialog without the control is left as it is.
    if (CWnd* picture = dialog.GetDlgItem(static_cast<int>(controlId)))
        picture->SendMessage(
            STM_SETIMAGE, IMAGE_BITMAP,
            reinterpret_cast<LPARAM>(LoadBitmapW(nullptr, MAKEINTRESOURCEW(bitmapId))));
}
