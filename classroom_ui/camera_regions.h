// The teacher's helper camera regions. Each Linkvane helper shows its local
// video in a hidden top-level window titled "Linkvane"; the real regions
// find that window (by title and by the helper's process) and embed it
// into the live window, on the region's rectangle:
// - `CCamera2RealWnd`: the second-camera helper's window;
// - `CCamera3RealWnd`: the recording helper's window;
// - `CCamera2CtrlWnd`: the control region over the second-camera area.
//
// The kit never lays out these regions' children (their `UpdateLayout` does
// nothing): only the region places the helper window. A helper window that
// appears after the region was made is found later: while none is known, a
// real region searches again on each command it handles and on each
// relayout. Only a window of a helper process that still runs is adopted.
// UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "classroom_ui/region.h"
#include "platform/soui/realwnd.h"

class CMainHelperProcessWrap;

class AHelperCameraRegion : public ALiveRegion {
public:
    // Called by the real-window handler when the helper element needs its
    // window: FALSE when no live helper window is known; else the helper
    // window becomes a borderless child of `host` on `rect`.
    BOOL EmbedHelperWindow(HWND host, RECT rect);
    // Called by the real-window handler when the helper element goes; the
    // helper window stays with its process.
    BOOL ReleaseHelperWindow() { return TRUE; }
    // Searches the top-level windows for the helper's window; the last match
    // wins, no match keeps what was known. Returns the helper window.
    HWND FindHelperWindow();
    // The helper's process id while its wrapper exists and its process runs;
    // 0 otherwise.
    DWORD GetHelperProcessId();
    // Places the helper window directly below `previous` (only when that is
    // not null) and returns it; `previous` when no helper window is embedded.
    HWND StackBelow(HWND previous);

    HWND GetHelperWnd() const { return m_helperWnd; }
    SOUI::SRealWnd* GetHelperElement() const { return m_helperElement; }
    const SOUI::CRect& GetRegionRect() const { return m_regionRect; }

    BOOL OnRelayout(const SOUI::CRect& rcWnd) override;
    // The kit lays out no child of this region.
    void UpdateLayout() override {}

protected:
    // elementClass: the helper element's "wndclass" (and "wndname");
    // recordingHelper: the recording helper's wrapper, else the second
    // camera's.
    AHelperCameraRegion(const wchar_t* layout, const wchar_t* elementClass, bool recordingHelper)
        : ALiveRegion(layout), m_elementClass(elementClass), m_recordingHelper(recordingHelper)
    {
    }

    void OnRegionCreated() override;
    // (Re)makes the helper element, with this region as its user data.
    void CreateHelperWnd();
    // Asks the element for its window (embedding the helper window) and
    // moves it onto the region's rectangle.
    void KeepHelperInPlace();
    void MoveHelper(const RECT& rect);
    // While no live helper window is known: search again, and place it once
    // found.
    void FindHelperIfMissing();
    // Shows or hides the region, placing the helper window again when it
    // becomes visible.
    void ShowRegion(bool visible);

private:
    // The known helper window still exists and belongs to the running helper.
    bool _IsHelperWindowLive();
    static BOOL CALLBACK _MatchHelperWindow(HWND hwnd, LPARAM param);

    HWND m_helperWnd = nullptr;  // the helper's, never owned
    SOUI::SRealWnd* m_helperElement = nullptr;  // a child, owned by the element tree
    SOUI::CRect m_regionRect;  // of the last relayout, host coordinates
    const std::wstring m_titleText = L"Linkvane";
    std::weak_ptr<CMainHelperProcessWrap> m_helperWrap;
    const wchar_t* m_elementClass;
    bool m_recordingHelper;
};

class CCamera2RealWnd : public AHelperCameraRegion {
    SOUI_CLASS_NAME(CCamera2RealWnd, L"camera2RealWnd")
public:
    CCamera2RealWnd() : AHelperCameraRegion(L"LAYOUT:XML_CAMERA2_REAL", L"camera2HelperWnd", false) {}

    // 0, 25, 26, 34: UpdateVisibility.
    int OnCommand(unsigned id, INT_PTR param) override;
    // The teacher, showing the second camera or sharing the screen, outside
    // the shared-left sub-mode (1); hidden for everyone else.
    void UpdateVisibility();
};

class CCamera3RealWnd : public AHelperCameraRegion {
    SOUI_CLASS_NAME(CCamera3RealWnd, L"camera3RealWnd")
public:
    CCamera3RealWnd() : AHelperCameraRegion(L"LAYOUT:XML_CAMERA3_REAL", L"camera3HelperWnd", true) {}

    // 67: UpdateVisibility, then UpdateLayout.
    int OnCommand(unsigned id, INT_PTR param) override;
    // The teacher while the class is recorded locally; hidden for everyone
    // else.
    void UpdateVisibility();
};

class CCamera2CtrlWnd : public ALiveRegion {
    SOUI_CLASS_NAME(CCamera2CtrlWnd, L"camera2CtrlWnd")
public:
    CCamera2CtrlWnd() : ALiveRegion(L"LAYOUT:XML_CAMERA2_CTRL") {}

    // 0, 25, 26, 34: UpdateVisibility.
    int OnCommand(unsigned id, INT_PTR param) override;
    // Visible in the shared-left sub-mode (1) while the teacher (or, on a
    // student's client, the own student) shares the screen.
    void UpdateVisibility();
    void UpdateLayout() override {}
};
