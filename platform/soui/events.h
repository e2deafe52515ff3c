// Events raised by elements and the sets that dispatch them to subscribers.
#pragma once

#include "platform/soui/core.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace SOUI {

class SWindow;

enum {
    EVT_CMD = 10000,  // a button was clicked
    EVT_TILEVIEW_SELCHANGED = 15101,  // a tile view's selection changed
    EVT_CB_SELCHANGE = 19000,  // a combo box's selection changed
};

class EventArgs {
public:
    explicit EventArgs(SWindow* pSender, int id = 0);
    virtual ~EventArgs() = default;
    virtual int GetID() const { return m_id; }

    SWindow* sender;
    int idFrom = 0;  // the sender's numeric id
    SStringW nameFrom;  // the sender's name
    int handled = 0;  // how many subscribers answered "handled"
    bool bubbleUp = true;

protected:
    int m_id;
};

// An event type with its id: TplEventArgs<EventCmd>::EventID etc.
template <class T>
class TplEventArgs : public EventArgs {
public:
    explicit TplEventArgs(SWindow* pSender) : EventArgs(pSender, T::EventID) {}
};

class EventCmd : public TplEventArgs<EventCmd> {
public:
    enum { EventID = EVT_CMD };
    explicit EventCmd(SWindow* pSender) : TplEventArgs<EventCmd>(pSender) {}
};

class EventTileViewSelChanged : public TplEventArgs<EventTileViewSelChanged> {
public:
    enum { EventID = EVT_TILEVIEW_SELCHANGED };
    explicit EventTileViewSelChanged(SWindow* pSender) : TplEventArgs<EventTileViewSelChanged>(pSender) {}
    int nOldSel = -1;
    int nNewSel = -1;
};

class EventCBSelChange : public TplEventArgs<EventCBSelChange> {
public:
    enum { EventID = EVT_CB_SELCHANGE };
    explicit EventCBSelChange(SWindow* pSender) : TplEventArgs<EventCBSelChange>(pSender) {}
    int nCurSel = -1;
};

// A subscriber answers true when it handled the event.
using EventSubscriber = std::function<bool(EventArgs*)>;

// Member-function subscriber: Subscriber(&CMyWnd::OnClick, this).
template <class T>
EventSubscriber Subscriber(bool (T::*fn)(EventArgs*), T* obj)
{
    return [fn, obj](EventArgs* e) { return (obj->*fn)(e); };
}

class SEventSet {
public:
    void addEvent(int id, const wchar_t* name = nullptr);
    bool isEventPresent(int id) const;
    // Returns a cookie for unsubscribeEvent, or 0 when nothing was subscribed.
    int subscribeEvent(int id, EventSubscriber fn);
    template <class T>
    int subscribeEvent(int id, bool (T::*fn)(EventArgs*), T* obj)
    {
        return subscribeEvent(id, Subscriber(fn, obj));
    }
    bool unsubscribeEvent(int id, int cookie);
    // Calls every subscriber of the event's id in order; each true answer
    // counts in e->handled. Subscribers may subscribe or unsubscribe while
    // the event runs; the walk uses a copy.
    void FireEvent(EventArgs* e);
    void setMutedState(bool muted) { m_muted = muted; }

private:
    struct Slot {
        int cookie;
        EventSubscriber fn;
    };
    std::map<int, std::vector<Slot>> m_slots;
    std::map<int, SStringW> m_names;
    int m_nextCookie = 1;
    bool m_muted = false;
};

}  // namespace SOUI
