// Shared set-up of the kit's window tests: one application object whose
// resources are this test program's own (layouts, values, pictures), and a
// fixture that owns the hosts each test makes.
#pragma once

#include "platform/soui/app.h"
#include "platform/soui/controls.h"
#include "platform/soui/realwnd.h"
#include "platform/soui/test_hooks.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/paint_child_client.h"
#include "tests/support/kit_app.h"
#include "tests/support/test_env.h"

namespace kittest {

inline SOUI::SApplication& App()
{
    static SOUI::SApplication* app = vanetest::MakeKitApp(nullptr);
    return *app;
}

// Pixels at a scale, as the kit rounds them.
inline int Dp(int dp, int scale) { return int(std::lround(dp * scale / 100.0)); }

// Waits for the screen to show a colour; the default bound is one a loaded
// two-core machine meets (the wait ends as soon as the colour shows).
inline bool WaitForPixel(HWND hwnd, int x, int y, COLORREF want, unsigned timeoutMs = vanetest::kScreenWaitMs)
{
    return vanetest::WaitUntil([&] { return SOUI::testhooks::ScreenPixel(hwnd, x, y) == want; }, timeoutMs);
}

inline void Pump(unsigned ms)
{
    vanetest::WaitUntil([] { return false; }, ms);
}

// A host that records every event that reaches it.
class CRecordingHost : public SOUI::SHostWnd {
public:
    explicit CRecordingHost(LPCWSTR layout) : SOUI::SHostWnd(layout) {}
    struct Seen {
        std::wstring name;
        int id;
    };
    std::vector<Seen> events;
    bool Saw(const wchar_t* name, int id) const
    {
        for (auto& e : events)
            if (e.name == name && e.id == id)
                return true;
        return false;
    }

protected:
    BOOL OnDefaultEvent(SOUI::EventArgs* e) override
    {
        events.push_back(Seen{e->nameFrom.c_str(), e->GetID()});
        return TRUE;
    }
};

// Owns the hosts a test makes. A failed ASSERT_ ends a test early, past its
// own DestroyWindow calls; the owner then destroys the window of every host
// still up, newest first (a pop-up before its owner), so none is left to
// cover the next test's windows on the shared display.
class CHostOwner {
public:
    CHostOwner() = default;
    CHostOwner(const CHostOwner&) = delete;
    CHostOwner& operator=(const CHostOwner&) = delete;
    ~CHostOwner() { DestroyAll(); }

    // Takes over the reference of a host made with new and returns the
    // test's own; the owner keeps one until DestroyAll, so the object
    // outlives the test's copies and goes only with the last reference.
    template <class T>
    SOUI::SAutoRefPtr<T> Own(T* host)
    {
        SOUI::SAutoRefPtr<T> p;
        p.Attach(host);
        m_entries.push_back(Entry{SOUI::SAutoRefPtr<SOUI::SHostWnd>(host), nullptr});
        return p;
    }

    // Owns a host, creates it as a pop-up and shows it without activating.
    template <class T>
    SOUI::SAutoRefPtr<T> Show(T* host, int x = 10, int y = 10, HWND parent = nullptr)
    {
        SOUI::SAutoRefPtr<T> p = Own(host);
        p->Create(parent, WS_POPUP, 0, x, y, 0, 0);
        p->ShowWindow(SW_SHOWNOACTIVATE);
        UpdateWindow(p->m_hWnd);
        return p;
    }

    // A host that gives up its own reference when its window goes
    // (OnFinalMessage): the owner holds no reference, it only destroys the
    // window if it is still up.
    void TrackWindow(HWND hwnd) { m_entries.push_back(Entry{nullptr, hwnd}); }

    void DestroyAll()
    {
        std::vector<Entry> entries;
        entries.swap(m_entries);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->host && it->host->IsWindow())
                it->host->DestroyWindow();
            else if (!it->host && ::IsWindow(it->hwnd))
                ::DestroyWindow(it->hwnd);
        }
        // the owner's references go last, after every window
    }

private:
    struct Entry {
        SOUI::SAutoRefPtr<SOUI::SHostWnd> host;
        HWND hwnd;
    };
    std::vector<Entry> m_entries;
};

// The fixture of the kit's window tests: the application is up before each
// test, and TearDown destroys every host of the test still up.
class CKitTest : public testing::Test {
protected:
    void SetUp() override { App(); }
    void TearDown() override { m_hosts.DestroyAll(); }
    CHostOwner m_hosts;
};

}  // namespace kittest
