// The native window a participant's video is painted into: a small kit host
// that the real-window handler makes for each "VideoRenderWnd" element.
#pragma once

#include <windows.h>

#include "platform/soui/host_wnd.h"

class CVideoRenderWnd : public SOUI::SHostWnd {
public:
    CVideoRenderWnd();
};
