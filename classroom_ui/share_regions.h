// The teacher's share and start regions of the classroom's centre:
// - `CRemoteVideoRealWnd`: a render window showing what is shared with this
//   client (a student's screen or camera, the teacher's second camera or
//   screen);
// - `CRemoteVideoCtrlWnd`: the teacher's two buttons over a student's share
//   (stop it, show it to the whole class);
// - `CStartClassCtrlWnd`: the teacher's start-class button, shown until the
//   class has started.
// UI thread only.
#pragma once

#include <windows.h>

#include "classroom_ui/region.h"
#include "classroom_ui/video_render_wnd.h"

class CRemoteVideoCtrlWnd : public ALiveRegion {
    SOUI_CLASS_NAME(CRemoteVideoCtrlWnd, L"remoteVideoCtrlWnd")
public:
    CRemoteVideoCtrlWnd() : ALiveRegion(L"LAYOUT:XML_REMOTEVIDEO_CTRL") {}

    // 116, 117, 118: UpdateUIStu.
    int OnCommand(unsigned id, INT_PTR param) override;
    // The "to all" check and the region's visibility from the student share.
    void UpdateUIStu();

protected:
    void OnRegionCreated() override;

private:
    bool OnBtnStuShareClose(SOUI::EventArgs* e);
    bool OnBtnStuShareToAll(SOUI::EventArgs* e);
    // Raises `id` for the teacher once the class runs; false (not handled)
    // otherwise.
    bool _RaiseForTeacher(unsigned id);

    SOUI::SWindow* m_btnClose = nullptr;  // "btn_stushareclose"
    SOUI::SWindow* m_btnToAll = nullptr;  // "btn_stusharetoall"
};

class CRemoteVideoRealWnd : public ALiveRegion {
    SOUI_CLASS_NAME(CRemoteVideoRealWnd, L"remoteVideoRealWnd")
public:
    CRemoteVideoRealWnd() : ALiveRegion(L"LAYOUT:XML_REMOTEVIDEO_REAL") {}

    // 116, 117: UpdateVisibility, BindTeacherShare; 118: UpdateVisibility,
    // BindStudentShare.
    int OnCommand(unsigned id, INT_PTR param) override;
    void UpdateVisibility();
    // On a student's client: the teacher's second stream (second camera or
    // screen) bound while shown, unbound otherwise.
    void BindTeacherShare();
    // The sharing student's stream, bound while this client may see it;
    // a screen share is unbound here, a camera share is left to its tile.
    void BindStudentShare();
    // Places the render window directly below `previous`, at the top of its
    // siblings when previous is null; `previous` when there is no render
    // window.
    HWND StackBelow(HWND previous);

    CVideoRenderWnd* GetRenderWnd() const { return m_render; }

protected:
    void OnRegionCreated() override;

private:
    CVideoRenderWnd* m_render = nullptr;  // the handler's, kept as the element's data
};

class CStartClassCtrlWnd : public ALiveRegion {
    SOUI_CLASS_NAME(CStartClassCtrlWnd, L"startClassCtrlWnd")
public:
    CStartClassCtrlWnd() : ALiveRegion(L"LAYOUT:XML_STARTCLASS_CTRL") {}

    // Teacher only: 0 shows the region while the class has not started, 59
    // hides it once started.
    int OnCommand(unsigned id, INT_PTR param) override;

protected:
    void OnRegionCreated() override;

private:
    bool OnBtnClassStart(SOUI::EventArgs* e);

    SOUI::SWindow* m_btnStart = nullptr;  // "btn_classstart"
};
