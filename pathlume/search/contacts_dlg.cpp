/*
 * Lists the device contact store's contacts by their file-as name and, on OK, copies the chosen
 * contact's name and three addresses into the caller's storage. ConnectOutlook starts COM once per
 * object, makes the application object once and logs on at every call. FillList then fills the
 * rows together with a parallel vector of item ids, and OnOK maps the selected row back to an id
 * that TakeContact fetches again. m_notice takes the title's place while the store has no contacts
 * or the chosen contact has no usable address.
 */
#include "pathlume/search/contacts_dlg.h"

#include <algorithm>
#include <iterator>

#include "pathlume/foundation/registry_helpers.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/msgbox.h"
#include "platform/kernel/text.h"

namespace {

KeyboardSetup ContactsSetup() {
    KeyboardSetup setup;
    // TitleId falls back to this title id while m_notice is 0.
    setup.titleId = 6202;
    setup.firstScrollStepMs = 1000;
    setup.debounce = false;
    setup.takesKeys = false;
    setup.homeCancels = false;
    return setup;
}

// Shows the system's text for the thread's last error in the "Error" box.
void ShowLastError(HWND owner) {
    LPWSTR text = nullptr;
    // The system allocates the text, freed with LocalFree below; with no text found, the box shows
    // an empty message.
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, GetLastError(), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    MessageBoxW(owner, text ? text : u"", u"Error", MB_OK | MB_ICONINFORMATION);
    if (text)
        LocalFree(text);
}

// A text property of a contact, freed after copying.
template <class Getter>
std::u16string Property(IContact* contact, Getter getter) {
    BSTR text = nullptr;
    std::u16string copy;
    // The BSTR is copied only when the getter succeeds and gives one. Freeing a null BSTR does
    // nothing, so every path reaches SysFreeString.
    if (SUCCEEDED((contact->*getter)(&text)) && text)
        copy = text;
    SysFreeString(text);
    return copy;
}

IContact* ContactOf(IDispatch* item) {
    IContact* contact = nullptr;
    // The interface returned holds its own reference, which the caller releases. It is null when
    // the item is null or is not a contact.
    if (item)
        item->QueryInterface(IID_IContact, reinterpret_cast<void**>(&contact));
    return contact;
}

}  // namespace

CContactsDlg::CContactsDlg(std::u16string* name, ContactAddresses* addresses, CWnd* parent)
    : KeyboardEntryDlg(parent, ContactsSetup()), m_addresses(addresses), m_name(name) {}

CContactsDlg::~CContactsDlg() {
    // Logs off and releases the object ConnectOutlook made; COM is uninitialised only if this
    // object started it.
    if (m_app) {
        m_app->Logoff();
        m_app->Release();
    }
    if (m_started)
        CoUninitialize();
}

HRESULT CContactsDlg::ConnectOutlook() {
    if (!m_started) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_started = true;
    }
    CLSID clsid;
    HRESULT result = CLSIDFromProgID(u"PocketOutlook.Application", &clsid);
    if (FAILED(result))
        return result;
    if (!m_app) {
        result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                                  reinterpret_cast<void**>(&m_app));
        if (FAILED(result)) {
            ShowLastError(m_hWnd);
            return result;
        }
    }
    result = m_app->Logon(m_hWnd);
    // Decided: a logon that fails says why too, as a failed start of the store does:
    // a contacts file that cannot be read must not look like an empty address book.
    if (FAILED(result))
        ShowLastError(m_hWnd);
    return result;
}

void CContactsDlg::FillList() {
    if (FAILED(ConnectOutlook()))
        return;
    IFolder* folder = nullptr;
    IPOutlookItemCollection* items = nullptr;
    int count = 0;
    // Any failure to reach the contacts folder, its items or their count releases what was
    // obtained and leaves the list and the notice unchanged.
    if (FAILED(m_app->GetDefaultFolder(olFolderContacts, &folder)) || !folder ||
        FAILED(folder->get_Items(&items)) || !items || FAILED(items->get_Count(&count))) {
        if (items)
            items->Release();
        if (folder)
            folder->Release();
        return;
    }
    m_itemIds.reserve(static_cast<size_t>(count));
    // The collection counts from 1. The first item that cannot be fetched ends the loop, keeping
    // the rows added so far.
    for (int i = 1; i <= count; ++i) {
        IDispatch* item = nullptr;
        if (FAILED(items->Item(i, &item)) || !item)
            break;
        if (IContact* contact = ContactOf(item)) {
            LONG oid = 0;
            contact->get_Oid(&oid);
            std::u16string name = Property(contact, &IContact::get_FileAs);
            // A contact with an empty file-as name gets no row, so there can be fewer rows than
            // count. The name is upper-cased in place before it is listed.
            if (!name.empty()) {
                CharUpperW(name.data());
                m_list->AddStringW(name.c_str());
                // Row k and item id k always belong to the same contact.
                m_itemIds.resize(static_cast<size_t>(m_list->GetCount()));
                m_itemIds.back() = oid;
            }
            contact->Release();
        }
        item->Release();
    }
    items->Release();
    folder->Release();
    // An empty list would leave the driver guessing where the contacts are.
    if (m_list->GetCount() == 0)
        m_notice = kNoContacts;
}

void CContactsDlg::OnTextChanged() {
    // With rows, the base class follows the typed text, and a no-address notice is cleared so the
    // title comes back. Without rows, the selection is held at 0 and a no-contacts notice stays.
    if (m_list && m_list->GetCount() > 0) {
        KeyboardEntryDlg::OnTextChanged();
        if (m_notice == kNoAddress) {
            m_notice = 0;
            Invalidate(FALSE);
        }
    } else if (m_list) {
        m_list->selection = 0;
    }
}

bool CContactsDlg::TakeContact(LONG oid) {
    IDispatch* item = nullptr;
    if (!m_app || FAILED(m_app->GetItemFromOid(oid, &item)) || !item)
        return false;
    IContact* contact = ContactOf(item);
    item->Release();
    if (!contact)
        return false;
    if (m_name)
        *m_name = Property(contact, &IContact::get_FileAs);
    if (m_addresses) {
        using Getter = HRESULT (IContact::*)(BSTR*);
        // Row i of the table is record i: home, business, then other. Each row lists street, city,
        // state, postal code and country; the spare field is not touched.
        const Getter fields[kContactAddressCount][5] = {
            {&IContact::get_HomeAddressStreet, &IContact::get_HomeAddressCity,
             &IContact::get_HomeAddressState, &IContact::get_HomeAddressPostalCode,
             &IContact::get_HomeAddressCountry},
            {&IContact::get_BusinessAddressStreet, &IContact::get_BusinessAddressCity,
             &IContact::get_BusinessAddressState, &IContact::get_BusinessAddressPostalCode,
             &IContact::get_BusinessAddressCountry},
            {&IContact::get_OtherAddressStreet, &IContact::get_OtherAddressCity,
             &IContact::get_OtherAddressState, &IContact::get_OtherAddressPostalCode,
             &IContact::get_OtherAddressCountry}};
        for (int i = 0; i < kContactAddressCount; ++i) {
            ContactAddress& a = (*m_addresses)[i];
            a.street = Property(contact, fields[i][0]);
            a.city = Property(contact, fields[i][1]);
            a.state = Property(contact, fields[i][2]);
            a.postalCode = Property(contact, fields[i][3]);
            a.country = Property(contact, fields[i][4]);
            // The kind is worked out again from the freshly read fields, so a record that was
            // emptied in the store becomes unusable.
            a.kind = ContactAddressKind(a, i);
        }
    }
    contact->Release();
    return true;
}

void CContactsDlg::OnOK() {
    if (!m_list || m_list->GetCount() == 0 || !SelectedRow())
        return;
    const size_t row = static_cast<size_t>(m_list->selection);
    // A row with no id, or a contact that cannot be fetched, marks all three records unusable.
    // That brings up the no-address notice below instead of ending with whatever the records held.
    if (row >= m_itemIds.size() || !TakeContact(m_itemIds[row])) {
        if (m_addresses) {
            for (ContactAddress& a : *m_addresses)
                a.kind = kUnusableAddress;
        }
    }
    // A contact with no address to go to would open an empty address screen: the
    // title says why instead, until the typed name changes.
    if (m_addresses &&
        std::all_of(std::begin(*m_addresses), std::end(*m_addresses),
                    [](const ContactAddress& a) { return a.kind == kUnusableAddress; })) {
        m_notice = kNoAddress;
        Invalidate(FALSE);
        return;
    }
    EndDialog(IDOK);
}
