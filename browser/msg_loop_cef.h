// The programs' message loop: whenever the loop runs idle it first lets the
// browser framework do its pending work, then the kit's own idle handling.
// Install it with SApplication::SetMsgLoopFactory(new TAVIX::SMsgLoopFactory).
#pragma once

#include "platform/soui/app.h"

namespace TAVIX {

class SMsgLoopCef : public SOUI::SMessageLoop {
public:
    BOOL OnIdle(int nIdleCount) override;
};

class SMsgLoopFactory : public SOUI::TObjRefImpl<SOUI::IMsgLoopFactory> {
public:
    HRESULT CreateMsgLoop(SOUI::SMessageLoop** ppMsgLoop) override;
    void DestoryMsgLoop(SOUI::SMessageLoop* pMsgLoop) override;
};

}  // namespace TAVIX
