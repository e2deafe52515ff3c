#include "helper/class_room_logic.h"

#include "platform/glog/glog.h"

// The audio/video manager comes with the media library's RTC wrappers; until
// the helper is linked with them it has no manager, and every media command is
// ignored without a reply, as the helper does when its manager cannot be made.

CClassRoomLogic::CClassRoomLogic() = default;
CClassRoomLogic::~CClassRoomLogic() = default;

bool CClassRoomLogic::InitRtcManager()
{
    if (!m_rtcMgr) {
        GLog::ErrorLog("Check CRtcHandlerMgr Failed");
        return false;
    }
    return true;
}

bool CClassRoomLogic::UninitRtcManager() { return true; }

bool CClassRoomLogic::_InitRtc()
{
    GLog::InfoLog("-----Linkvane: _InitRtc()");
    GLog::ErrorLog("-----Linkvane: Check CRtcHandlerMgr Failed");
    return false;
}

bool CClassRoomLogic::JoinRtcRoom()
{
    GLog::InfoLog("-----Linkvane: JoinRtcRoom()");
    if (!m_rtcMgr)
        return false;
    return _InitRtc();
}

void CClassRoomLogic::OnJoinRtcRoomEnd(bool) {}
void CClassRoomLogic::OnReJoined(bool) {}
void CClassRoomLogic::ApplyShareState() {}
void CClassRoomLogic::LeaveRtcRoom() {}
void CClassRoomLogic::SelectCamera(bool) {}
void CClassRoomLogic::SetVideoPushMode(int) {}

bool CClassRoomLogic::HasEngine() const { return false; }

void CClassRoomLogic::PublishLocalVideo(bool) {}
void CClassRoomLogic::SetAudienceRole() {}
bool CClassRoomLogic::StartWindowCapture(HWND) { return false; }
bool CClassRoomLogic::StartRegionCapture(int, int, int, int) { return false; }
void CClassRoomLogic::StopCapture() {}
void CClassRoomLogic::BindLocalVideo(HWND, int, uint32_t) {}
