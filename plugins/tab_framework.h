// The tab machinery shared by the plug-in tabs of both programs: tab items
// with an id and an active flag, containers of items keyed by id with one
// current item, and an observer pair through which a row of tab buttons and
// a stack of tab pages always show the same id.
//
// The bases are virtual, so that a class that is both a page and a container
// (or a window and a container) holds one id, one active flag, one observer
// set and one item map. Everything here runs on the UI thread.
#pragma once

#include <windows.h>

#include <map>
#include <set>

namespace SOUI {
class SWindow;
}

namespace TAVIX {

class ITabWrapItem {
public:
    virtual ~ITabWrapItem() = default;
    // Shows or hides the item; the result tells whether that could be done.
    virtual int Activate(bool show) = 0;

    // Activate, then active = (result != 0 and show); returns the result.
    int SetActive(bool show)
    {
        const int result = Activate(show);
        m_active = (result != 0 && show) ? 1 : 0;
        return result;
    }
    int IsActive() const { return m_active; }
    int GetId() const { return m_id; }
    // Written by the containers only (-1: in no container's map).
    void SetId(int id) { m_id = id; }

private:
    int m_id = -1;
    int m_active = 0;
};

// The common base of every page kind. It can keep one top-level window (the
// owned window) owned by the page's host window while the page is shown.
class CPluginTabPage : public virtual ITabWrapItem {
public:
    // With follow owner, attaches (show) or detaches (hide) the owned window;
    // a shown page gives its host window the focus. Returns 1.
    int Activate(bool show) override;

    virtual int GetShowType() = 0;
    virtual void StartPlugins() {}
    virtual void Navigate() {}
    virtual void Reload() {}
    // The base detaches the owned window.
    virtual void StopPlugins();
    virtual void ExecuteJs(const wchar_t* script) {}
    // The native window that shows the page's content; null in the base.
    virtual HWND GetHostHwnd() { return nullptr; }
    // Enables or disables the host window: 0 without one; the current state
    // when it already is as asked; otherwise what EnableWindow answers.
    virtual int EnableHost(bool enable);
    // 1: a page container deletes the page when it stops its pages.
    virtual int IsDeletedByContainer() { return 1; }
    // Changes the owned window; an attached one is given back first and the
    // new one attached in its place.
    virtual void SetOwnedWnd(HWND hwnd);

    void AttachOwnedWnd();
    void DetachOwnedWnd();
    HWND GetOwnedWnd() const { return m_ownedWnd; }
    int IsOwnedWndAttached() const { return m_attached; }
    int GetFollowOwner() const { return m_followOwner; }

protected:
    int m_followOwner = 0;
    int m_attached = 0;
    HWND m_ownedWnd = nullptr;  // not owned
    HWND m_savedOwner = nullptr;  // the owned window's owner before it was attached
    bool m_ownerChanged = false;  // the attach gave the owned window to the host
};

// One tab button.
class CPluginButtonInfo : public virtual ITabWrapItem {
public:
    CPluginButtonInfo(SOUI::SWindow* button, int data) : m_button(button), m_data(data) {}
    // Checks (show) or unchecks the button; returns 1.
    int Activate(bool show) override;
    SOUI::SWindow* GetButton() const { return m_button; }
    int GetData() const { return m_data; }

private:
    SOUI::SWindow* m_button;  // owned by the kit's element tree
    int m_data;
};

class IObCtrlServer {
public:
    virtual ~IObCtrlServer() = default;
    virtual void OnObCtrlSelected(int id) = 0;
};

// The observed side: observers by address, each held once, not owned.
class CObCtrlServable {
public:
    virtual ~CObCtrlServable() = default;
    void AddServer(IObCtrlServer* server)
    {
        if (server)
            m_servers.insert(server);
    }
    void RemoveServer(IObCtrlServer* server)
    {
        if (server)
            m_servers.erase(server);
    }
    // Tells every observer once; one that an observer removes meanwhile is
    // not told.
    void NotifyServers(int id)
    {
        const std::set<IObCtrlServer*> servers = m_servers;
        for (IObCtrlServer* server : servers) {
            if (m_servers.count(server))
                server->OnObCtrlSelected(id);
        }
    }
    bool HasServer(IObCtrlServer* server) const { return m_servers.count(server) != 0; }

private:
    std::set<IObCtrlServer*> m_servers;
};

// Items by id; the map does not own them.
template <class T>
class IObCtrlContainer {
public:
    virtual ~IObCtrlContainer() { m_items.clear(); }

    // A different item registered under the id leaves the map with id -1
    // (neither deleted nor deactivated); the item then takes the id. An item
    // added under a second id stays registered under the first one too.
    void AddItem(int id, T* item)
    {
        if (!item)
            return;
        auto it = m_items.find(id);
        if (it != m_items.end() && it->second != item)
            it->second->SetId(-1);
        m_items[id] = item;
        item->SetId(id);
    }
    T* GetItem(int id) const
    {
        auto it = m_items.find(id);
        return it == m_items.end() ? nullptr : it->second;
    }
    const std::map<int, T*>& GetItems() const { return m_items; }

protected:
    std::map<int, T*> m_items;
};

template <class T>
class CTabWrapContainer : public virtual IObCtrlServer,
                          public virtual CObCtrlServable,
                          public virtual IObCtrlContainer<T> {
public:
    // SetCurSel, then the observers hear the id (also when no item has it).
    virtual int Select(int id)
    {
        const int result = SetCurSel(id);
        NotifyServers(id);
        return result;
    }
    // Makes the item of the id current and shown, the former one hidden;
    // observers are not told. The current id again shows its item again only
    // when it was deactivated. An unknown id leaves no item current. 1 when
    // an item has the id.
    virtual int SetCurSel(int id)
    {
        if (m_current) {
            if (m_current->GetId() == id) {
                if (!m_current->IsActive())
                    m_current->SetActive(true);
                return 1;
            }
            if (m_current->IsActive())
                m_current->SetActive(false);
            m_current = nullptr;
        }
        m_current = this->GetItem(id);
        if (!m_current)
            return 0;
        m_current->SetActive(true);
        return 1;
    }
    virtual int NotifyServers(int id)
    {
        CObCtrlServable::NotifyServers(id);
        return 1;
    }
    // As an observer: follows the selection without telling its own
    // observers, so two containers that observe each other never echo.
    void OnObCtrlSelected(int id) override { SetCurSel(id); }

    T* GetCurrent() const { return m_current; }

protected:
    T* m_current = nullptr;
};

template <class Page>
class IPageContainer : public CTabWrapContainer<Page> {
};

template <class Btn, class Page>
class IBtnContainer : public CTabWrapContainer<Btn> {
public:
    // The two containers observe each other; 0 for null.
    virtual int Bind(IPageContainer<Page>* pages)
    {
        if (!pages)
            return 0;
        pages->AddServer(this);
        this->AddServer(pages);
        return 1;
    }
    virtual int Unbind(IPageContainer<Page>* pages)
    {
        if (!pages)
            return 0;
        pages->RemoveServer(this);
        this->RemoveServer(pages);
        return 1;
    }
};

}  // namespace TAVIX
