// The native window a participant's video is painted into: a small kit host
// that the real-window handler makes for each "VideoRenderWnd" element, and
// the steps every region shares to bind a stream to it.
//
// A region inserts the render element into itself when it is created
// (`CreateVideoRender`) and keeps the render window the handler stored as
// the element's data. Binding gives the audio/video engine a canvas naming
// the window; unbinding gives the same canvas without a window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "platform/soui/host_wnd.h"

class IRtcHandler;

class CVideoRenderWnd : public SOUI::SHostWnd {
public:
    CVideoRenderWnd();

    BEGIN_MSG_MAP_EX(CVideoRenderWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    END_MSG_MAP()

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param) { return 0; }
    void OnDestroy() {}
};

// The render element a region inserts over its whole area.
extern const wchar_t kVideoRenderElementXml[];

// Inserts the render element as a child of `region` and returns the render
// window the real-window handler made for it; null (logged) when none was
// made.
CVideoRenderWnd* CreateVideoRender(SOUI::SWindow* region);

// Render modes of a canvas.
enum EVideoRenderMode {
    kVideoRenderFill = 1,  // scaled to cover the window, cropped
    kVideoRenderFit = 2,  // the whole picture
};

// Whose stream a canvas shows.
enum EVideoSource {
    kVideoSourceRemote = 0,
    kVideoSourceLocalCamera = 1,  // the user's own camera
};

// The room's audio/video engine handler when the engine is ready (room
// logic, its manager and the manager's handler present and the manager
// ready); empty otherwise.
std::shared_ptr<IRtcHandler> GetReadyVideoEngine();

// The binding steps: with a render window and a room model, a uid other
// than 0 and a ready engine, gives the engine the canvas {render window, or
// null when `unbind`; mode; uid} as the local camera's or a remote stream's.
// Nothing is queued or retried: the next command that reaches the region
// tries again. True when the engine was called.
bool BindVideoRender(CVideoRenderWnd* render, uint32_t uid, EVideoRenderMode mode, EVideoSource source,
                     bool unbind = false);
