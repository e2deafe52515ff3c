/*
 * Builds, publishes and tears down the single controller that owns the classroom's objects, and
 * answers the room, the class web API and the media library through three adapter classes. The
 * adapters hold no state: apart from resource texts, which come from the window kit, they look the
 * controller up at call time and answer null, zero, false or an empty value when it or the wanted
 * object is not there. `CreateInstance` publishes the pointer and runs `Init`, which builds the
 * objects, registers the adapters and then parses the command line, since the layout and the
 * role's UI logic depend on it. The destructor unregisters the adapters before it deletes
 * anything.
 */
#include "roomvane/control_center.h"

#include <cstdlib>
#include <cwchar>

#include <cjson/cJSON.h>
#include "roomvane/helper_replies.h"
#include "roomvane/login_logic.h"
#include "classroom/model/classroom_host.h"
#include "classroom/model/data_center.h"
#include "classroom/model/layout_info.h"
#include "classroom/model/room_context.h"
#include "classroom/model/room_model.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_logic.h"
#include "classroom/signalling/signalling.h"
#include "roomvane/ui_logic.h"
#include "roomvane/web_request.h"
#include "common/net/downloader.h"
#include "common/net/uploader.h"
#include "common/string_utils.h"
#include "media/heart_beat_handler.h"
#include "media/helper_process_wrap.h"
#include "media/media_host.h"
#include "media/process_message_mgr.h"
#include "media/process_msg_helper.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "plugins/plugin_manager.h"
#include "shell/launch_line.h"

namespace {

// Null before `CreateInstance` and after `DeleteInstance`. It is already set while `Init` is still
// building the members, so a getter can give null even when this pointer does not.
SControlCenter* g_instance = nullptr;

// What the room, the signalling and the login logic reach of each other: the
// controller's objects while it lives.
class CRoomvaneRoomContext : public IRoomContext {
public:
    // Null covers two cases the caller cannot tell apart: no controller, or a controller whose
    // `Init` has not built the room model yet. The object stays the controller's, so the caller
    // must not delete it or keep it past the controller.
    CRoomModel* GetRoomModel() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetRoomModel() : nullptr;
    }
    CRoomLogic* GetRoomLogic() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetRoomLogic() : nullptr;
    }
    CRoomUILogic* GetRoomUILogic() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetRoomUILogic() : nullptr;
    }
    CRtmHandleMessageMgr* GetRtmHandleMessageMgr() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetRtmHandleMessageMgr() : nullptr;
    }
    // Without a login logic the answer is 0, which is also the student's identity, so 0 alone does
    // not prove that a student is logged in.
    int GetIdentity() override
    {
        CLoginLogic* login = _Login();
        return login ? login->GetIdentity() : 0;
    }
    std::wstring GetCourseId() override
    {
        CLoginLogic* login = _Login();
        return login ? login->GetCourseId() : std::wstring();
    }
    // The data centre gives a raw pointer, and a `std::wstring` must not be built from null, so
    // null becomes an empty string here. The caller gets its own copy.
    std::wstring GetFileVersion() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        CDataCenter* data = center ? center->GetDataCenter() : nullptr;
        const wchar_t* version = data ? data->GetFileVersion() : nullptr;
        return version ? std::wstring(version) : std::wstring();
    }
    // The shared pointer keeps the manager alive for the caller even if the room logic drops its
    // own reference in the meantime.
    std::shared_ptr<CRtmHandlerMgr> GetRtmHandlerMgr() override
    {
        CRoomLogic* logic = GetRoomLogic();
        return logic ? logic->GetRtmHandlerMgr() : nullptr;
    }
    // Runs `OnCommand` at once on the caller's thread; nothing is posted here. Without a room UI
    // logic the command is dropped without a log line.
    void RaiseRoomCommand(unsigned id, INT_PTR param) override
    {
        if (CRoomUILogic* commands = GetRoomUILogic())
            commands->OnCommand(id, param);
    }
    void StartStudentShare(int uid) override
    {
        if (CRoomUILogic* commands = GetRoomUILogic())
            commands->StartStudentShare(uid);
    }
    void StopStudentShare(int uid) override
    {
        if (CRoomUILogic* commands = GetRoomUILogic())
            commands->StopStudentShare(uid);
    }
    void OnStudentShareFailed(int uid) override
    {
        if (CRoomUILogic* commands = GetRoomUILogic())
            commands->OnStudentShareFailed(uid);
    }
    std::shared_ptr<CMainProcessMsgMgrHelper> GetCamera2HelperMsgMgr() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetCamera2HelperMsgMgr() : nullptr;
    }
    std::shared_ptr<CMainProcessMsgMgrHelper> GetRecordingHelperMsgMgr() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetRecordingHelperMsgMgr() : nullptr;
    }
    LiveLayoutInfo* GetLayoutMetrics() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetLayoutMetrics() : nullptr;
    }
    std::shared_ptr<CConfigIni> GetDeviceConfig() override
    {
        CLoginLogic* login = _Login();
        return login ? login->GetDeviceConfig() : nullptr;
    }
    // True says only that the login logic was there and was called; how the start went is not part
    // of this result. `FinishClass` follows the same rule.
    bool StartClass() override
    {
        CLoginLogic* login = _Login();
        if (!login)
            return false;
        login->StartClass();
        return true;
    }
    bool FinishClass() override
    {
        CLoginLogic* login = _Login();
        if (!login)
            return false;
        login->FinishClass();
        return true;
    }
    void LeaveClassRoom() override
    {
        if (CLoginLogic* login = _Login())
            login->LeaveClassRoom();
    }
    // False means that no request was made and that `callback` was dropped without being called,
    // so the caller has to deal with that case itself. On true the callback has been moved into
    // the web client's call.
    bool QueryClassUserList(NSNET::WebResponseCallback callback) override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        CWebRequest* web = center ? center->GetWebRequest() : nullptr;
        CLoginLogic* login = _Login();
        if (!web || !login)
            return false;
        // Keeps the characters behind `c_str()` alive until `GetClassUserList` returns.
        const std::string token = login->GetToken();
        // `center` needs no check of its own here, because `web` can be non-null only when
        // `center` is.
        web->GetClassUserList(token.c_str(), login->GetTimetableId(), login->GetIdentity(), true,
                              center->GetDataCenter(), std::move(callback));
        return true;
    }
    // Lets the class web API client read the raw answer. Without a client the reason is written to
    // `message` here, so that false result does not come back unexplained.
    bool ReadClassUserList(int state, const std::string& answer, std::string& message) override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        CWebRequest* web = center ? center->GetWebRequest() : nullptr;
        if (!web) {
            message = "no class web API client";
            return false;
        }
        return web->GetLessonStudentInfo(state, std::string(), std::string(), answer, 0, message);
    }

private:
    static CLoginLogic* _Login()
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetLoginLogic() : nullptr;
    }
};

// What the class web API asks of the program: its objects and the login
// logic's answer handlers.
class CRoomvaneClassroomHost : public IClassroomHost {
public:
    int GetIdentity() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        CLoginLogic* login = center ? center->GetLoginLogic() : nullptr;
        return login ? login->GetIdentity() : 0;
    }
    NSNET::IUploader* GetUploader() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetUploader() : nullptr;
    }
    CRoomModel* GetRoomModel() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetRoomModel() : nullptr;
    }
    CWebResponseRunner* GetWebResponseRunner() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetWebResponseRunner() : nullptr;
    }
    // Passed on directly, on whichever thread the class web API calls from. An answer that comes
    // when there is no login logic is dropped; the start and finish answers below work the same
    // way.
    void OnQueryClassInfoAnswer(bool ok, const std::string& message) override
    {
        if (CLoginLogic* login = _Login())
            login->_OnQueryClassInfoAnswer(ok, message);
    }
    void OnStartClassAnswer(bool ok, const std::string& message) override
    {
        if (CLoginLogic* login = _Login())
            login->_OnStartClassAnswer(ok, message);
    }
    void OnFinishClassAnswer(bool ok, const std::string& message) override
    {
        if (CLoginLogic* login = _Login())
            login->_OnFinishClassAnswer(ok, message);
    }

private:
    static CLoginLogic* _Login()
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetLoginLogic() : nullptr;
    }
};

// What the media library asks of the program.
class CRoomvaneMediaHost : public IMediaHost {
public:
    std::shared_ptr<CRtcHandlerMgr> GetRtcHandlerMgr() override
    {
        CRoomLogic* logic = _RoomLogic();
        return logic ? logic->GetRtcHandlerMgr() : nullptr;
    }
    std::shared_ptr<CRtmHandlerMgr> GetRtmHandlerMgr() override
    {
        CRoomLogic* logic = _RoomLogic();
        return logic ? logic->GetRtmHandlerMgr() : nullptr;
    }
    // Both outputs are zeroed before any lookup, so the caller gets defined values on every path.
    // Without a data centre it sees 0 by 0.
    void GetShareScreenMaxSize(int& width, int& height) override
    {
        width = height = 0;
        SControlCenter* center = SControlCenter::GetInstance();
        if (CDataCenter* data = center ? center->GetDataCenter() : nullptr) {
            width = data->GetShareScreenWidth();
            height = data->GetShareScreenHeight();
        }
    }
    // The result has to be checked, not the number: `uid` is 0 when there is no room model, and
    // the return value is what marks that 0 as no answer.
    bool GetEnvelopeUid(uint32_t& uid) override
    {
        uid = 0;
        SControlCenter* center = SControlCenter::GetInstance();
        CRoomModel* room = center ? center->GetRoomModel() : nullptr;
        if (!room)
            return false;
        // The cast keeps the low 32 bits, so a model uid of -1 would come out as 4294967295.
        uid = static_cast<uint32_t>(room->GetUid());
        return true;
    }
    std::wstring GetResourceText(const std::wstring& name) override
    {
        SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
        if (!app)
            return std::wstring();
        // The kit's string is a local object, so its characters are copied into a `std::wstring`
        // before it goes out of scope.
        SOUI::SStringW text = app->GetResProviderMgr().GetString(SOUI::SStringW(name.c_str()));
        return std::wstring(text.c_str());
    }
    // The signalling's "TavixHeartBeat" message, on a heart-beat thread of the
    // RTM manager; the room logic stops those threads before the signalling
    // goes.
    std::string GetRtmHeartBeatText() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        CRtmHandleMessageMgr* signalling = center ? center->GetRtmHandleMessageMgr() : nullptr;
        return signalling ? signalling->SendHeartBeat() : std::string();
    }

private:
    static CRoomLogic* _RoomLogic()
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetRoomLogic() : nullptr;
    }
};

// "timetable_id" and "class_size": a non-empty string is read by the
// run-time library's decimal rule, anything else by its number.
int JsonInt(const cJSON* root, const char* key)
{
    // A missing key gives null and so 0, the same result as a key whose value is 0. cJSON compares
    // the key without regard to letter case in this call.
    const cJSON* item = cJSON_GetObjectItem(root, key);
    if (!item)
        return 0;
    // This lets the live info carry its numbers either way: "class_size": 2 and "class_size": "2"
    // both give 2.
    if (cJSON_IsString(item) && item->valuestring && item->valuestring[0])
        return LeadingDecimalInt(item->valuestring);
    // cJSON cuts the fraction off when it fills `valueint`, so 2.9 gives 2. A JSON null also ends
    // up here and gives 0.
    return item->valueint;
}

}  // namespace

// Only the command line of the call that builds the controller counts; with a controller already
// there, `commandLine` is ignored. `Init`'s result is not passed on, so the returned controller
// may have no UI logic, which `GetUILogic` shows by giving null.
SControlCenter* SControlCenter::CreateInstance(const std::wstring& commandLine)
{
    if (g_instance)
        return g_instance;
    g_instance = new SControlCenter();
    // Runs after the pointer is stored, because the hosts registered inside answer through
    // `GetInstance`; with a null pointer they would give only their fallback values.
    g_instance->Init(commandLine);
    return g_instance;
}

SControlCenter* SControlCenter::GetInstance() { return g_instance; }

// Does nothing when there is no controller, so a repeated call is harmless. Pointers taken from
// the getters are invalid afterwards.
void SControlCenter::DeleteInstance()
{
    if (!g_instance)
        return;
    SControlCenter* center = g_instance;
    delete center;
    // Cleared after the delete, so code running inside the destructor can still find the
    // controller. Members already deleted read as null there, since each pointer is cleared right
    // after its object.
    g_instance = nullptr;
}

// Leaves the object pointers null. The building is left to `Init`, which runs once the controller
// is published.
SControlCenter::SControlCenter() = default;

// Each object is built only while its member is null, so a second call keeps what exists and leaks
// nothing. Loading the plug-in info, parsing the command line and the login logic's own `Init`
// have no such guard and run again. The result is true on every path, even when no UI logic could
// be made.
bool SControlCenter::Init(const std::wstring& commandLine)
{
    if (!m_dataCenter)
        m_dataCenter = new CDataCenter();
    if (!m_downloader)
        m_downloader = new CLogicDownloader();
    if (!m_uploader)
        m_uploader = new CLogicUploader();
    if (!m_webRequest)
        m_webRequest = new CWebRequest();
    if (!m_webResponseRunner)
        m_webResponseRunner = new CWebResponseRunner();
    if (!m_loginLogic)
        m_loginLogic = new CLoginLogic();
    if (!m_pluginManager)
        m_pluginManager = new CPluginManagerEx();
    if (!m_roomModel)
        m_roomModel = new CRoomModel();
    if (!m_roomLogic)
        m_roomLogic = new CRoomLogic();
    if (!m_roomUILogic)
        m_roomUILogic = new CRoomUILogic();
    if (!m_rtmHandleMessageMgr)
        m_rtmHandleMessageMgr = new CRtmHandleMessageMgr();

    if (!m_camera2Channel)
        m_camera2Channel = std::make_shared<CProcessMessageMgr>();
    if (!m_camera2Replies)
        m_camera2Replies = std::make_shared<CMainCamera2ProcessMsgRespHandler>();
    // The wrapper takes the reply handler and the channel in its constructor, so both have to be
    // built before it.
    if (!m_camera2Helper)
        m_camera2Helper = std::make_shared<CMainProcessMsgMgrHelper>(m_camera2Replies, m_camera2Channel);
    if (!m_camera2HeartBeat)
        m_camera2HeartBeat = std::make_shared<CHeartBeatHandler>(0);

    if (!m_recordingChannel)
        m_recordingChannel = std::make_shared<CProcessMessageMgr>();
    if (!m_recordingReplies)
        m_recordingReplies = std::make_shared<CMainRecordingProcessMsgRespHandler>();
    // Same build order as for the camera set, but with its own channel and reply handler, so the
    // two helpers' links stay separate.
    if (!m_recordingHelper)
        m_recordingHelper = std::make_shared<CMainProcessMsgMgrHelper>(m_recordingReplies, m_recordingChannel);
    if (!m_recordingHeartBeat)
        m_recordingHeartBeat = std::make_shared<CHeartBeatHandler>(1);

    // The class web API, the media library and the classroom's floors reach
    // the program through these while it lives.
    if (!m_classroomHost) {
        // The member and the registration share this one object. The destructor uses the member to
        // tell whether there is something to unregister.
        m_classroomHost = std::make_shared<CRoomvaneClassroomHost>();
        SetClassroomHost(m_classroomHost);
    }
    if (!m_mediaHost) {
        m_mediaHost = std::make_shared<CRoomvaneMediaHost>();
        SetMediaHost(m_mediaHost);
    }
    // The room, the signalling and the login logic reach each other through
    // this one.
    if (!m_roomContext) {
        m_roomContext = std::make_shared<CRoomvaneRoomContext>();
        SetRoomContext(m_roomContext);
    }

    m_pluginManager->LoadLocalInfo();

    if (_ParseCmdLine(commandLine)) {
        // Built once the class's size is known: the small-class layout has
        // no student row.
        if (!m_layoutMetrics)
            m_layoutMetrics = new LiveLayoutInfo(g_bLcLayout);
        // Has to follow `_ParseCmdLine`: by now the login logic holds the identity, the token and
        // the timetable id.
        m_loginLogic->Init();
        if (!m_uiLogic) {
            const int identity = m_loginLogic->GetIdentity();
            // The role is fixed here by the command line's identity. For an unknown one, say 2,
            // the pointer stays null, an error is logged and `Init` carries on.
            m_uiLogic = CreateUILogicForIdentity(identity);
            if (!m_uiLogic)
                GLog::ErrorLogFmt("SControlCenter::Init: identity %d is neither a student (0) nor the teacher (1); "
                                  "no classroom can start",
                                  identity);
        }
    }
    return true;
}

// Copies the launch line into the login logic and the data centre, then takes the token, class
// size and timetable id from the live info's JSON. Both objects must exist already, as they are
// used without a check. Unreadable JSON is not treated as an error: the token is then empty, both
// numbers are 0 and the result is still true.
bool SControlCenter::_ParseCmdLine(const std::wstring& commandLine)
{
    GLog::InfoLog("SControlCenter::_ParseCmdLine");
    const SLaunchLine line = SLaunchLine::Parse(commandLine);

    m_loginLogic->SetIdentity(line.identity);
    m_dataCenter->SetUserKey(line.userKey.c_str());
    m_dataCenter->SetLoginToken(line.loginToken.c_str());
    m_dataCenter->SetFileVersion(line.fileVersion.c_str());
    m_dataCenter->SetRegMacAddr(line.regMacAddr.c_str());
    m_dataCenter->SetOsBit(line.osBit.c_str());
    m_dataCenter->SetOsName(line.osName.c_str());
    m_dataCenter->SetLogFilePrefix(line.logFilePrefix.c_str());
    m_dataCenter->SetLsStartTime(line.lsStartTime.c_str());
    m_dataCenter->SetLiveInfo(line.liveInfo);

    // cJSON reads UTF-8 bytes while the live info is wide text, hence the conversion.
    const std::string liveInfo = WideToUtf8(m_dataCenter->GetLiveInfo().c_str());
    cJSON* root = cJSON_Parse(liveInfo.c_str());
    std::string token;
    int timetableId = 0;
    int classSize = 0;
    if (root) {
        // `cJSON_IsString` is false for null, so a missing "token" needs no check of its own. The
        // text is copied because `cJSON_Delete` below frees the tree that `item` points into.
        const cJSON* item = cJSON_GetObjectItem(root, "token");
        if (cJSON_IsString(item) && item->valuestring)
            token = item->valuestring;
        classSize = JsonInt(root, "class_size");
        timetableId = JsonInt(root, "timetable_id");
        cJSON_Delete(root);
    }
    // Only exactly 2 selects the small-class layout; 1, 3 or a missing value, read as 0, give
    // false. `Init` builds the layout metrics from this flag as soon as this method returns.
    g_bLcLayout = classSize == 2;
    m_loginLogic->SetToken(token);
    m_loginLogic->SetTimetableId(timetableId);
    return true;
}

// Ends activity but deletes nothing, so the getters keep giving the same objects until
// `DeleteInstance`. Waiting transfers are cancelled first, then the plug-ins are closed and the
// login logic leaves. The destructor does not call this method.
void SControlCenter::Exit()
{
    if (m_downloader)
        m_downloader->CancelWaiting();
    if (m_uploader)
        m_uploader->CancelWaiting();
    if (m_pluginManager)
        m_pluginManager->CloseAllPlugins();
    if (m_loginLogic)
        m_loginLogic->Leave();
    GLog::InfoLog("SControlCenter::Exit");
}

SControlCenter::~SControlCenter()
{
    // The hosts go first, so no other thread reaches objects being deleted
    // through them.
    if (m_roomContext) {
        // Both steps are needed: null takes the context out of its registration, and the reset
        // drops the controller's own reference. Someone still holding a shared pointer keeps the
        // adapter itself alive.
        SetRoomContext(nullptr);
        m_roomContext.reset();
    }
    if (m_classroomHost) {
        SetClassroomHost(nullptr);
        m_classroomHost.reset();
    }
    if (m_mediaHost) {
        SetMediaHost(nullptr);
        m_mediaHost.reset();
    }

    // The signalling threads end before anything they read goes.
    if (m_rtmHandleMessageMgr)
        m_rtmHandleMessageMgr->Uninitialize();

    // The login logic goes first, while the data centre, the web client and the room objects it
    // can reach through the controller still exist.
    delete m_loginLogic;
    m_loginLogic = nullptr;
    delete m_downloader;
    m_downloader = nullptr;
    delete m_uploader;
    m_uploader = nullptr;
    delete m_webRequest;
    m_webRequest = nullptr;
    delete m_webResponseRunner;
    m_webResponseRunner = nullptr;
    delete m_dataCenter;
    m_dataCenter = nullptr;
    delete m_uiLogic;
    m_uiLogic = nullptr;
    delete m_pluginManager;
    m_pluginManager = nullptr;
    delete m_layoutMetrics;
    m_layoutMetrics = nullptr;
    delete m_roomModel;
    m_roomModel = nullptr;
    delete m_roomLogic;
    m_roomLogic = nullptr;
    delete m_roomUILogic;
    m_roomUILogic = nullptr;
    delete m_rtmHandleMessageMgr;
    m_rtmHandleMessageMgr = nullptr;

    // A reset drops only the controller's reference; the getters hand out shared pointers, so an
    // object lives until its last holder lets go. The two helper process wrappers are released
    // with the remaining members after this body.
    m_camera2Channel.reset();
    m_camera2Helper.reset();
    m_camera2Replies.reset();
    m_camera2HeartBeat.reset();
    m_recordingChannel.reset();
    m_recordingHelper.reset();
    m_recordingReplies.reset();
    m_recordingHeartBeat.reset();
}
