// The system menu of a window: the platform's commands, what the program
// appends, and its popup on a right-click on the background or Alt+Space.
#include <QMenu>
#include <string>
#include <vector>

#include "window_record.h"

// Keeps a window's system menu as a plain list of items and turns it into a Qt popup each time it
// is shown. GetSystemMenu builds the list on the first request and keeps it in the window's
// record, AppendMenuW adds to that same list, and ShowSystemMenu reads it, so an appended item
// appears at the next popup. A chosen item goes back to the window as WM_SYSCOMMAND with the
// item's id.
struct HMENU__ {
    struct Item {
        UINT flags;
        UINT_PTR id;
        std::u16string text;
    };
    std::vector<Item> items;
};

namespace platform::winqt {
namespace {

std::vector<HMENU__::Item> StandardItems(DWORD style) {
    std::vector<HMENU__::Item> items;
    if ((style & WS_MINIMIZEBOX) != 0) {
        items.push_back({MF_STRING, SC_RESTORE, u"&Restore"});
    }
    items.push_back({MF_STRING, SC_MOVE, u"&Move"});
    if ((style & WS_MINIMIZEBOX) != 0) {
        items.push_back({MF_STRING, SC_MINIMIZE, u"Mi&nimize"});
    }
    items.push_back({MF_SEPARATOR, 0, u""});
    items.push_back({MF_STRING, SC_CLOSE, u"&Close\tAlt+F4"});
    return items;
}

// Restore needs a minimized window and Minimize one that is not; other ids, appended ones
// included, stay enabled.
bool Enabled(UINT_PTR id, bool minimized) {
    if (id == SC_RESTORE) {
        return minimized;
    }
    return !(id == SC_MINIMIZE && minimized);
}

}  // namespace

void ShowSystemMenu(HWND hWnd, QPoint globalPos) {
    const HWND record = Lookup(hWnd);
    const HMENU menu = GetSystemMenu(hWnd, FALSE);
    if (record == nullptr || menu == nullptr) {
        return;
    }
    auto* popup = new QMenu(record->widget);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    const bool minimized = record->widget->isMinimized();
    for (const HMENU__::Item& item : menu->items) {
        if ((item.flags & MF_SEPARATOR) != 0) {
            popup->addSeparator();
            continue;
        }
        QAction* action = popup->addAction(ShownText(item.text));
        action->setEnabled(Enabled(item.id, minimized));
        const auto id = static_cast<WPARAM>(item.id);
        // The handle and id are copied because the slot runs after this function has returned;
        // SendMessageW looks the handle up again.
        QObject::connect(action, &QAction::triggered, popup,
                         [hWnd, id] { SendMessageW(hWnd, WM_SYSCOMMAND, id, 0); });
    }
    popup->popup(globalPos);
}

}  // namespace platform::winqt

HMENU GetSystemMenu(HWND hWnd, BOOL bRevert) {
    const HWND record = platform::winqt::Lookup(hWnd);
    if (record == nullptr || (record->style & WS_SYSMENU) == 0) {
        return nullptr;
    }
    if (record->systemMenu == nullptr) {
        record->systemMenu = new HMENU__;
        record->systemMenu->items = platform::winqt::StandardItems(record->style);
    } else if (bRevert) {
        record->systemMenu->items = platform::winqt::StandardItems(record->style);
    }
    // A revert refills the list in place, so a handle given out earlier stays valid but loses what
    // was appended.
    return bRevert ? nullptr : record->systemMenu;
}

BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    if (hMenu == nullptr) {
        return FALSE;
    }
    const bool separator = (uFlags & MF_SEPARATOR) != 0;
    // A separator drops the id and text passed with it.
    hMenu->items.push_back(
        {uFlags, separator ? 0 : uIDNewItem, separator || !lpNewItem ? u"" : lpNewItem});
    return TRUE;
}

namespace platform::winqt {

void DestroyMenu(HMENU menu) {
    delete menu;
}

}  // namespace platform::winqt
