// Message maps: the tables that bind a window message (or a command id) to a
// handler of the window object, and the command target that reads them,
// written the same way on every system. Each system's window.h includes this
// once its scalar types are there, and defines CWnd (with FromHandle) and
// CScrollBar, the window a WM_HSCROLL names; the maps expand where the message
// constants, LOWORD and HIWORD are known too.
#pragma once

class CWnd;
class CCmdTarget;

namespace platform {

// One handler binding: a message (and for WM_COMMAND a command id) and the
// thunk that unpacks the parameters for the handler.
struct MessageEntry {
    UINT message;
    UINT commandId;
    LRESULT (*thunk)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);
};

struct MessageMap {
    const MessageMap* (*base)();
    const MessageEntry* entries;  // ends with an entry whose thunk is null
};

}  // namespace platform

#define DECLARE_MESSAGE_MAP()                                 \
  protected:                                                  \
    static const ::platform::MessageMap* GetThisMessageMap(); \
    const ::platform::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                      \
    const ::platform::MessageMap* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                                 \
    }                                                               \
    const ::platform::MessageMap* theClass::GetThisMessageMap() {   \
        using ThisClass [[maybe_unused]] = theClass;                \
        using TheBaseClass = baseClass;                             \
        static const ::platform::MessageEntry entries[] = {
#define END_MESSAGE_MAP()                                                               \
    { 0, 0, nullptr }                                                                   \
    }                                                                                   \
    ;                                                                                   \
    static const ::platform::MessageMap map{&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                                        \
    }

#define ON_COMMAND(id, memberFxn)                                                        \
    {WM_COMMAND, static_cast<UINT>(id), [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {   \
         (static_cast<ThisClass*>(t)->*static_cast<void (ThisClass::*)()>(memberFxn))(); \
         return 1;                                                                       \
     }},

#define ON_WM_PAINT()                                            \
    {WM_PAINT, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(t)->OnPaint();                  \
         return 0;                                               \
     }},
#define ON_WM_CLOSE()                                            \
    {WM_CLOSE, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(t)->OnClose();                  \
         return 0;                                               \
     }},
#define ON_WM_SYSCOMMAND()                                                  \
    {WM_SYSCOMMAND, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT {   \
         static_cast<ThisClass*>(t)->OnSysCommand(static_cast<UINT>(w), l); \
         return 0;                                                          \
     }},
#define ON_WM_QUERYDRAGICON()                                                             \
    {WM_QUERYDRAGICON, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {                  \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(t)->OnQueryDragIcon()); \
     }},
#define ON_WM_DEVICECHANGE()                                                           \
    {WM_DEVICECHANGE, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT {            \
         return static_cast<ThisClass*>(t)->OnDeviceChange(static_cast<UINT>(w),       \
                                                           static_cast<DWORD_PTR>(l)); \
     }},
#define ON_WM_HSCROLL()                                                                      \
    {WM_HSCROLL, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT {                       \
         static_cast<ThisClass*>(t)->OnHScroll(LOWORD(w), HIWORD(w),                         \
                                               CWnd::FromHandle(reinterpret_cast<HWND>(l))); \
         return 0;                                                                           \
     }},

// The root of everything that takes commands through a message map.
class CCmdTarget {
  public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // Runs the ON_COMMAND handler for a click-style command id; false when none.
    BOOL OnCmdMsg(UINT nID, WORD nCode);

  protected:
    static const ::platform::MessageMap* GetThisMessageMap();
    virtual const ::platform::MessageMap* GetMessageMap() const;
    // The first entry for message (and command id) along the chain of maps.
    const ::platform::MessageEntry* FindEntry(UINT message, UINT commandId) const;
};
