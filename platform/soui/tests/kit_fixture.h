// Shared set-up of the kit's window tests: one application object whose
// resources are this test program's own (layouts, values, pictures).
#pragma once

#include "platform/soui/app.h"
#include "platform/soui/controls.h"
#include "platform/soui/realwnd.h"
#include "platform/soui/test_hooks.h"

#include <cmath>
#include <string>
#include <vector>

#include "tests/harness/paint_child_client.h"
#include "tests/support/test_env.h"

namespace kittest {

inline SOUI::SApplication& App()
{
    static SOUI::SApplication* app = [] {
        auto* a = new SOUI::SApplication(nullptr, GetModuleHandleW(nullptr), L"SOUIHOST");
        SOUI::SAutoRefPtr<SOUI::SResProviderPE> pe;
        pe.Attach(new SOUI::SResProviderPE);
        pe->Init(GetModuleHandleW(nullptr));
        a->AddResProvider(pe, L"uidef:xml_init");
        return a;
    }();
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

}  // namespace kittest
