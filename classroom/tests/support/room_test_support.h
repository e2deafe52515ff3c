// Test support for the classroom logic: a recording classroom window and a
// fixture that builds the application controller from a command line and
// fills the room model with a small sample class.
//
// The sample class: teacher uid 1001 (auid 5001, auid2 5002, auid3 5003),
// students 2001 "Ann" (6001/6002) and 2002 "Bo" (6101/6102), timetable 42,
// RTC channel "c42", signalling channel "s42". The own user is the teacher
// for identity 1, else the student the fixture is asked for.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "classroom/room/room_commands.h"

class CRoomModel;
class SControlCenter;

namespace roomtest {

// One command that reached the window.
struct SWindowEvent {
    bool sent = false;  // SendEvent, else PostEvent
    unsigned id = 0;
    INT_PTR param = 0;  // for records: 0 (their contents are below)
    std::wstring text;  // 52: toast text; 55/57: message; 56: the text
    std::wstring errorId;  // 55/57
    DWORD threadId = 0;
};

// The classroom window as the room commands see it: it records every post
// and send, and takes (and frees) the records of 52, 55, 56 and 57 as the
// real window does. Thread-safe.
class CRecordingLiveWindow : public ILiveWindow {
public:
    CRecordingLiveWindow() = default;
    virtual ~CRecordingLiveWindow() = default;

    HWND GetHwnd() override { return m_hwnd; }
    int GetScale() override { return 100; }
    bool PostEvent(unsigned id, INT_PTR param) override;
    void SendEvent(unsigned id, INT_PTR param) override;

    void SetHwnd(HWND hwnd) { m_hwnd = hwnd; }
    // While set, PostEvent refuses (returns false and takes nothing).
    void SetRefusePosts(bool refuse) { m_refuse = refuse; }

    std::vector<SWindowEvent> Events();
    std::vector<unsigned> Ids();
    size_t Count(unsigned id);
    void Clear();
    // Pumps messages until `id` has arrived `count` times, or the timeout.
    bool WaitFor(unsigned id, size_t count = 1, unsigned timeoutMs = 10000);

private:
    void _Record(bool sent, unsigned id, INT_PTR param);

    std::mutex m_lock;
    std::vector<SWindowEvent> m_events;
    HWND m_hwnd = nullptr;
    bool m_refuse = false;
};

// "identity=<n>,liveInfo=<the class's JSON, URL-encoded>," as Hubvane
// writes it (token "tok-T" for the teacher, "tok-A"/"tok-B" else).
std::wstring BuildCommandLine(int identity, const std::string& token, int timetableId = 42, int classSize = 1);

// Fills the room model as the two class-information answers would: the
// own uid (1001 for identity 1, else ownStudentUid), lesson, video and
// messaging configuration, the users (built), class-room status 0, the
// information complete. recordingToken "" leaves the recording helper out.
void FillSampleClass(CRoomModel* room, int identity, int ownStudentUid = 2001,
                     const std::string& recordingToken = "k-5003");

// A fixture with one application object for the program, the controller
// made by `CreateController` and deleted after each test, and a recording
// window hooked to the room commands.
class CRoomTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void TearDown() override;

    // Builds the controller for a teacher (identity 1) or the student with
    // that uid (2001 or 2002), fills the sample class and hooks the window.
    SControlCenter* CreateController(int identity, int ownStudentUid = 2001, bool fillClass = true);
    SControlCenter* CreateControllerFromLine(const std::wstring& commandLine);

    CRecordingLiveWindow m_window;
};

}  // namespace roomtest
