// The classroom program's real-window handler: the table of its "wndclass"
// rows, each making (or adopting) the native window of a "realwnd" element
// and destroying what it made when the element goes. Objects it made are released through the
// kit's reference counting after their native window is destroyed.
#pragma once

#include <windows.h>

#include "shell/real_wnd_table.h"

namespace SOUI {

class CSouiRealWndHandler : public CRealWndTable {
public:
    CSouiRealWndHandler();
};

}  // namespace SOUI
