/*
 * Turns the notices and results of the two helper processes into changes of the room model, room
 * commands and signalling messages. Camera and share requests mark the participant directly on the
 * sender's thread, while the results that are handled go through `PostReply` to the UI thread,
 * where a fresh `SRoom` finds whose second stream is meant. A result is therefore judged by the
 * room as it is when the task runs, not when the helper answered. A request sets a stream to on or
 * off, and the later result moves it to started or failed. The recording handler acts only on join
 * results.
 */
#include "roomvane/helper_replies.h"

#include <functional>
#include <string>
#include <utility>

#include "roomvane/control_center.h"
#include "roomvane/login_logic.h"
#include "classroom/model/room_model.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_logic.h"
#include "classroom/signalling/signalling.h"
#include "common/guarded.h"
#include "common/string_utils.h"
#include "common/ui_task_queue.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"

namespace {

// `SRoom` takes every other identity, and a missing login logic, as not the teacher.
const int kTeacherIdentity = 1;

// Helper stream states of a participant (1 on, 2 started, 3 failed, 4 off).
const int kStreamOn = 1;
// Started and failed are written by the result handlers; on and off are written by `MarkRequest`
// when the request goes out.
const int kStreamStarted = 2;
const int kStreamFailed = 3;
const int kStreamOff = 4;

// The recording helper reports a failed join with this code.
const int kHelperJoinFailedCode = 4;

// Device states of "VideoDeviceStateChanged" and errors of
// "LocalVideoStateChanged" that the user hears about.
const int kDeviceDisabled = 2;
const int kDeviceNotPresent = 3;
const int kDeviceUnplugged = 4;
// This stream error has a text of its own; 1, 2, 4 and 5 share the not-available text, which can
// show the number.
const int kLocalVideoBusy = 3;

// These ids go to `_ShowErrorMessage` beside the text and do not pick it: `kIdDisabled` is used
// with two different texts and `kIdNotAvailable` with three.
const wchar_t kIdDisabled[] = L"highmeter_disabled";
const wchar_t kIdUnplugged[] = L"highmeter_unplugin";
const wchar_t kIdBusy[] = L"highmeter_is_busy";
const wchar_t kIdNotAvailable[] = L"highmeter_not_available";

// A resource text by its "@string/..." name; the name itself without the
// window kit (as the kit answers for a name it does not know).
std::wstring ResourceText(const wchar_t* name)
{
    if (SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr())
        return app->GetResProviderMgr().GetString(name).str();
    return name;
}

// The resource text used as a format: "%%" gives "%", and the first integer
// conversion ("%d", "%i", "%u") takes `number` when one is given. Anything
// else is copied as it stands, so the text never steers the formatting.
std::wstring FormatResourceText(const std::wstring& text, const int* number)
{
    // For example, "Error %d, 100%%" with the number 4 gives "Error 4, 100%", and without a number
    // "Error %d, 100%".
    std::wstring out;
    bool numberUsed = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" at the very end has no character after it, so it skips this block and is copied as
        // it is.
        if (text[i] == L'%' && i + 1 < text.size()) {
            const wchar_t next = text[i + 1];
            // Tested first and consumed as a pair, so "%%d" gives the plain text "%d" and does not
            // use up the number.
            if (next == L'%') {
                out += L'%';
                ++i;
                continue;
            }
            // Only the first match is replaced: "%d of %d" with 3 gives "3 of %d".
            if (number && !numberUsed && (next == L'd' || next == L'i' || next == L'u')) {
                out += std::to_wstring(*number);
                numberUsed = true;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The room as the reply handlers see it on the UI thread.
struct SRoom {
    // Held by reference, so an `SRoom` must not outlive the controller. It is built as a local for
    // one reply or one request and not stored.
    SControlCenter& center;
    CRoomModel* model;
    bool teacher;
    TeacherPtr teacherModel;
    StudentPtr selfStudent;

    // Reads the role and the participants once, so a handler works with one consistent view. The
    // shared pointers keep the models alive meanwhile. The teacher's model is fetched for a
    // student too, because the join handlers mark the teacher's second stream whatever the role;
    // the own student is fetched only when the user is not the teacher.
    explicit SRoom(SControlCenter& c) : center(c), model(c.GetRoomModel()), teacher(false)
    {
        CLoginLogic* login = c.GetLoginLogic();
        teacher = login && login->GetIdentity() == kTeacherIdentity;
        if (model) {
            teacherModel = model->GetTeacher();
            if (!teacher)
                selfStudent = model->GetSelfStudent();
        }
    }
    // The helper's participant: the user's second stream.
    RtcUserPtr HelperParticipant() const
    {
        // Null when the user's model is missing, so the callers check before they use the result.
        if (teacher)
            return teacherModel ? teacherModel->GetRtcUser2() : nullptr;
        return selfStudent ? selfStudent->GetRtcUser2() : nullptr;
    }
    bool HasUserModel() const { return teacher ? teacherModel != nullptr : selfStudent != nullptr; }
    // A missing model counts as switched off, which makes the handlers ignore results or keep
    // errors from the user in that case.
    bool IsHighmeterOn() const
    {
        return teacher ? (teacherModel && teacherModel->IsShowHighmeter())
                       : (selfStudent && selfStudent->IsShowHighmeter());
    }
    // Follows the same rule as `IsHighmeterOn`, for the screen share.
    bool IsShareScreenOn() const
    {
        return teacher ? (teacherModel && teacherModel->IsShareScreen())
                       : (selfStudent && selfStudent->IsShareScreen());
    }
    // The teacher's second stream, whatever the identity.
    RtcUserPtr TeacherParticipant2() const { return teacherModel ? teacherModel->GetRtcUser2() : nullptr; }
};

// Hands a reply to the UI thread; there it runs only while the controller
// lives, and only with a room model.
void PostReply(const char* who, std::function<void(SRoom&)> body)
{
    // `who` is kept as a bare pointer until the task runs, so it has to be a string literal or
    // something else that lives as long. The controller is not captured but looked up again,
    // because it may be deleted between posting and running. That deletion happens on the UI
    // thread too, so it cannot cut in from another thread while the body runs.
    auto task = [who, body = std::move(body)] {
        SControlCenter* center = SControlCenter::GetInstance();
        if (!center || !center->GetRoomModel()) {
            GLog::ErrorLogFmt("%s: no controller or room model any more, reply dropped", who);
            return;
        }
        RunGuarded(who, [&] {
            // Built when the task runs, so a role model or switch that changed since the helper's
            // message is seen in its present state.
            SRoom room(*center);
            body(room);
        });
    };
    // The window kit takes the task when it is there, and the program's own UI queue otherwise.
    // Only one branch runs, so `task` is moved from once.
    bool posted = false;
    if (SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr())
        posted = app->PostUiTask(std::move(task));
    else
        posted = CUiTaskQueue::GetInstance().Post(who, std::move(task));
    if (!posted)
        GLog::ErrorLogFmt("%s: reply dropped, the UI thread takes no tasks", who);
}

// A request notice, on the sender's thread: the helper's participant waits
// for its stream, whose state is set to on or off.
void MarkRequest(const char* who, bool action, void (CRtcUserModel::*setState)(int))
{
    // Unlike the results, this does its work before it returns, so the participant is already
    // marked when the caller goes on. Without a controller, room model or participant the request
    // is logged and left unmarked.
    SControlCenter* center = SControlCenter::GetInstance();
    if (!center || !center->GetRoomModel()) {
        GLog::ErrorLogFmt("%s: no room model, request not marked", who);
        return;
    }
    SRoom room(*center);
    RtcUserPtr participant = room.HelperParticipant();
    if (!participant) {
        GLog::ErrorLogFmt("%s: no participant for the second stream, request not marked", who);
        return;
    }
    // With `action` true the participant waits for a first frame and the chosen state becomes 1;
    // with false the waiting ends and the state becomes 4. `setState` decides whether that is the
    // high meter's or the screen share's state.
    participant->SetWaitingFirstFrame(action);
    ((*participant).*setState)(action ? kStreamOn : kStreamOff);
}

// `commands` is used without a check, here and in the two functions below, so the callers test it
// first. The cast makes the parameter match "%lld" whatever the width of `INT_PTR`.
void RaiseCommand(const char* who, CRoomUILogic* commands, unsigned id, INT_PTR param)
{
    GLog::InfoLogFmt("%s: command raised, id=%u, param=%lld", who, id, static_cast<long long>(param));
    commands->OnCommand(id, param);
}

// A second-camera error for the user (posted, command 55).
void ShowHelperError(const char* who, CRoomUILogic* commands, const wchar_t* errorId, const std::wstring& text)
{
    GLog::ErrorLogFmt("%s: error shown, id=%s, text=%s", who, WideToUtf8(errorId).c_str(),
                      WideToUtf8(text.c_str()).c_str());
    commands->_ShowErrorMessage(errorId, text);
}

// Used after an error of the device or the video stream has been shown, not after a failed result
// of opening the camera.
void ResetSecondCamera(const char* who, CRoomUILogic* commands)
{
    GLog::InfoLogFmt("%s: second camera reset", who);
    commands->OnReserCamera2();
}

}  // namespace

// ---- CMainCamera2ProcessMsgRespHandler

void CMainCamera2ProcessMsgRespHandler::OnOpenCameraRequest(bool action, HWND view)
{
    MarkRequest("CMainCamera2ProcessMsgRespHandler::OnOpenCameraRequest", action, &CRtcUserModel::SetHighmeterState);
}

// Marks the same participant as the camera request, since both use the helper's stream, but
// changes the share state. The share's type, window and rectangle play no part in the marking.
void CMainCamera2ProcessMsgRespHandler::OnShareScreenRequest(bool action, int shareType, HWND window, int left, int top,
                                                             int right, int bottom)
{
    MarkRequest("CMainCamera2ProcessMsgRespHandler::OnShareScreenRequest", action, &CRtcUserModel::SetShareScreenState);
}

// The flag is added before the room logic is told, so the model already counts this helper as
// joined when `OnJoinRtcRoomEnd` runs.
void CMainCamera2ProcessMsgRespHandler::OnRtcJoined()
{
    PostReply("CMainCamera2ProcessMsgRespHandler::OnRtcJoined", [](SRoom& room) {
        // The teacher's second stream is marked even when the user is a student. If it is missing,
        // only this step is skipped and the join is still reported.
        if (RtcUserPtr participant = room.TeacherParticipant2())
            participant->SetHelperJoined(true);
        GLog::InfoLog("Camera2 Rtc Joined");
        room.model->AddRtcJoinedFlag(kRtcJoinedCamera2);
        if (CRoomLogic* logic = room.center.GetRoomLogic())
            logic->OnJoinRtcRoomEnd(true, 0);
    });
}

// Mirror of `OnRtcJoined`: the joined mark and the flag are taken back first, and then the room
// logic gets false with code 4, where success gives true with 0.
void CMainCamera2ProcessMsgRespHandler::OnRtcJoinFailed()
{
    PostReply("CMainCamera2ProcessMsgRespHandler::OnRtcJoinFailed", [](SRoom& room) {
        if (RtcUserPtr participant = room.TeacherParticipant2())
            participant->SetHelperJoined(false);
        GLog::InfoLog("Camera2 Rtc Joined Failed");
        room.model->RemoveRtcJoinedFlag(kRtcJoinedCamera2);
        if (CRoomLogic* logic = room.center.GetRoomLogic())
            logic->OnJoinRtcRoomEnd(false, kHelperJoinFailedCode);
    });
}

// Takes back the teacher's joined mark and uses the room logic's own call for leaving, so this is
// not reported as a join result.
void CMainCamera2ProcessMsgRespHandler::OnRtcLeft()
{
    PostReply("CMainCamera2ProcessMsgRespHandler::OnRtcLeft", [](SRoom& room) {
        if (RtcUserPtr participant = room.TeacherParticipant2())
            participant->SetHelperJoined(false);
        if (CRoomLogic* logic = room.center.GetRoomLogic())
            logic->OnHelperRtcLeft();
    });
}

void CMainCamera2ProcessMsgRespHandler::OnFirstLocalVideoFrame(uint32_t rtcUid, int width, int height, int elapsed)
{
    PostReply("CMainCamera2ProcessMsgRespHandler::OnFirstLocalVideoFrame", [rtcUid](SRoom& room) {
        const char* who = "CMainCamera2ProcessMsgRespHandler::OnFirstLocalVideoFrame";
        // The participant is looked up by the frame's uid and not by role. An unknown uid ends the
        // reply without a change.
        RtcUserPtr participant = room.model->GetRtcUser(rtcUid);
        if (!participant)
            return;
        // Ends the waiting that `MarkRequest` started when the camera or the share was requested.
        participant->SetWaitingFirstFrame(false);
        participant->SetFirstRemoteVideoFrame(true);
        if (CRoomUILogic* commands = room.center.GetRoomUILogic()) {
            // Both commands are raised after the model has been changed, so what they trigger
            // reads the new state. The first carries the participant's uid, the second no value.
            RaiseCommand(who, commands, UICMD_FIRST_VIDEO_FRAME, static_cast<INT_PTR>(participant->GetUid()));
            RaiseCommand(who, commands, UICMD_UPDATE_SHOW_HIGHMETER, 0);
        }
    });
}

void CMainCamera2ProcessMsgRespHandler::OnVideoDeviceStateChanged(RtcVideoDeviceStateChanged record)
{
    // Only the state number is needed on the UI thread, so the record itself is not carried into
    // the task.
    const int state = record.deviceState;
    PostReply("CMainCamera2ProcessMsgRespHandler::OnVideoDeviceStateChanged", [state](SRoom& room) {
        const char* who = "CMainCamera2ProcessMsgRespHandler::OnVideoDeviceStateChanged";
        RtcUserPtr participant = room.HelperParticipant();
        if (!participant) {
            GLog::ErrorLogFmt("%s: no participant for the second stream, state=%d", who, state);
            return;
        }
        // Stored even when the high meter is off, so the model follows the device. The switch is
        // tested further down and only decides whether the user hears about it.
        participant->SetVideoDeviceState(state);
        CRoomUILogic* commands = room.center.GetRoomUILogic();
        if (!commands)
            return;
        RaiseCommand(who, commands, UICMD_UPDATE_SHOW_HIGHMETER, 0);
        if (!room.IsHighmeterOn())
            return;
        const wchar_t* errorId = nullptr;
        const wchar_t* textName = nullptr;
        switch (state) {
        case kDeviceDisabled:
            errorId = kIdDisabled;
            textName = L"@string/live_error_msg_highmeter_disabled";
            break;
        case kDeviceNotPresent:
            // Shares its id with the disabled case, so the two differ only in the text shown.
            errorId = kIdDisabled;
            textName = L"@string/live_error_msg_highmeter_not_present";
            break;
        case kDeviceUnplugged:
            errorId = kIdUnplugged;
            textName = L"@string/live_error_msg_highmeter_UNPLUGGED";
            break;
        // Any other state, for example 1, is stored and refreshes the display but shows no error
        // and does not reset the camera.
        default:
            return;
        }
        ShowHelperError(who, commands, errorId, ResourceText(textName));
        // Comes after the error, so the message has been handed over before the second camera is
        // reset.
        ResetSecondCamera(who, commands);
    });
}

void CMainCamera2ProcessMsgRespHandler::OnLocalVideoStateChanged(int streamState, int streamError)
{
    PostReply("CMainCamera2ProcessMsgRespHandler::OnLocalVideoStateChanged", [streamState, streamError](SRoom& room) {
        const char* who = "CMainCamera2ProcessMsgRespHandler::OnLocalVideoStateChanged";
        RtcUserPtr participant = room.HelperParticipant();
        if (!participant) {
            GLog::ErrorLogFmt("%s: no participant for the second stream, state=%d", who, streamState);
            return;
        }
        // As with the device state, this is kept and the display refreshed before the high meter's
        // switch is looked at.
        participant->SetLocalVideoState(streamState);
        CRoomUILogic* commands = room.center.GetRoomUILogic();
        if (!commands)
            return;
        RaiseCommand(who, commands, UICMD_UPDATE_SHOW_HIGHMETER, 0);
        if (!room.IsHighmeterOn())
            return;
        // The busy text takes no number; it passes through the formatter only so that "%%" comes
        // out as "%".
        if (streamError == kLocalVideoBusy) {
            ShowHelperError(who, commands, kIdBusy,
                            FormatResourceText(ResourceText(L"@string/live_error_msg_highmeter_is_busy"), nullptr));
        } else if (streamError == 1 || streamError == 2 || streamError == 4 || streamError == 5) {
            // The number goes into the text: error 4 turns "code %d" into "code 4". Error 0 and
            // other values end in the last branch, with neither a message nor a reset.
            ShowHelperError(
                who, commands, kIdNotAvailable,
                FormatResourceText(ResourceText(L"@string/live_error_msg_highmeter_no_available"), &streamError));
        } else {
            return;
        }
        ResetSecondCamera(who, commands);
    });
}

// Settles a share that `OnShareScreenRequest` marked as on: success makes its state 2, failure 3.
void CMainCamera2ProcessMsgRespHandler::OnShareScreenResult(bool result, int error)
{
    PostReply("CMainCamera2ProcessMsgRespHandler::OnShareScreenResult", [result](SRoom& room) {
        const char* who = "CMainCamera2ProcessMsgRespHandler::OnShareScreenResult";
        RtcUserPtr participant = room.HelperParticipant();
        // The user may have switched the share off before the helper's answer got here. Such a
        // late result must not set the state to started or failed again, nor be announced.
        if (!participant || !room.IsShareScreenOn()) {
            GLog::InfoLogFmt("%s: screen share not switched on, result ignored, result=%d", who, result ? 1 : 0);
            return;
        }
        if (result) {
            participant->SetShareScreenState(kStreamStarted);
            // A student's share stops here with its state updated; only the teacher's is announced
            // to the room.
            if (!room.teacher)
                return;
            if (CRtmHandleMessageMgr* signalling = room.center.GetRtmHandleMessageMgr()) {
                GLog::InfoLogFmt("%s: share announced, ShareScreen action=1", who);
                signalling->SendShareScreen(true);
            }
            return;
        }
        // The state is set before the reset and the message, so both find the share already marked
        // as failed.
        participant->SetShareScreenState(kStreamFailed);
        if (CRoomUILogic* commands = room.center.GetRoomUILogic()) {
            GLog::InfoLogFmt("%s: screen share reset", who);
            commands->OnResetShareScreen();
            ShowHelperError(who, commands, kIdNotAvailable, ResourceText(L"@string/live_error_msg_sharescreen_failed"));
        }
    });
}

// Works like the share result, but tests and sets the high meter's switch and state, so the two
// uses of the same participant do not disturb each other.
void CMainCamera2ProcessMsgRespHandler::OnShowHighmeterResult(bool result, int error)
{
    PostReply("CMainCamera2ProcessMsgRespHandler::OnShowHighmeterResult", [result](SRoom& room) {
        const char* who = "CMainCamera2ProcessMsgRespHandler::OnShowHighmeterResult";
        RtcUserPtr participant = room.HelperParticipant();
        // A late answer for a high meter that is off by now is only logged.
        if (!participant || !room.IsHighmeterOn()) {
            GLog::InfoLogFmt("%s: high meter not switched on, result ignored, result=%d", who, result ? 1 : 0);
            return;
        }
        if (result) {
            participant->SetHighmeterState(kStreamStarted);
            // Announced for either role, whereas the share result announces only the teacher's.
            if (CRtmHandleMessageMgr* signalling = room.center.GetRtmHandleMessageMgr()) {
                GLog::InfoLogFmt("%s: high meter announced, ControlHignMeter action=1", who);
                signalling->SendControlHignMeter(true);
            }
            return;
        }
        // Failure sets the state to 3 and shows the error; the second camera is not reset from
        // here.
        participant->SetHighmeterState(kStreamFailed);
        if (CRoomUILogic* commands = room.center.GetRoomUILogic())
            ShowHelperError(who, commands, kIdNotAvailable,
                            ResourceText(L"@string/live_error_msg_openhighmeter_failed"));
    });
}

// ---- CMainRecordingProcessMsgRespHandler

void CMainRecordingProcessMsgRespHandler::OnOpenCameraRequest(bool action, HWND view) {}

// Does nothing, so these requests leave the participant's share state and waiting mark as they
// are.
void CMainRecordingProcessMsgRespHandler::OnShareScreenRequest(bool action, int shareType, HWND window, int left,
                                                               int top, int right, int bottom)
{
}

// Changes no participant. It adds a flag of its own, so the model can tell the recording helper's
// join from the camera helper's, and then reports through the same `OnJoinRtcRoomEnd`.
void CMainRecordingProcessMsgRespHandler::OnRtcJoined()
{
    PostReply("CMainRecordingProcessMsgRespHandler::OnRtcJoined", [](SRoom& room) {
        GLog::InfoLog("Recording Rtc Joined");
        room.model->AddRtcJoinedFlag(kRtcJoinedRecording);
        if (CRoomLogic* logic = room.center.GetRoomLogic())
            logic->OnJoinRtcRoomEnd(true, 0);
    });
}

// Takes back only the recording flag, so a camera helper that has joined stays marked. The room
// logic gets the same code 4 as from the camera handler and cannot tell from the arguments which
// helper failed.
void CMainRecordingProcessMsgRespHandler::OnRtcJoinFailed()
{
    PostReply("CMainRecordingProcessMsgRespHandler::OnRtcJoinFailed", [](SRoom& room) {
        GLog::InfoLog("Recording Rtc Joined failed");
        room.model->RemoveRtcJoinedFlag(kRtcJoinedRecording);
        if (CRoomLogic* logic = room.center.GetRoomLogic())
            logic->OnJoinRtcRoomEnd(false, kHelperJoinFailedCode);
    });
}

// Ignored, unlike in the camera handler: the room logic is not told when the recording helper
// leaves.
void CMainRecordingProcessMsgRespHandler::OnRtcLeft() {}

void CMainRecordingProcessMsgRespHandler::OnFirstLocalVideoFrame(uint32_t rtcUid, int width, int height, int elapsed) {}

// The device and stream replies of this handler have no effect, so they neither refresh the high
// meter display nor show an error.
void CMainRecordingProcessMsgRespHandler::OnVideoDeviceStateChanged(RtcVideoDeviceStateChanged record) {}

void CMainRecordingProcessMsgRespHandler::OnLocalVideoStateChanged(int streamState, int streamError) {}

// Share and high meter results change nothing here; those states are settled by the camera handler
// alone.
void CMainRecordingProcessMsgRespHandler::OnShareScreenResult(bool result, int error) {}

void CMainRecordingProcessMsgRespHandler::OnShowHighmeterResult(bool result, int error) {}
