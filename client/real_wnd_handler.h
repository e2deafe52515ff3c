// Hubvane's real-window handler: makes the native window of each "realwnd"
// element of its layouts by the element's "wndclass" (compared exactly):
//   "cefWebPage", "popupbrowserex"  a web page window, child of the host
//   "tavixwndplay"                  a web page window, a pop-up the host owns
//   "CRealWndDlg_VIDEOPREVIEW"      a plain host window of "LAYOUT:PAGE_LIVEVIDEO"
//   "pluginPage"                    the window of the tool in the element's
//                                   user data (a PluginHeader), none without
// and destroys what it made when the element goes. Any other class gets no
// window. The objects it makes are kept as the element's data and released
// through the kit's reference counting after their window is destroyed.
#pragma once

#include <windows.h>

#include "shell/real_wnd_table.h"

namespace SOUI {

class CSouiRealWndHandler : public CRealWndTable {
public:
    CSouiRealWndHandler();
};

}  // namespace SOUI
