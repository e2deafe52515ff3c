// A small kit program that carries the test probe, for the probe's test.
//   probe_host.exe
// Shows the host "ProbeHost" (a counting button, a button that asks a
// modal question, a combo box, a tile view and a state text that says what
// the user did) and keeps a second host, "ProbeHidden", hidden. Ends when
// "ProbeHost" is closed.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/soui/app.h"
#include "platform/soui/controls.h"
#include "platform/soui/events.h"
#include "tests/probe/test_probe.h"
#include "tests/support/kit_app.h"

using namespace SOUI;

namespace {

// The element under "cover" is there to be blocked: btn_under spans x 10 to 90 and y 200 to 224,
// while cover, declared after it, spans x 0 to 120 and y 196 to 236, so it lies wholly on top.
const char kMainLayout[] = R"(<SOUI title="ProbeHost" size="360,240" colorBkgnd="#FFFFFF">
  <root>
    <text name="txt_state" pos="10,10,@300,@20" text="idle"/>
    <button name="btn_count" pos="10,40,@80,@24" text="Count"/>
    <button name="btn_ask" pos="100,40,@80,@24" text="Ask"/>
    <button name="btn_off" pos="190,40,@80,@24" text="Off" enable="0"/>
    <button name="btn_gone" pos="280,40,@60,@24" text="Gone" visible="0"/>
    <button name="btn_under" pos="10,200,@80,@24" text="Under"/>
    <window name="cover" pos="0,196,@120,@40" colorBkgnd="#C0C0C0"/>
    <combobox name="cbx" pos="10,80,@120,@24"/>
    <combobox name="cbx_off" pos="10,110,@120,@24" enable="0"/>
    <tileview name="tiles" pos="150,80,@200,@100" itemWidth="60" itemHeight="30" marginSize="4">
      <template>
        <text name="itemtext" pos="0,0,-0,-0"/>
      </template>
    </tileview>
  </root>
</SOUI>)";

const char kHiddenLayout[] = R"(<SOUI title="ProbeHidden" size="100,60"><root/></SOUI>)";

// Feeds the tile view four items. Each view is built from the layout's template, whose "itemtext"
// element gets the position as its label, "tile 0" to "tile 3".
class CTileNames : public SAdapterBase {
public:
    int getCount() override { return 4; }
    void getView(int position, SWindow* item, pugi::xml_node) override
    {
        if (SWindow* text = item->FindChildByName(L"itemtext"))
            text->SetWindowText((L"tile " + std::to_wstring(position)).c_str());
    }
};

class CProbeHostWnd : public SHostWnd {
public:
    CProbeHostWnd() : SHostWnd(nullptr) {}

    void Fill()
    {
        // Inserting at GetCount() appends, so red, green and blue get indices 0, 1 and 2, and
        // picking blue makes the state text "combo=2".
        for (const wchar_t* name : {L"cbx", L"cbx_off"})
            if (auto* combo = FindChildByName2<SComboBox>(name))
                for (const wchar_t* item : {L"red", L"green", L"blue"})
                    combo->InsertItem(combo->GetCount(), item, 0, 0);
        if (auto* tiles = FindChildByName2<STileView>(L"tiles")) {
            SAutoRefPtr<CTileNames> adapter;
            // Attach takes over the reference the new object starts with instead of adding one, so
            // the count can still fall to zero.
            adapter.Attach(new CTileNames);
            tiles->SetAdapter(adapter);
        }
    }

private:
    void SetState(const std::wstring& text)
    {
        if (SWindow* state = FindChildByName(L"txt_state"))
            state->SetWindowText(text.c_str());
    }
    void OnCount() { SetState(L"clicks=" + std::to_wstring(++m_clicks)); }
    void OnAsk()
    {
        // Set before the message box because SMessageBox returns only when the dialog ends. The
        // text therefore reads "asking" for as long as the question is open, then for example
        // "answer=1" for IDOK.
        SetState(L"asking");
        const INT_PTR code = SMessageBox(m_hWnd, L"Go on?", L"Question", MB_OKCANCEL);
        SetState(L"answer=" + std::to_wstring(static_cast<long long>(code)));
    }
    // The downcast relies on the event map below, which binds this handler to EVT_CB_SELCHANGE
    // alone.
    void OnCombo(EventArgs* e) { SetState(L"combo=" + std::to_wstring(static_cast<EventCBSelChange*>(e)->nCurSel)); }
    void OnTile(EventArgs* e)
    {
        SetState(L"tile=" + std::to_wstring(static_cast<EventTileViewSelChanged*>(e)->nNewSel));
    }
    void OnUnder() { SetState(L"under"); }

    // btn_off, btn_gone and cbx_off have no entry here, so nothing done to them changes the state
    // text. btn_under has one, so a click that reached it would show as "under".
    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_count", OnCount)
    EVENT_NAME_COMMAND(L"btn_ask", OnAsk)
    EVENT_NAME_COMMAND(L"btn_under", OnUnder)
    EVENT_NAME_HANDLER(L"cbx", EVT_CB_SELCHANGE, OnCombo)
    EVENT_NAME_HANDLER(L"tiles", EVT_TILEVIEW_SELCHANGED, OnTile)
    EVENT_MAP_END()

    int m_clicks = 0;
};

// The caller owns the document. Text that fails to parse stops here, before the host is given a
// layout.
bool UseLayout(SHostWnd& host, const char* xml, pugi::xml_document& doc)
{
    return doc.load_string(xml) && host.SetLayoutXml(doc.first_child());
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    SApplication* app = vanetest::MakeKitApp(nullptr);
    pugi::xml_document mainDoc, hiddenDoc;
    SAutoRefPtr<CProbeHostWnd> host;
    host.Attach(new CProbeHostWnd);
    SAutoRefPtr<SHostWnd> hidden;
    hidden.Attach(new SHostWnd(nullptr));
    if (!UseLayout(*host, kMainLayout, mainDoc) || !UseLayout(*hidden, kHiddenLayout, hiddenDoc))
        return 2;
    if (!host->Create(nullptr, WS_POPUP, 0, 40, 40, 0, 0) || !hidden->Create(nullptr, WS_POPUP, 0, 0, 0, 0, 0))
        return 3;
    host->Fill();
    host->ShowWindow(SW_SHOWNOACTIVATE);
    // Started once both windows exist, so the first request can already find them.
    if (!vaneprobe::StartTestProbe())
        return 4;
    const int code = app->Run(host->m_hWnd);
    // The loop ends with the main host, so the hidden one is destroyed by hand while the probe is
    // still running.
    hidden->DestroyWindow();
    vaneprobe::StopTestProbe();
    return code;
}
