// The teacher's class-mode panel in the control layer: it shows the class
// mode, switches between giving the lesson and exercises, and picks the
// sub-mode of the lesson (free, share the left area, share a screen or a
// window, show the second camera). Students see the panel without its
// buttons. UI thread only.
#pragma once

#include <windows.h>

#include "classroom_ui/region.h"

class CCaptureSelectDlg;
struct CaptureSelectedInfo;
struct _ShareScrrenData;

class CRightCtrlWnd : public ALiveRegion {
    SOUI_CLASS_NAME(CRightCtrlWnd, L"rightCtrlWnd")
public:
    CRightCtrlWnd() : ALiveRegion(L"LAYOUT:XML_RIGHT_CTRL") {}

    // Only for the teacher: 0, 25, 26, 34 and 107 update the mode texts and
    // buttons.
    int OnCommand(unsigned id, INT_PTR param) override;
    void UpdateClassMode();

    bool IsCaptureDialogOpen() const { return m_captureDialogOpen; }

    // The share request of a chosen source (freed by the room commands' share
    // handler, or by whoever keeps it); null without a selection.
    static _ShareScrrenData* MakeShareRequest(const CaptureSelectedInfo* selection);

protected:
    void OnRegionCreated() override;

    bool OnSwitchClassMode(SOUI::EventArgs* e);
    bool OnFreeSubMode(SOUI::EventArgs* e);
    bool OnShareLeftSubMode(SOUI::EventArgs* e);
    bool OnShareScreenSubMode(SOUI::EventArgs* e);
    bool OnShowCamera2SubMode(SOUI::EventArgs* e);

private:
    void _Subscribe(SOUI::SWindow* button, bool (CRightCtrlWnd::*handler)(SOUI::EventArgs*));
    // Stops the second camera and the screen share in the helper.
    void _ResetSecondStream();
    // True when the class ended while a modal dialog ran (the live window
    // went or left the room commands): nothing may be raised then.
    static bool _LiveWindowGone(HWND liveWindow);

    // children, owned by the element tree
    SOUI::SWindow* m_textCurClassMode = nullptr;
    SOUI::SWindow* m_textCurSwitchClassMode = nullptr;
    SOUI::SWindow* m_btnSwitchClassMode = nullptr;
    SOUI::SWindow* m_btnFreeSubMode = nullptr;
    SOUI::SWindow* m_btnShareLeftSubMode = nullptr;
    SOUI::SWindow* m_btnShareScreenSubMode = nullptr;
    SOUI::SWindow* m_btnShowCamera2SubMode = nullptr;
    SOUI::SWindow* m_chatroomContainer = nullptr;
    SOUI::SWindow* m_wndButtons = nullptr;
    // True while the capture-source dialog of the share-screen button runs.
    bool m_captureDialogOpen = false;
};
