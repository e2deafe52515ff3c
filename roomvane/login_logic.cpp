/*
 * Carries a class through query, start, finish and leaving over the class web API and turns the
 * results into the next step of the room. Init puts the saved device settings into the room's
 * models and prepares the browser flags and user agent. The request methods send the stored token,
 * timetable id and identity; the answer handlers then either move the room logic on or show an
 * error. Room objects and the web client are looked up afresh at each use, because they may be
 * absent; only the device settings are held as a member.
 */
#include "roomvane/login_logic.h"

#include "browser/cef_startup.h"
#include "roomvane/control_center.h"
#include "classroom/model/data_center.h"
#include "classroom/model/room_context.h"
#include "classroom/model/room_model.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_logic.h"
#include "roomvane/web_request.h"
#include "common/config_ini.h"
#include "common/path_manager.h"
#include "common/string_utils.h"
#include "common/system_utils.h"
#include "common/ui_task_queue.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"

namespace {

// Error ids go to the room commands together with the text; the "@string/..." names further down
// are resource keys that ResourceText resolves first.
const wchar_t kErrorStartClass[] = L"startclass_failed";
const wchar_t kErrorQueryClassInfo[] = L"query_classinfo_failed";
const wchar_t kTextQueryFailed[] = L"@string/error_msg_queryClassInfo_failed";
const wchar_t kTextClassOver[] = L"@string/error_msg_queryClassInfo_classroom_over";
const wchar_t kTextStartFailed[] = L"@string/error_msg_startClass_failed";
const wchar_t kTextFinishFailed[] = L"@string/error_msg_finishClass_failed";

// Class room states of the class information.
const int kClassNotStarted = 0;
// Besides "not started", this is the only state that lets the user in; 2 and unknown values end in
// an error.
const int kClassRunning = 1;
const int kClassOver = 2;

// A resource text by its "@string/..." name; the name itself without the
// window kit (as the kit answers for a name it does not know).
std::wstring ResourceText(const wchar_t* name)
{
    if (SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr())
        return app->GetResProviderMgr().GetString(name).str();
    return name;
}

// The server's message when it sent one, otherwise the resource text.
std::wstring MessageOr(const std::string& message, const wchar_t* resourceName)
{
    // UTF-8 from the server is widened here. An empty message selects the resource text, so the
    // user never gets a blank error from an answer without one.
    return message.empty() ? ResourceText(resourceName) : Utf8ToWide(message.c_str());
}

// The pointer is borrowed: the local shared_ptr ends with the return, so callers fetch it for each
// use, don't store it, and check for null when there is no room context.
CRoomModel* RoomModel()
{
    std::shared_ptr<IRoomContext> context = GetRoomContext();
    return context ? context->GetRoomModel() : nullptr;
}

CRoomLogic* RoomLogic()
{
    std::shared_ptr<IRoomContext> context = GetRoomContext();
    return context ? context->GetRoomLogic() : nullptr;
}

CRoomUILogic* RoomCommands()
{
    std::shared_ptr<IRoomContext> context = GetRoomContext();
    return context ? context->GetRoomUILogic() : nullptr;
}

// An error the user must see before going on (sent, command 57).
void ShowBlockingError(const char* who, const wchar_t* errorId, const std::wstring& text)
{
    CRoomUILogic* commands = RoomCommands();
    // Logged before the attempt, so the error is on record even when nobody can see it: shown=0
    // means there were no room commands to display it.
    GLog::ErrorLogFmt("%s: error shown, id=%s, text=%s, shown=%d", who, WideToUtf8(errorId).c_str(),
                      WideToUtf8(text.c_str()).c_str(), commands ? 1 : 0);
    if (commands)
        commands->ShowError(errorId, text);
}

// An error notice the user reads while the class goes on (posted, command
// 55); only while the room commands exist.
void PostErrorNotice(const char* who, const wchar_t* errorId, const std::wstring& text)
{
    CRoomUILogic* commands = RoomCommands();
    GLog::ErrorLogFmt("%s: error shown, id=%s, text=%s, shown=%d", who, WideToUtf8(errorId).c_str(),
                      WideToUtf8(text.c_str()).c_str(), commands ? 1 : 0);
    // Unlike ShowError above, this does not hold up the caller, which suits failures that leave
    // the class running.
    if (commands)
        commands->_ShowErrorMessage(errorId, text);
}

// The class web API client and the data centre of the controller; false,
// logged, without them.
bool WebRequestParts(const char* who, CWebRequest*& web, const CDataCenter*& dataCenter)
{
    // Both outputs are written before the check, so they hold defined values, possibly null, even
    // when the result is false.
    SControlCenter* center = SControlCenter::GetInstance();
    web = center ? center->GetWebRequest() : nullptr;
    dataCenter = center ? center->GetDataCenter() : nullptr;
    if (!web) {
        GLog::ErrorLogFmt("%s: no class web API client, request not sent", who);
        return false;
    }
    return true;
}

}  // namespace

CLoginLogic::CLoginLogic() : m_config(CConfigIni::GetInstance()) {}

CLoginLogic::~CLoginLogic() = default;

std::wstring CLoginLogic::GetCourseId() const { return std::to_wstring(m_timetableId); }

void CLoginLogic::Init()
{
    GLog::InfoLog("CLoginLogic::Init()");
    InitDevices();
    SControlCenter* center = SControlCenter::GetInstance();
    CDataCenter* dataCenter = center ? center->GetDataCenter() : nullptr;
    // A missing controller or data centre yields an empty version instead of stopping the
    // start-up.
    BuildUserAgent(m_identity, GetWindowsVersionName(), dataCenter ? dataCenter->GetFileVersion() : L"");
}

void CLoginLogic::InitDevices()
{
    // Without settings nothing below can run: neither the browser flags nor the device models are
    // touched.
    if (!m_config) {
        GLog::ErrorLog("CLoginLogic::InitDevices: no device settings");
        return;
    }
    // A missing or unreadable file keeps the values there were.
    m_config->Load(CPathManager::GetInstance().GetConfigFile());
    // Copies are taken so that the ids can be logged now and handed to the models after the room
    // check.
    const std::string speaker = m_config->GetSpeakerDev();
    const std::string camera = m_config->GetCameraDev();
    const std::string camera2 = m_config->GetCamera2Dev();
    const std::string micphone = m_config->GetMicphoneDev();
    GLog::InfoLog(speaker.c_str());
    GLog::InfoLog(camera.c_str());
    GLog::InfoLog(camera2.c_str());
    GLog::InfoLog(micphone.c_str());
    // Both browser flags are set ahead of the room model check, so they take effect even when
    // there is no room to receive the devices.
    SetWebglCompatible(m_config->GetWebglCompatible());
    SetDisableMediaFoundationCapture(m_config->GetDisableMediaFoundationVideoCapture());

    CRoomModel* room = RoomModel();
    if (!room) {
        GLog::ErrorLog("CLoginLogic::InitDevices: no room model, devices not applied");
        return;
    }
    // Each model is optional and tested alone; one that is missing does not keep the others from
    // getting their device.
    if (auto model = room->GetCameraModel())
        model->SetDeviceId(Utf8ToWide(camera.c_str()));
    if (auto model = room->GetHighmeterModel())
        model->SetDeviceId(Utf8ToWide(camera2.c_str()));
    if (auto model = room->GetMicphoneModel())
        model->SetDeviceId(Utf8ToWide(micphone.c_str()));
}

void CLoginLogic::QueryClassInfo()
{
    CWebRequest* web = nullptr;
    const CDataCenter* dataCenter = nullptr;
    if (!WebRequestParts("CLoginLogic::QueryClassInfo", web, dataCenter))
        return;
    // Two requests make up the class information. Neither answer suffices alone, so
    // _OnQueryClassInfoAnswer goes on only when the room model reports both parts present,
    // whichever comes first.
    web->AccessClass(m_token.c_str(), m_timetableId, m_identity, dataCenter,
                     web->Answer(&CWebRequest::GetClassroomInfo));
    web->GetClassUserList(m_token.c_str(), m_timetableId, m_identity, true, dataCenter,
                          web->Answer(&CWebRequest::OnClassUserListResponse));
}

void CLoginLogic::StartClass()
{
    CWebRequest* web = nullptr;
    const CDataCenter* dataCenter = nullptr;
    if (!WebRequestParts("CLoginLogic::StartClass", web, dataCenter))
        return;
    // Sending changes nothing in the room. The class counts as started only once
    // _OnStartClassAnswer hands success to the room logic.
    web->StartClassRoom(m_token.c_str(), m_timetableId, m_identity, dataCenter,
                        web->Answer(&CWebRequest::Response_StartClass));
}

void CLoginLogic::FinishClass()
{
    CWebRequest* web = nullptr;
    const CDataCenter* dataCenter = nullptr;
    if (!WebRequestParts("CLoginLogic::FinishClass", web, dataCenter))
        return;
    web->StopClassRoom(m_token.c_str(), m_timetableId, m_identity, dataCenter,
                       web->Answer(&CWebRequest::Response_FinishClass));
}

void CLoginLogic::LeaveClassRoom()
{
    CWebRequest* web = nullptr;
    const CDataCenter* dataCenter = nullptr;
    if (!WebRequestParts("CLoginLogic::LeaveClassRoom", web, dataCenter))
        return;
    web->LeaveClass(m_token.c_str(), m_timetableId, m_identity, dataCenter,
                    web->Answer(&CWebRequest::OnLeaveClassAnswer));
}

void CLoginLogic::Leave()
{
    GLog::InfoLog("CLoginLogic::Leave()");
    GLog::InfoLog("CLoginLogic::LeaveEnd");
}

void CLoginLogic::SaveDeviceConfig()
{
    // A failed save is only logged; the settings in memory stay in use for this run.
    if (!m_config || !m_config->Save())
        GLog::ErrorLog("CLoginLogic::SaveDeviceConfig: device settings not saved");
}

void CLoginLogic::_OnQueryClassInfoAnswer(bool ok, const std::string& message)
{
    const char* who = "CLoginLogic::_OnQueryClassInfoAnswer";
    VANE_CHECK_UI_THREAD(who);
    // A failed answer ends the entry at once, without looking at what the other answer brought.
    if (!ok) {
        if (!message.empty())
            ShowBlockingError(who, kErrorStartClass, Utf8ToWide(message.c_str()));
        else
            ShowBlockingError(who, kErrorQueryClassInfo, ResourceText(kTextQueryFailed));
        return;
    }
    CRoomModel* room = RoomModel();
    if (!room) {
        GLog::ErrorLogFmt("%s: no room model, answer ignored", who);
        return;
    }
    // With two successful answers, the first normally stops here with one part still missing and
    // the second passes. Going on early would build the users and join from partial data.
    if (!room->IsClassInfoComplete()) {
        // The other of the two answers completes it.
        GLog::InfoLogFmt("%s: class information not complete yet, flags=0x%x", who, room->GetClassInfoFlags());
        return;
    }
    // Read only after the completeness check, since an earlier value could be one the server has
    // not yet supplied.
    const int status = room->GetClassRoomStatus();
    if (status == kClassOver) {
        ShowBlockingError(who, kErrorQueryClassInfo, ResourceText(kTextClassOver));
        return;
    }
    // The finished state has already returned above, so this catches values outside the known
    // three: 0 and 1 pass, while 3 or -1 is logged and reported as a failed query.
    if (status != kClassNotStarted && status != kClassRunning) {
        GLog::ErrorLogFmt("%s: unexpected class room status, status=%d", who, status);
        ShowBlockingError(who, kErrorQueryClassInfo, ResourceText(kTextQueryFailed));
        return;
    }
    // Rebuilding comes before the lookup of the user's own entry, so that the video index below is
    // set on the current entry and not on one about to be replaced.
    room->RebuildUsers();
    CRoomLogic* logic = RoomLogic();
    if (!logic) {
        GLog::ErrorLogFmt("%s: no room logic, class not entered", who);
        return;
    }
    if (StudentPtr self = room->GetSelfStudent()) {
        // -1 marks an entry with no video index yet. For example, -1 is replaced by the index the
        // room logic gives for this uid, while an existing 2 is kept.
        if (self->GetVideoIndex() == -1)
            self->SetVideoIndex(logic->GetVideoIndex(self->GetUid()));
    }
    GLog::InfoLogFmt("%s: class information complete, joining the signalling channel, status=%d", who, status);
    // Joining is the last step, so the users and the own video index are in place before
    // signalling begins.
    logic->JoinSignalRoom();
}

void CLoginLogic::_OnStartClassAnswer(bool ok, const std::string& message)
{
    VANE_CHECK_UI_THREAD("CLoginLogic::_OnStartClassAnswer");
    if (ok) {
        GLog::InfoLog("CLoginLogic::_OnStartClassAnswer: class start accepted");
        // Success is passed on to the room logic, which completes the start; without it the
        // accepted start is only logged and the user sees no notice.
        if (CRoomLogic* logic = RoomLogic())
            logic->OnStartClassEnd(true);
        else
            GLog::ErrorLog("CLoginLogic::_OnStartClassAnswer: no room logic, class start not completed");
        return;
    }
    // A refused start leaves the user in the room, hence the posted notice and not the blocking
    // error used while entering.
    PostErrorNotice("CLoginLogic::_OnStartClassAnswer", kErrorStartClass, MessageOr(message, kTextStartFailed));
}

void CLoginLogic::_OnFinishClassAnswer(bool ok, const std::string& message)
{
    VANE_CHECK_UI_THREAD("CLoginLogic::_OnFinishClassAnswer");
    if (ok) {
        GLog::InfoLog("CLoginLogic::_OnFinishClassAnswer: class finish accepted");
        // Mirrors the start: the finish takes effect in the room only after the server accepted
        // it, so a refusal leaves the room logic untouched.
        if (CRoomLogic* logic = RoomLogic())
            logic->OnFinishClassEnd(true);
        else
            GLog::ErrorLog("CLoginLogic::_OnFinishClassAnswer: no room logic, class finish not completed");
        return;
    }
    PostErrorNotice("CLoginLogic::_OnFinishClassAnswer", kErrorStartClass, MessageOr(message, kTextFinishFailed));
}
