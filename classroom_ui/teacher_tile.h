// The teacher's tile: a video region in the real-window layer with the
// teacher's render window, and a control region laid over it in the control
// layer with the microphone and camera buttons and the state pictures.
#pragma once

#include <windows.h>

#include "classroom_ui/region.h"
#include "classroom_ui/video_render_wnd.h"
#include "platform/soui/controls.h"

class CTeacherRealWnd : public ALiveRegion {
    SOUI_CLASS_NAME(CTeacherRealWnd, L"teacherRealWnd")
public:
    CTeacherRealWnd() : ALiveRegion(L"LAYOUT:XML_TEACHER_REAL") {}
    // 16, 34: binds the teacher's video.
    int OnCommand(unsigned id, INT_PTR param) override;
    CVideoRenderWnd* GetRenderWnd() const { return m_render; }

protected:
    void OnRegionCreated() override;
    // The teacher's camera stream into the render window: the local camera
    // in the teacher's own program, the remote stream everywhere else.
    void InitVideo();

private:
    CVideoRenderWnd* m_render = nullptr;  // the element's data; the handler owns it
};

class CTeacherCtrlWnd : public ALiveRegion {
    SOUI_CLASS_NAME(CTeacherCtrlWnd, L"teacherCtrlWnd")
public:
    CTeacherCtrlWnd() : ALiveRegion(L"LAYOUT:XML_TEACHER_CTRL") {}
    // 0, 16, 34: camera then microphone state; 92 camera; 93 microphone.
    int OnCommand(unsigned id, INT_PTR param) override;

protected:
    void OnRegionCreated() override;
    void UpdateCameraState();
    void UpdateMicState();
    // Clicks: handled only once the class has started.
    bool OnBtnMicphone(SOUI::EventArgs* e);
    bool OnBtnCamera(SOUI::EventArgs* e);

private:
    bool _RaiseForTeacher(unsigned id);

    SOUI::SWindow* m_btnMicphone = nullptr;
    SOUI::SWindow* m_btnCamera = nullptr;
    SOUI::SImageWnd* m_imgNoVideo = nullptr;
    SOUI::SImageWnd* m_imgLoading = nullptr;
    SOUI::SWindow* m_wndOcupy = nullptr;
};
