// Forwards the client web API's results to the main window: the update check
// (message 1031) and the home page (message 1032). It knows the main window
// once the window registers itself, and forgets it when the window tells it
// that it is going, so a result that arrives later is logged and dropped.
// UI thread only.
#pragma once

#include <windows.h>

// Messages of Hubvane's main window.
const UINT UM_MAIN_LIVE_QUIT = WM_USER + 6;  // 1030: Roomvane ended; wParam its exit code
const UINT UM_MAIN_CHECK_UPDATE = WM_USER + 7;  // 1031: the update offer may have changed
const UINT UM_MAIN_SHOW_HOMEPAGE = WM_USER + 8;  // 1032: load the home page

class CUILogic {
public:
    CUILogic() = default;
    virtual ~CUILogic() = default;
    CUILogic(const CUILogic&) = delete;
    CUILogic& operator=(const CUILogic&) = delete;

    // The main window registers itself once its window exists.
    void SetMainDlg(HWND mainDlg) { m_mainDlg = mainDlg; }
    // The main window is being destroyed: forgotten when it is the one known.
    void OnMainDlgDestroyed(HWND mainDlg);
    HWND GetMainDlg() const { return m_mainDlg; }

    // Sends 1032 / 1031 to the main window; nothing (logged) without one.
    void ShowHomePage();
    void CheckAppUpdate();

private:
    void _Send(UINT message, const char* who);

    HWND m_mainDlg = nullptr;
};
