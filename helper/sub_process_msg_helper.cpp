/*
 * Turns the JSON text of an incoming command into a function object for the UI thread, and builds
 * the JSON parameters of the replies. An incoming text goes from OnProcessMessage to ParseCommand,
 * which picks a branch by name and copies the parameters out of the tree, and then to
 * CUiTaskQueue, where the posted task looks the controller up again before it runs the command. A
 * heart beat leaves this path before ParseCommand. Replies go the other way: a sender fills a
 * parameter object, or passes null, and hands it to SendCommand.
 */
#include "helper/sub_process_msg_helper.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <functional>

#include "common/string_utils.h"
#include "common/ui_task_queue.h"
#include "helper/class_room_ui_logic.h"
#include "helper/control_center.h"
#include "media/process_link_protocol.h"
#include "platform/glog/glog.h"

using namespace ProcessLink;

namespace {

// Must hold its parameters by value, since it runs after the JSON tree is deleted. An empty one
// means there is nothing to post.
typedef std::function<void(CClassRoomUILogic&)> Command;

// The result points into root's tree, so it is valid only until root is deleted. It is null when
// the parameters are missing or are not an object.
const cJSON* Params(const cJSON* root)
{
    const cJSON* params = cJSON_GetObjectItem(root, kCmdParam);
    return cJSON_IsObject(params) ? params : nullptr;
}

// Keeps a name from the pipe to one short log line: at most 48 bytes, with each byte outside
// printable ASCII shown as a question mark. "Ab", a line break and "c" become "Ab?c".
std::string LoggableName(const char* name)
{
    std::string shown;
    for (const char* c = name; *c && shown.size() < 48; ++c)
        shown += (*c >= 0x20 && *c < 0x7F) ? *c : '?';
    return shown;
}

// Reads one command into what the UI thread runs. False for an unknown name;
// an empty command for one whose parameters are missing (it does nothing).
bool ParseCommand(const std::string& name, const cJSON* root, Command& command)
{
    const cJSON* params = Params(root);
    if (name == kCloseWnd) {
        command = [](CClassRoomUILogic& ui) { ui.Close(); };
    } else if (name == kRtcLoginInfo) {
        if (!params)
            return true;
        HelperAppRecord app;
        HelperLoginRecord login;
        // One "rtctype" value fills both records, so they cannot disagree on the engine kind.
        app.rtcType = login.rtcType = ReadInt(params, "rtctype");
        app.appId = Utf8ToWide(ReadText(params, "appid").c_str());
        login.channel = ReadText(params, "channel");
        login.uid = ReadUint(params, "camUid");
        login.token = ReadText(params, "camToken");
        command = [app, login](CClassRoomUILogic& ui) { ui.SetRtcLoginInfo(app, login); };
    } else if (name == kJoinRtc) {
        command = [](CClassRoomUILogic& ui) { ui.JoinRtc(); };
    } else if (name == kLeaveRtc) {
        command = [](CClassRoomUILogic& ui) { ui.LeaveRtc(); };
    } else if (name == kOpenCamera) {
        if (!params)
            return true;
        bool open = ReadAction(params, "action");
        HWND view = ReadWindow(params, "viewptr");
        command = [open, view](CClassRoomUILogic& ui) { ui.RequestOpenCamera(open, view); };
    } else if (name == kShareScreen) {
        if (!params)
            return true;
        bool start = ReadAction(params, "action");
        int type = ReadInt(params, "shareType");
        HWND window = ReadWindow(params, "shareWnd");
        // The corners are not checked here: left 100 with right 100, a rectangle without area,
        // still goes on to ShareScreen.
        int left = ReadInt(params, "left"), top = ReadInt(params, "top");
        int right = ReadInt(params, "right"), bottom = ReadInt(params, "bottom");
        GLog::InfoLogFmt("_HandleShareScreen: (%d, %d, %d, %d), %s sharescreen", left, top, right, bottom,
                         start ? "start" : "stop");
        // The default capture copies just the locals used in the body, so params stays out. Using
        // it there would leave a dangling pointer once the tree is deleted.
        command = [=](CClassRoomUILogic& ui) { ui.ShareScreen(start, type, window, left, top, right, bottom); };
    } else if (name == kSetCamera) {
        if (!params)
            return true;
        std::wstring id = Utf8ToWide(ReadText(params, "id").c_str());
        command = [id](CClassRoomUILogic& ui) { ui.SetCamera(id); };
    } else if (name == kShareScreenMaxEncodingSize) {
        if (!params)
            return true;
        int width = ReadInt(params, "width");
        int height = ReadInt(params, "height");
        command = [width, height](CClassRoomUILogic& ui) { ui.SetMaxEncodingSize(width, height); };
    } else {
        return false;
    }
    return true;
}

}  // namespace

// True means the text was a heart beat or a known command, not that the command has run. False
// means the text did not parse or the name is unknown.
bool CSubProcessMsgMgrHelper::OnProcessMessage(std::string text)
{
    // The text is never logged: "RtcLoginInfo" carries a token.
    cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
    if (!root)
        return false;
    const cJSON* type = cJSON_GetObjectItem(root, kCmdType);
    // Copied out because the name is still logged after the tree is deleted. A missing or
    // non-string type gives an empty name.
    std::string name = (cJSON_IsString(type) && type->valuestring) ? type->valuestring : "";
    SControlCenter* center = SControlCenter::GetInstance();
    if (name == kHeartBeat) {
        // This branch returns early, so it has to delete the tree itself.
        cJSON_Delete(root);
        if (center)
            center->GetUILogic().SetHeartBeat();
        return true;
    }
    Command command;
    bool known = ParseCommand(name, root, command);
    cJSON_Delete(root);
    if (!known) {
        GLog::InfoLogFmt("CSubProcessMsgMgrHelper::OnProcessMessage: unknown command dropped, cmdType=%s",
                         LoggableName(name.c_str()).c_str());
        return false;
    }
    // Calling an empty std::function throws, so it must not reach the queue.
    if (!command)
        return true;  // a command without its parameters does nothing
    // Runs on the UI thread, in arrival order, while the helper is not ending.
    bool posted = CUiTaskQueue::GetInstance().Post(
        "CSubProcessMsgMgrHelper",
        [command] {
            // Looked up when the task runs rather than captured when it is posted, because the
            // controller can start ending or be deleted while the task waits.
            SControlCenter* alive = SControlCenter::GetInstance();
            if (alive && !alive->IsExiting())
                command(alive->GetUILogic());
        },
        [] { return SControlCenter::GetInstance() != nullptr; });
    // The name has matched a known command by now, so it is logged without LoggableName.
    if (!posted)
        GLog::ErrorLogFmt("CSubProcessMsgMgrHelper::OnProcessMessage: command dropped, cmdType=%s", name.c_str());
    return true;
}

void CSubProcessMsgMgrHelper::OnProcessChannelClosed()
{
    // Only logged: ending the helper is left to "CloseWnd" or the heart-beat watchdog.
    GLog::InfoLog("-----Linkvane: the classroom closed the pipe");
}

void CSubProcessMsgMgrHelper::SendProcessMessage(const char* text)
{
    SControlCenter* center = SControlCenter::GetInstance();
    // The local shared_ptr keeps the channel alive through PostText. Null text, or a missing
    // controller or channel, drops the message silently.
    if (center && text)
        if (std::shared_ptr<CProcessMessageMgr> channel = center->GetChannel())
            channel->PostText(text);
}

void CSubProcessMsgMgrHelper::SendRtcJoined()
{
    GLog::InfoLog("CSubProcessMsgMgrHelper::SendRtcJoined() ...........");
    SendCommand(kRtcJoined, nullptr);
}

void CSubProcessMsgMgrHelper::SendRtcJoinFailed()
{
    GLog::InfoLog("CSubProcessMsgMgrHelper::SendRtcJoinFailed() ...........");
    SendCommand(kRtcJoinFailed, nullptr);
}

void CSubProcessMsgMgrHelper::SendFirstLocalVideoFrame(uint32_t rtcUid, int width, int height, int elapsed)
{
    cJSON* params = cJSON_CreateObject();
    // A double holds any 32-bit uid exactly: 3000000007 stays as it is, where a 32-bit int would
    // turn it into -1294967289.
    cJSON_AddNumberToObject(params, "rtcuid", static_cast<double>(rtcUid));
    cJSON_AddNumberToObject(params, "width", width);
    cJSON_AddNumberToObject(params, "height", height);
    cJSON_AddNumberToObject(params, "elapsed", elapsed);
    SendCommand(kFirstLocalVideoFrame, params);
}

void CSubProcessMsgMgrHelper::SendVideoDeviceStateChanged(const std::string& deviceId, int deviceState, int deviceType)
{
    cJSON* params = cJSON_CreateObject();
    // cJSON copies the string, so deviceId need not outlive this call.
    cJSON_AddStringToObject(params, "deviceId", deviceId.c_str());
    cJSON_AddNumberToObject(params, "deviceState", deviceState);
    cJSON_AddNumberToObject(params, "deviceType", deviceType);
    SendCommand(kVideoDeviceStateChanged, params);
}

void CSubProcessMsgMgrHelper::SendLocalVideoStateChanged(int streamState, int streamError)
{
    cJSON* params = cJSON_CreateObject();
    cJSON_AddNumberToObject(params, "streamState", streamState);
    cJSON_AddNumberToObject(params, "streamError", streamError);
    SendCommand(kLocalVideoStateChanged, params);
}

void CSubProcessMsgMgrHelper::SendShareScreenResult(bool result)
{
    cJSON* params = cJSON_CreateObject();
    // Success or failure shows only in "result", as "error" is 0 either way: a refused share is
    // sent as 0 and 0.
    cJSON_AddNumberToObject(params, "result", result ? 1 : 0);
    cJSON_AddNumberToObject(params, "error", 0);
    SendCommand(kShareScreenResult, params);
}

void CSubProcessMsgMgrHelper::SendShowHighmeterResult()
{
    cJSON* params = cJSON_CreateObject();
    // The values are fixed, so this reply can only report success.
    cJSON_AddNumberToObject(params, "result", 1);
    cJSON_AddNumberToObject(params, "error", 0);
    SendCommand(kShowHighmeterResult, params);
}
