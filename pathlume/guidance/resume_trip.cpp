/*
 * Offers to resume a saved itinerary after the route has been reset. It loads the itinerary list
 * from the data folder and can drop the first record first. It then asks whether to continue to
 * the first remaining destination. A Yes routes to that record. Any other answer either shortens a
 * two-record list by its first record or deletes the list file. Every read goes through LoadWhole,
 * so an unreadable or empty list ends the offer without anything being saved.
 */
#include "pathlume/guidance/resume_trip.h"

#include <string>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/data_location.h"
#include "pathlume/foundation/dest_list.h"
#include "pathlume/foundation/prompt_dlg.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/route/router.h"
#include "platform/kernel/text.h"

namespace {

// Decided: only an itinerary read whole counts, because saving a list that was
// read in part would lose the records after the damage.
bool LoadWhole(CDestList& list) {
    // The same list object is loaded up to three times here, so each load starts from an emptied
    // list.
    list.Clear();
    return list.Load(0, 0) == 0 && !list.records.empty();
}

// Precondition: the list has at least one record, which a true LoadWhole guarantees. The removed
// record is deleted here and the shorter list is written back.
void DropFirst(CDestList& list) {
    delete list.records.front();
    list.records.erase(list.records.begin());
    list.Save();
}

}  // namespace

int OfferResumeTrip(int dropFirst) {
    if (g_router) {
        g_router->SetAvoidMarks(0);
        g_router->ResetRoute(0, 0, 0);
    }
    WCHAR path[MAX_PATH];
    CDestList list;
    list.path = FormatDataFilePath(kListItinerary, path);
    if (dropFirst && LoadWhole(list)) {
        DropFirst(list);
    }
    if (!LoadWhole(list)) {
        return 0;
    }
    if (g_router) {
        // The detour bit is 1 when two or more destinations remain, for example 3 records give 1
        // and a single record gives 0.
        g_router->SetDetourBit(list.records.size() >= 2 ? 1 : 0);
    }
    char name[512];
    list.records.front()->GetDisplayText(name, sizeof name);
    // The question with the destination's name under it; Yes, or the close button.
    const std::u16string destination = platform::AnsiToWide(name);
    const std::u16string question = LoadResStringOr(6112, u"Continue to Final Destination?");
    const std::u16string title = LoadResStringOr(6009, u"Confirm");
    const std::u16string caption = LoadResStringOr(6133, u"Destinations");
    const std::u16string yes = LoadResStringOr(6146, u"Yes");
    const std::u16string no = LoadResStringOr(6147, u"No");
    IMainView* view = g_mainView.load();
    CWnd* parent = view ? CWnd::FromHandle(view->GetViewWindow()) : nullptr;
    CPromptDlg prompt(parent, title.c_str(), question.c_str(), caption.c_str(), yes.c_str(), u"",
                      no.c_str(), destination.c_str());
    if (prompt.DoModal() == kPromptFirstAnswer) {
        list.records.front()->RouteTo();
        return 0;
    }
    // For any answer but Yes, a list of exactly two loses its first destination and 1 is returned.
    // Any other count, or a list that no longer reads whole, deletes the itinerary file.
    if (LoadWhole(list) && list.records.size() == 2) {
        DropFirst(list);
        return 1;
    }
    CDestList::Remove(list.path);
    return 0;
}
