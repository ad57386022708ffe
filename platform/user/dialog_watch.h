// What tests see of the dialogs made from templates: the ids registered, and a call
// for each dialog once its WM_INITDIALOG has run.
#pragma once

#include <functional>
#include <vector>

#include "platform/user/user.h"

namespace platform {

// The ids of the templates registered for the module, in ascending order.
std::vector<WORD> RegisteredDialogTemplates(HINSTANCE instance);
// Called on the dialog's thread with every dialog made from a registered template
// (its id) or from one given directly (0), once its WM_INITDIALOG has run; null
// stops the calls.
using DialogWatcher = std::function<void(HWND dialog, WORD templateId)>;
void WatchDialogs(DialogWatcher watcher);

}  // namespace platform
