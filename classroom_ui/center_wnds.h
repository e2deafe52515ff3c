// The three centre regions: registered region classes with their own
// layouts that react to no command.
#pragma once

#include "classroom_ui/region.h"

class CCenterCtrlWnd : public ALiveRegion {
    SOUI_CLASS_NAME(CCenterCtrlWnd, L"centerCtrlWnd")
public:
    CCenterCtrlWnd() : ALiveRegion(L"LAYOUT:XML_CENTER_CTRL") {}
};

class CCenterRealWnd : public ALiveRegion {
    SOUI_CLASS_NAME(CCenterRealWnd, L"centerRealWnd")
public:
    CCenterRealWnd() : ALiveRegion(L"LAYOUT:XML_CENTER_REAL") {}
};

class CCenterStatusCtrlWnd : public ALiveRegion {
    SOUI_CLASS_NAME(CCenterStatusCtrlWnd, L"centerStausCtrlWnd")
public:
    CCenterStatusCtrlWnd() : ALiveRegion(L"LAYOUT:XML_CENTERSTATUS_CTRL") {}
};
