/*
 * Keeps subscribers per event id and calls them in order of subscription when an event fires,
 * counting in the event how many handled it.
 */
#include "platform/soui/events.h"

namespace SOUI {

EventArgs::EventArgs(SWindow* pSender, int id) : sender(pSender), m_id(id) {}

void SEventSet::addEvent(int id, const wchar_t* name)
{
    // Indexing creates an empty slot list, which is what makes isEventPresent true.
    m_slots[id];
    if (name)
        m_names[id] = name;
}

bool SEventSet::isEventPresent(int id) const { return m_slots.count(id) != 0; }

int SEventSet::subscribeEvent(int id, EventSubscriber fn)
{
    if (!fn)
        return 0;
    int cookie = m_nextCookie++;
    m_slots[id].push_back(Slot{cookie, std::move(fn)});
    return cookie;
}

bool SEventSet::unsubscribeEvent(int id, int cookie)
{
    auto it = m_slots.find(id);
    if (it == m_slots.end())
        return false;
    auto& v = it->second;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i].cookie == cookie) {
            v.erase(v.begin() + long(i));
            return true;
        }
    }
    return false;
}

void SEventSet::FireEvent(EventArgs* e)
{
    if (m_muted || !e)
        return;
    auto it = m_slots.find(e->GetID());
    if (it == m_slots.end())
        return;
    // Handlers may subscribe or unsubscribe while running, so the loop walks a copy; one removed
    // meanwhile still gets this event.
    std::vector<Slot> copy = it->second;
    for (auto& slot : copy) {
        if (slot.fn(e))
            ++e->handled;
    }
}

}  // namespace SOUI
