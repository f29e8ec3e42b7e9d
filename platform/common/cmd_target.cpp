// The command target's side of the message maps: walking a class's chain of
// maps for a message, and running the handler of a clicked command.
#include "platform/window.h"

const platform::MessageMap* CCmdTarget::GetThisMessageMap() {
    static const platform::MessageEntry entries[] = {{0, 0, nullptr}};
    static const platform::MessageMap map{nullptr, entries};
    return &map;
}

const platform::MessageMap* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const platform::MessageEntry* CCmdTarget::FindEntry(UINT message, UINT commandId) const {
    for (const platform::MessageMap* map = GetMessageMap(); map != nullptr;
         map = map->base ? map->base() : nullptr) {
        for (const platform::MessageEntry* entry = map->entries; entry->thunk != nullptr; ++entry) {
            if (entry->message == message &&
                (message != WM_COMMAND || entry->commandId == commandId)) {
                return entry;
            }
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, WORD nCode) {
    if (nCode != BN_CLICKED) {
        return FALSE;
    }
    const platform::MessageEntry* entry = FindEntry(WM_COMMAND, nID);
    if (entry == nullptr) {
        return FALSE;
    }
    entry->thunk(this, 0, 0);
    return TRUE;
}
