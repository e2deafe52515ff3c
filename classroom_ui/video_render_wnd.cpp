#include "classroom_ui/video_render_wnd.h"

CVideoRenderWnd::CVideoRenderWnd() : SOUI::SHostWnd(L"LAYOUT:XML_VIDEO_REDNER") {}
