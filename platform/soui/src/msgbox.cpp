/*
 * Shows a modal message box laid out by the application's template or, if there is none, by a
 * built-in one. SMessageBox picks the template, creates the dialog and runs it; during WM_CREATE
 * the dialog writes the texts and assigns the buttons. Text and handlers are tied to the layout by
 * element names only, so a template must use the names looked up here. The button list is filled
 * up to three slots, and a click ends the dialog with the id in the slot of the clicked button.
 */
#include "platform/soui/app.h"

#include "platform/glog/glog.h"

namespace SOUI {

namespace {

// The buttons are anchored to the right edge: each is 84dp wide and starts 90dp from the next,
// which leaves gaps of 6dp. button3rd is the rightmost.
const char kFallbackMsgBox[] =
    "<SOUI title=\"\" size=\"380dp,170dp\" colorBkgnd=\"#FFFFFF\">"
    "<root colorBorder=\"#808080\">"
    "<text name=\"msgtitle\" pos=\"12dp,8dp,-12dp,@24dp\" font=\"bold:1\"/>"
    "<window name=\"msgicon\" pos=\"12dp,44dp,@32dp,@32dp\" colorBkgnd=\"#3C78D8\"/>"
    "<text name=\"msgtext\" pos=\"56dp,40dp,-12dp,-52dp\" align=\"left\"/>"
    "<button name=\"button3rd\" pos=\"-94dp,-40dp,@84dp,@28dp\" colorBkgnd=\"#E0E0E0\" align=\"center\"/>"
    "<button name=\"button2nd\" pos=\"-184dp,-40dp,@84dp,@28dp\" colorBkgnd=\"#E0E0E0\" align=\"center\"/>"
    "<button name=\"button1st\" pos=\"-274dp,-40dp,@84dp,@28dp\" colorBkgnd=\"#E0E0E0\" align=\"center\"/>"
    "</root></SOUI>";

// A null text marks a slot that has no button in the current box.
struct ButtonDef {
    const wchar_t* text;
    INT_PTR id;
};

// The buttons of a message-box type, first to last.
std::vector<ButtonDef> ButtonsFor(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{L"OK", IDOK}, {L"Cancel", IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{L"Abort", IDABORT}, {L"Retry", IDRETRY}, {L"Ignore", IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{L"Yes", IDYES}, {L"No", IDNO}, {L"Cancel", IDCANCEL}};
    case MB_YESNO:
        return {{L"Yes", IDYES}, {L"No", IDNO}};
    case MB_RETRYCANCEL:
        return {{L"Retry", IDRETRY}, {L"Cancel", IDCANCEL}};
    // MB_OK ends up here, as do types not listed above, so a box has at least one button to close
    // it.
    default:
        return {{L"OK", IDOK}};
    }
}

class SMessageBoxImpl : public SHostDialog {
public:
    SMessageBoxImpl(LPCWSTR text, LPCWSTR caption, UINT type) : m_text(text), m_caption(caption), m_type(type) {}

protected:
    LRESULT DefaultProcessing(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) override
    {
        // Runs before the base class handles the message, so texts and button visibility are set
        // while the window is still being created.
        if (msg == WM_CREATE)
            Fill();
        return SHostDialog::DefaultProcessing(msg, wp, lp, handled);
    }
    BOOL OnDefaultEvent(EventArgs* e) override
    {
        if (e->GetID() == EVT_CMD) {
            static const wchar_t* names[] = {L"button1st", L"button2nd", L"button3rd"};
            for (size_t i = 0; i < 3; ++i) {
                // The position in names is also the slot in m_buttons. The size check covers a
                // list that Fill has not filled yet.
                if (e->nameFrom == names[i] && i < m_buttons.size()) {
                    EndDialog(m_buttons[i].id);
                    return TRUE;
                }
            }
        }
        return SHostDialog::OnDefaultEvent(e);
    }

private:
    void Fill()
    {
        SResProviderMgr& res = SApplication::getSingleton().GetResProviderMgr();
        if (SWindow* t = FindChildByName(L"msgtext"))
            t->SetWindowText(res.GetString(m_text));
        if (SWindow* t = FindChildByName(L"msgtitle"))
            t->SetWindowText(res.GetString(m_caption));
        ::SetWindowTextW(m_hWnd, res.GetString(m_caption));
        // The icon flags form one value under MB_ICONMASK, so they are compared as a whole and at
        // most one of the three images shows.
        UINT icon = m_type & MB_ICONMASK;
        struct {
            const wchar_t* name;
            UINT flag;
        } icons[] = {{L"img_icon_information", MB_ICONINFORMATION},
                     {L"img_icon_exclamation", MB_ICONEXCLAMATION},
                     {L"img_icon_question", MB_ICONQUESTION}};
        for (auto& i : icons)
            if (SWindow* w = FindChildByName(i.name))
                w->SetVisible(icon == i.flag);
        // Shown for any icon flag. The built-in layout has only this element; the named images are
        // skipped where a template lacks them.
        if (SWindow* w = FindChildByName(L"msgicon"))
            w->SetVisible(icon != 0);
        m_buttons = ButtonsFor(m_type);
        static const wchar_t* names[] = {L"button1st", L"button2nd", L"button3rd"};
        // buttons are used from the last one backwards, so one button sits where the last one is
        size_t offset = 3 - m_buttons.size();
        // For MB_YESNO the offset is 1: slot 0 stays empty, slot 1 gets Yes and slot 2 gets No, so
        // the pair sits at the right end.
        std::vector<ButtonDef> placed(3, ButtonDef{nullptr, 0});
        for (size_t i = 0; i < m_buttons.size(); ++i)
            placed[offset + i] = m_buttons[i];
        // OnDefaultEvent looks ids up by slot, so the padded list has to replace the compact one.
        // Otherwise a click on button3rd in a Yes/No box would find no entry.
        m_buttons = placed;
        for (size_t i = 0; i < 3; ++i) {
            SWindow* b = FindChildByName(names[i]);
            if (!b)
                continue;
            b->SetVisible(placed[i].text != nullptr);
            if (placed[i].text)
                b->SetWindowText(placed[i].text);
        }
    }

    // Copies, so the dialog doesn't depend on the caller's buffers.
    SStringW m_text, m_caption;
    UINT m_type;
    std::vector<ButtonDef> m_buttons;
};

}  // namespace

INT_PTR SMessageBox(HWND hParent, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app)
        return IDCANCEL;
    SAutoRefPtr<SMessageBoxImpl> box;
    // Attach takes over the reference the new object starts with. Null texts become empty strings
    // first.
    box.Attach(new SMessageBoxImpl(lpText ? lpText : L"", lpCaption ? lpCaption : L"", uType));
    pugi::xml_node tpl = app->GetMsgTemplate();
    // Declared out here because tpl points into this document; it has to outlive the block below
    // and the dialog's use of the layout.
    pugi::xml_document fallback;
    if (!tpl) {
        fallback.load_string(kFallbackMsgBox);
        tpl = fallback.first_child();
    }
    // Must come before Create, since Fill looks for the named elements during WM_CREATE.
    box->SetLayoutXml(tpl);
    // A box that can't be shown reports the same result as a cancelled one.
    if (!box->Create(hParent))
        return IDCANCEL;
    box->CenterWindow(hParent);
    return box->DoModal(hParent);
}

}  // namespace SOUI
