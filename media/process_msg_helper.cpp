/*
 * Turns calls into JSON command texts for one media helper and turns its JSON replies back into
 * calls. On the way out, a sender fills a parameter object, SendCommand wraps and prints it, and
 * SendProcessMessage posts the text to the channel. On the way in, OnProcessMessage parses a text,
 * finds its route by command name and runs one _Handle method, which unpacks the parameters and
 * calls the handler. Handler and channel are held weakly and locked for each use, so either may be
 * gone at any time and the call is then skipped.
 */
#include "media/process_msg_helper.h"

#include <cjson/cJSON.h>

#include <cstring>

#include "common/guarded.h"
#include "common/string_utils.h"
#include "media/media_host.h"
#include "media/process_link_protocol.h"
#include "platform/glog/glog.h"

using namespace ProcessLink;

// ---- AProcessMsgMgrHelper ----

cJSON* AProcessMsgMgrHelper::_CreateEnvelope()
{
    cJSON* root = cJSON_CreateObject();
    if (!root)
        return nullptr;
    uint32_t uid = 0;
    // Without a host, or when it reports no identity, the field is left out rather than sent as 0.
    // A 32-bit uid is exact as a double, up to 4294967295.
    std::shared_ptr<IMediaHost> host = GetMediaHost();
    if (host && host->GetEnvelopeUid(uid))
        cJSON_AddNumberToObject(root, kUid, static_cast<double>(uid));
    return root;
}

// The caller owns the result, which is null when the envelope could not be made. A null name is
// sent as an empty string.
cJSON* AProcessMsgMgrHelper::_AddCmdType(const char* cmdType)
{
    cJSON* root = _CreateEnvelope();
    if (root)
        cJSON_AddStringToObject(root, kCmdType, cmdType ? cmdType : "");
    return root;
}

// Owns params from the call on, whatever the outcome, so callers must not touch it afterwards. For
// example, SendShareScreenMaxEncodingSize(1280, 720) gives an envelope whose cmdParam is
// {"width":1280,"height":720}. An empty result means failure, since even an empty object prints as
// {}.
std::string AProcessMsgMgrHelper::BuildCommandText(const char* cmdType, cJSON* params)
{
    cJSON* root = _AddCmdType(cmdType);
    if (!params)
        params = cJSON_CreateObject();
    // Either of the two may be the one that is missing; cJSON_Delete accepts null, so both can be
    // released without checking which.
    if (!root || !params) {
        cJSON_Delete(root);
        cJSON_Delete(params);
        GLog::ErrorLog("AProcessMsgMgrHelper::SendCommand: out of memory");
        return std::string();
    }
    // Once attached, params is part of root and goes with it in the single delete below. Deleting
    // it separately would free it twice.
    cJSON_AddItemToObject(root, kCmdParam, params);
    char* printed = cJSON_PrintUnformatted(root);
    cJSON_Delete(root);
    if (!printed)
        return std::string();
    // The printed buffer comes from cJSON's allocator, so it is copied here and returned through
    // cJSON_free.
    std::string text(printed);
    cJSON_free(printed);
    return text;
}

void AProcessMsgMgrHelper::SendCommand(const char* cmdType, cJSON* params)
{
    std::string text = BuildCommandText(cmdType, params);
    if (!text.empty())
        SendProcessMessage(text.c_str());
}

// Sends root as it stands: no UID, command name or cmdParam is added, unlike SendCommand.
void AProcessMsgMgrHelper::_SendJson(cJSON* root)
{
    if (!root)
        return;
    char* printed = cJSON_PrintUnformatted(root);
    cJSON_Delete(root);
    if (!printed)
        return;
    // The buffer is freed right after this call, so an implementation of SendProcessMessage must
    // copy the text if it needs it later.
    SendProcessMessage(printed);
    cJSON_free(printed);
}

// ---- CMainProcessMsgMgrHelper: senders ----

CMainProcessMsgMgrHelper::CMainProcessMsgMgrHelper(std::weak_ptr<IMainProcessMessageHandler> handler,
                                                   std::weak_ptr<CProcessMessageMgr> channel)
    : m_handler(std::move(handler)), m_channel(std::move(channel))
{
}

void CMainProcessMsgMgrHelper::SendProcessMessage(const char* text)
{
    // Building the std::string that PostText takes from a null pointer would be undefined
    // behaviour.
    if (!text)
        return;
    // The locked reference keeps the channel alive until the text is queued, even if its owner
    // lets go meanwhile.
    if (std::shared_ptr<CProcessMessageMgr> channel = m_channel.lock())
        channel->PostText(text);
}

void CMainProcessMsgMgrHelper::SendShareScreenMaxEncodingSize(int width, int height)
{
    cJSON* params = cJSON_CreateObject();
    cJSON_AddNumberToObject(params, "width", width);
    cJSON_AddNumberToObject(params, "height", height);
    SendCommand(kShareScreenMaxEncodingSize, params);
}

void CMainProcessMsgMgrHelper::SendShareScreen(bool action, int shareType, HWND window, int left, int top, int right,
                                               int bottom)
{
    GLog::InfoLog("TeatVideoLoading  SendShareScreen() -------------------------------------------------");
    // The handler hears of the request before the command is queued, so it can prepare before a
    // reply to it arrives on the reader thread.
    if (std::shared_ptr<IMainProcessMessageHandler> handler = _Handler())
        handler->OnShareScreenRequest(action, shareType, window, left, top, right, bottom);
    cJSON* params = cJSON_CreateObject();
    cJSON_AddNumberToObject(params, "action", action ? 1 : 0);
    cJSON_AddNumberToObject(params, "shareType", shareType);
    // The window handle travels as text because a JSON number is held as a double, which cannot
    // represent every 64-bit value exactly.
    cJSON_AddStringToObject(params, "shareWnd", WindowToText(window).c_str());
    cJSON_AddNumberToObject(params, "left", left);
    cJSON_AddNumberToObject(params, "top", top);
    cJSON_AddNumberToObject(params, "right", right);
    cJSON_AddNumberToObject(params, "bottom", bottom);
    SendCommand(kShareScreen, params);
}

void CMainProcessMsgMgrHelper::SendOpenCamera(bool action, HWND view)
{
    GLog::InfoLog("TeatVideoLoading  SendOpenCamera() -------------------------------------------------");
    // Same order as in SendShareScreen: notice first, then the command, so no reply can overtake
    // the notice.
    if (std::shared_ptr<IMainProcessMessageHandler> handler = _Handler())
        handler->OnOpenCameraRequest(action, view);
    cJSON* params = cJSON_CreateObject();
    cJSON_AddNumberToObject(params, "action", action ? 1 : 0);
    cJSON_AddStringToObject(params, "viewptr", WindowToText(view).c_str());
    SendCommand(kOpenCamera, params);
}

void CMainProcessMsgMgrHelper::SendJoinRtc() { SendCommand(kJoinRtc, nullptr); }

void CMainProcessMsgMgrHelper::SendSetCamera(const std::wstring& deviceId)
{
    cJSON* params = cJSON_CreateObject();
    // JSON text is UTF-8, while Windows device ids are wide strings.
    cJSON_AddStringToObject(params, "id", WStringToUtf8(deviceId).c_str());
    SendCommand(kSetCamera, params);
}

// The engine kind is taken from the key; login.rtcType is not read.
void CMainProcessMsgMgrHelper::SendRtcLoginInfo(const RtcHandlerKey& key, const RtcLoginInfo& login)
{
    SendRtcLoginInfo(key.kind, key.appId, login.channelName, login.uid, login.token);
}

void CMainProcessMsgMgrHelper::SendRtcLoginInfo(int rtcType, const std::wstring& appId, const std::string& channel,
                                                uint32_t uid, const std::string& token)
{
    cJSON* params = cJSON_CreateObject();
    cJSON_AddNumberToObject(params, "rtctype", rtcType);
    cJSON_AddStringToObject(params, "appid", WStringToUtf8(appId).c_str());
    cJSON_AddStringToObject(params, "channel", channel.c_str());
    // This uid is the one given for the channel login, separate from the UID the envelope may
    // carry.
    cJSON_AddNumberToObject(params, "camUid", static_cast<double>(uid));
    cJSON_AddStringToObject(params, "camToken", token.c_str());
    SendCommand(kRtcLoginInfo, params);
}

void CMainProcessMsgMgrHelper::SendHeartBeat() { SendCommand(kHeartBeat, nullptr); }

void CMainProcessMsgMgrHelper::SendLeaveRtc() { SendCommand(kLeaveRtc, nullptr); }

void CMainProcessMsgMgrHelper::SendCloseWnd() { SendCommand(kCloseWnd, nullptr); }

// ---- CMainProcessMsgMgrHelper: dispatcher ----

namespace {

// Links one reply name to the member that handles it. A new reply needs such a member and a row in
// kRoutes. The handler only borrows root and must not keep pointers into it, as the dispatcher
// deletes the tree afterwards.
struct ReplyRoute {
    const char* cmdType;
    bool (CMainProcessMsgMgrHelper::*handle)(const cJSON* root);
};

// Only a short, printable form of an unknown name reaches the log.
std::string LoggableName(const char* name)
{
    // Cuts at 48 characters and replaces each byte outside printable ASCII, so a line break cannot
    // split the log entry: "ab\ncd" becomes "ab?cd". A two-byte UTF-8 character becomes two
    // question marks.
    std::string shown;
    for (const char* c = name; *c && shown.size() < 48; ++c)
        shown += (*c >= 0x20 && *c < 0x7F) ? *c : '?';
    return shown;
}

// Returns a borrowed pointer into root, or null when cmdParam is missing or is not an object, such
// as an array or a string.
const cJSON* Params(const cJSON* root)
{
    const cJSON* params = cJSON_GetObjectItem(root, kCmdParam);
    return cJSON_IsObject(params) ? params : nullptr;
}

}  // namespace

// False means the text did not parse or its name has no route. True means the route ran, not that
// the handler was reached: the _Handle methods also return true when the parameters are missing or
// the handler has gone.
bool CMainProcessMsgMgrHelper::OnProcessMessage(std::string text)
{
    // The table sits inside this member function because the methods it points to are private.
    static const ReplyRoute kRoutes[] = {
        {kRtcJoined, &CMainProcessMsgMgrHelper::_HandleRtcJoined},
        {kRtcJoinFailed, &CMainProcessMsgMgrHelper::_HandleRtcJoinFailed},
        {kRtcLeft, &CMainProcessMsgMgrHelper::_HandleRtcLeft},
        {kFirstLocalVideoFrame, &CMainProcessMsgMgrHelper::_HandleFirstLocalVideoFrame},
        {kVideoDeviceStateChanged, &CMainProcessMsgMgrHelper::_HandleVideoDeviceStateChanged},
        {kLocalVideoStateChanged, &CMainProcessMsgMgrHelper::_HandleLocalVideoStateChanged},
        {kShareScreenResult, &CMainProcessMsgMgrHelper::_HandleShareScreenResult},
        {kShowHighmeterResult, &CMainProcessMsgMgrHelper::_HandleShowHighmeterResult},
    };
    // The text itself is never logged.
    cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
    if (!root)
        return false;
    bool handled = false;
    const cJSON* type = cJSON_GetObjectItem(root, kCmdType);
    // A missing or non-string name becomes empty, so strcmp never sees null and the reply is
    // logged as unknown.
    const char* name = (cJSON_IsString(type) && type->valuestring) ? type->valuestring : "";
    bool known = false;
    for (const ReplyRoute& route : kRoutes) {
        if (std::strcmp(name, route.cmdType) == 0) {
            known = true;
            handled = (this->*route.handle)(root);
            break;
        }
    }
    if (!known)
        GLog::InfoLogFmt("CMainProcessMsgMgrHelper::OnProcessMessage: unknown reply dropped, cmdType=%s",
                         LoggableName(name).c_str());
    // Both the known and the unknown path come through here, so the tree is freed once.
    cJSON_Delete(root);
    return handled;
}

// Only logs, as the handler interface has no call for this event. The channel's IsPeerClosed tells
// others that the helper's end is closed.
void CMainProcessMsgMgrHelper::OnProcessChannelClosed()
{
    GLog::ErrorLog("CMainProcessMsgMgrHelper::OnProcessChannelClosed: the helper process has gone");
}

// This reply and the two after it carry nothing that is read, so the handler is called even if
// cmdParam is missing.
bool CMainProcessMsgMgrHelper::_HandleRtcJoined(const cJSON*)
{
    GLog::InfoLog("CMainProcessMsgMgrHelper::_HandleRtcJoined() ...........");
    if (auto handler = _Handler())
        handler->OnRtcJoined();
    return true;
}

bool CMainProcessMsgMgrHelper::_HandleRtcJoinFailed(const cJSON*)
{
    GLog::InfoLog("CMainProcessMsgMgrHelper::_HandleRtcJoinFailed() ...........");
    if (auto handler = _Handler())
        handler->OnRtcJoinFailed();
    return true;
}

bool CMainProcessMsgMgrHelper::_HandleRtcLeft(const cJSON*)
{
    GLog::InfoLog("CMainProcessMsgMgrHelper::_HandleRtcLeft() ...........");
    if (auto handler = _Handler())
        handler->OnRtcLeft();
    return true;
}

bool CMainProcessMsgMgrHelper::_HandleFirstLocalVideoFrame(const cJSON* root)
{
    GLog::InfoLog("TeatVideoLoading _HandleFirstLocalVideoFrame() ---------------------------------------");
    GLog::InfoLog("CMainProcessMsgMgrHelper::_HandleFirstLocalVideoFrame() ...........................");
    const cJSON* params = Params(root);
    // Without parameters the handler is not called at all, rather than being given made-up zeros.
    // The reply still counts as handled; the methods below follow the same rule.
    if (!params)
        return true;
    uint32_t uid = ReadUint(params, "rtcuid");
    int width = ReadInt(params, "width");
    int height = ReadInt(params, "height");
    int elapsed = ReadInt(params, "elapsed");
    if (auto handler = _Handler())
        handler->OnFirstLocalVideoFrame(uid, width, height, elapsed);
    return true;
}

bool CMainProcessMsgMgrHelper::_HandleVideoDeviceStateChanged(const cJSON* root)
{
    GLog::InfoLog("CMainProcessMsgMgrHelper::_HandleVideoDeviceStateChanged() ...........");
    const cJSON* params = Params(root);
    if (!params)
        return true;
    RtcVideoDeviceStateChanged record;
    // The id is copied into the record's own string, so the record stays valid after the JSON tree
    // is deleted.
    record.deviceId = ReadText(params, "deviceId");
    record.deviceType = ReadInt(params, "deviceType");
    record.deviceState = ReadInt(params, "deviceState");
    if (auto handler = _Handler())
        handler->OnVideoDeviceStateChanged(record);
    return true;
}

bool CMainProcessMsgMgrHelper::_HandleLocalVideoStateChanged(const cJSON* root)
{
    GLog::InfoLog("CMainProcessMsgMgrHelper::_HandleLocalVideoStateChanged() ...........");
    const cJSON* params = Params(root);
    if (!params)
        return true;
    // Both codes are passed on unchanged; no meaning is given to them here.
    int state = ReadInt(params, "streamState");
    int error = ReadInt(params, "streamError");
    if (auto handler = _Handler())
        handler->OnLocalVideoStateChanged(state, error);
    return true;
}

bool CMainProcessMsgMgrHelper::_HandleShareScreenResult(const cJSON* root)
{
    GLog::InfoLog("CMainProcessMsgMgrHelper::_HandleShareScreenResult() ...........");
    const cJSON* params = Params(root);
    if (!params)
        return true;
    // The outcome is read through ReadResult and the code through ReadInt, and the handler gets
    // both, also when the outcome is a failure.
    bool result = ReadResult(params, "result");
    int error = ReadInt(params, "error");
    if (auto handler = _Handler())
        handler->OnShareScreenResult(result, error);
    return true;
}

bool CMainProcessMsgMgrHelper::_HandleShowHighmeterResult(const cJSON* root)
{
    GLog::InfoLog("CMainProcessMsgMgrHelper::_HandleShowHighmeterResult() ...........");
    const cJSON* params = Params(root);
    if (!params)
        return true;
    bool result = ReadResult(params, "result");
    int error = ReadInt(params, "error");
    if (auto handler = _Handler())
        handler->OnShowHighmeterResult(result, error);
    return true;
}
