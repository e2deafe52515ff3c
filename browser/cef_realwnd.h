// For the programs' real-window handlers: the page window of a "realwnd"
// element whose class shows a web page ("cefWebPage", "popupbrowserex").
#pragma once

#include <windows.h>

#include "platform/soui/realwnd.h"

namespace TAVIX {

class CefWnd;

// Makes a CefWnd as a child window of the element's host with `style`, gives
// it the element's "url" attribute as a layout does (so it loads once, when
// the window is created), keeps it as the element's data and returns its
// window; null (logged) when it cannot be made.
HWND CreateCefWndForRealWnd(SOUI::SRealWnd* element, DWORD style);
// Destroys the window made above and gives up the object.
void DestroyCefWndForRealWnd(SOUI::SRealWnd* element);

}  // namespace TAVIX
