#include "classroom_ui/live_dlg.h"

CLiveDlg::CLiveDlg() : SOUI::SHostWnd(L"LAYOUT:XML_LIVEWND") {}

CLiveDlg::~CLiveDlg() = default;

// The window takes no command yet.
bool CLiveDlg::PostEvent(unsigned id, INT_PTR param) { return false; }

void CLiveDlg::SendEvent(unsigned id, INT_PTR param) {}
