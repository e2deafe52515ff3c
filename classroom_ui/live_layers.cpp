#include "classroom_ui/live_layers.h"

int CRealWndLayer::OnCommand(unsigned id, INT_PTR param) { return 0; }

void CRealWndLayer::RestackRealWindows() {}

CCtrlWndLayer::CCtrlWndLayer() : SOUI::SHostWnd(L"LAYOUT:XML_LAYER_CTRL") {}

int CCtrlWndLayer::OnCommand(unsigned id, INT_PTR param) { return 0; }

CTopWndLayer::CTopWndLayer() : SOUI::SHostWnd(L"LAYOUT:XML_LAYER_TOP") {}

int CTopWndLayer::OnCommand(unsigned id, INT_PTR param) { return 0; }
