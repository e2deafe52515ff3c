/*
 * Pumps CEF once per idle pass of the SOUI loop; the factory hands out such loops and takes them
 * back through Release, not delete.
 */
#include "browser/msg_loop_cef.h"

#include "browser/cef_startup.h"

namespace TAVIX {

BOOL SMsgLoopCef::OnIdle(int nIdleCount)
{
    DoCefMessageLoopWork();
    return SOUI::SMessageLoop::OnIdle(nIdleCount);
}

HRESULT SMsgLoopFactory::CreateMsgLoop(SOUI::SMessageLoop** ppMsgLoop)
{
    if (!ppMsgLoop)
        return E_POINTER;
    *ppMsgLoop = new SMsgLoopCef;
    return S_OK;
}

void SMsgLoopFactory::DestoryMsgLoop(SOUI::SMessageLoop* pMsgLoop)
{
    if (pMsgLoop)
        pMsgLoop->Release();
}

}  // namespace TAVIX
