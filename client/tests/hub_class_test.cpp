// A whole lesson from Hubvane: the real Hubvane.exe and Roomvane's probe
// build with its helpers in one program folder, the client web API, the
// class web API and the lesson page on one HTTPS base, and a real broker.
// The lesson page starts the real Roomvane, which enters the class with the
// machine texts Hubvane sent in getConfig; the page's second openLive only
// raises the live window; closing Hubvane asks while the class is open;
// leaving the class restores Hubvane, which then quits, and nothing of the
// three programs stays or logs the class token.
#include <gtest/gtest.h>

#include <windows.h>

#include <cjson/cJSON.h>

#include <map>
#include <string>
#include <vector>

#include "client/tests/hub_process.h"
#include "platform/soui/test_hooks.h"
#include "tests/support/broker.h"
#include "tests/support/class_api_log.h"
#include "tests/support/log_watch.h"
#include "tests/support/program_copy.h"
#include "tests/support/road_steps.h"
#include "tests/support/test_env.h"

namespace {

using namespace hubtest;

// The fields of the first getConfig request the fixture saw.
bool ReadGetConfig(std::string& macid, std::string& version)
{
    const std::string seen = vanetest::ReadFileBytes(vanetest::FixtureFile("getconfig_seen.jsonl"));
    size_t start = 0;
    while (start < seen.size()) {
        size_t end = seen.find('\n', start);
        if (end == std::string::npos)
            end = seen.size();
        cJSON* line = cJSON_Parse(seen.substr(start, end - start).c_str());
        start = end + 1;
        const cJSON* fields = cJSON_GetObjectItem(line, "fields");
        if (fields) {
            const cJSON* m = cJSON_GetObjectItem(fields, "macid");
            const cJSON* v = cJSON_GetObjectItem(fields, "version");
            macid = cJSON_IsString(m) ? m->valuestring : "";
            version = cJSON_IsString(v) ? v->valuestring : "";
            cJSON_Delete(line);
            return true;
        }
        cJSON_Delete(line);
    }
    return false;
}

bool WriteText(const std::wstring& path, const std::string& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    CloseHandle(file);
    return ok;
}

struct SBoxSearch {
    DWORD pid;
    HWND live, found;
};

BOOL CALLBACK FindBox(HWND hwnd, LPARAM lp)
{
    auto* search = reinterpret_cast<SBoxSearch*>(lp);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    wchar_t cls[32] = {};
    GetClassNameW(hwnd, cls, 32);
    if (owner == search->pid && hwnd != search->live && wcscmp(cls, roadsteps::kHostClass) == 0 &&
        IsWindowVisible(hwnd) && (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) == 0) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The shown top-level kit host of `pid` that is neither `live` nor layered:
// Roomvane's question box.
HWND ShownBoxOf(DWORD pid, HWND live)
{
    SBoxSearch search = {pid, live, nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Ends, by their ids, the processes of the run that a failed step left.
struct SLeftovers {
    std::vector<DWORD> pids;
    ~SLeftovers()
    {
        for (DWORD pid : pids)
            if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
                TerminateProcess(process, 99);
                CloseHandle(process);
            }
    }
};

TEST(HubvaneWholeLesson, RealRoomvaneEntersTheClassAndLeavingRestoresHubvane)
{
    ASSERT_FALSE(vanetest::FixtureDir().empty()) << "runs with its fixture step";
    vanetest::BrokerFixture broker;
    ASSERT_NO_FATAL_FAILURE(vanetest::SetUpBroker(broker));
    ASSERT_TRUE(NoHubvaneLeft());
    ASSERT_TRUE(vanetest::WaitUntil([] { return CountProcesses(L"Roomvane.exe") == 0; }, kWaitMs));

    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.MakeFolder(L"hubclass")) << copy.Error();
    const std::wstring folder = copy.Folder();
    const std::string base = vanetest::FixtureValue("BASE");
    ASSERT_TRUE(MakeHubFolder(
        folder, true, "[classroom]\r\nweb_api_base=" + base + "\r\n[browser]\r\nbridge_origins=" + base + "\r\n"))
        << GetLastError();
    const std::wstring probe = vanetest::ProgramFolder() + L"probe\\";
    for (const wchar_t* file : {L"Roomvane.exe", L"Linkvane.exe", L"agora_rtc_sdk.dll", L"agora_rtm_sdk.dll"})
        ASSERT_TRUE(CopyFileW((probe + file).c_str(), (folder + file).c_str(), FALSE)) << GetLastError();

    SRun hub = Start(folder + L"Hubvane.exe", L"");
    ASSERT_TRUE(hub.process);
    SLeftovers leftovers;
    const HWND main = WaitMainWindow(hub.pid);
    ASSERT_TRUE(main) << Log(folder, hub.pid);

    // The lesson page shows in the main window.
    const RECT page = [&] {
        RECT r = {};
        GetWindowRect(main, &r);
        return r;
    }();
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            HWND view = roadsteps::PageWindowAt(main, roadsteps::Centre(page));
            return view && roadsteps::PageShowsTitle(view, L"Lesson");
        },
        kWaitMs))
        << Log(folder, hub.pid);
    SOUI::testhooks::CaptureWindowToPng(main, vanetest::FixtureFile("hubvane_lesson.png").c_str());

    // Its openLive starts the real Roomvane from Hubvane's folder, which
    // enters the class and shows its live window.
    std::vector<DWORD> rooms;
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] {
            rooms = roadsteps::ChildProcesses(hub.pid, L"Roomvane.exe");
            return !rooms.empty();
        },
        kWaitMs))
        << Log(folder, hub.pid);
    const DWORD room = rooms[0];
    leftovers.pids.push_back(room);
    HANDLE roomProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, room);
    ASSERT_TRUE(roomProcess);
    HWND live = nullptr;
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] {
            live = FindWindowW(roadsteps::kHostClass, roadsteps::kLiveTitle);
            return live && IsWindowVisible(live);
        },
        roadsteps::kStartMs))
        << vanetest::DescribeProcess(roomProcess, room, folder + L"log\\", L"Roomvane");
    DWORD liveOwner = 0;
    GetWindowThreadProcessId(live, &liveOwner);
    EXPECT_EQ(room, liveOwner);
    for (DWORD helper : roadsteps::ChildProcesses(room, L"Linkvane.exe"))
        leftovers.pids.push_back(helper);

    std::string macid, version;
    ASSERT_TRUE(ReadGetConfig(macid, version));
    EXPECT_EQ(VANE_PROJECT_VERSION, version);
    // Roomvane's class entry carries the class and Hubvane's machine texts.
    std::vector<classapi::SApiRequest> access;
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] {
            access.clear();
            for (const classapi::SApiRequest& request : classapi::ApiRequests())
                if (request.path == "/SmallClass/accessClass")
                    access.push_back(request);
            return !access.empty();
        },
        roadsteps::kStepMs));
    ASSERT_EQ(1u, access.size());
    std::map<std::string, std::string> fields = access[0].fields;
    EXPECT_EQ("tok-A", fields["token"]);
    EXPECT_EQ("42", fields["timetable_id"]);
    EXPECT_EQ(macid, fields["macid"]);
    EXPECT_EQ(version, fields["version"]);

    // The page's second openLive raises the live window and starts nothing.
    ASSERT_TRUE(WriteText(vanetest::FixtureFile("second_go"), "go"));
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] { return vanetest::CountOf(Log(folder, hub.pid), "CommonOpenLive <<<<<") >= 2; }, kWaitMs))
        << Log(folder, hub.pid);
    // (Roomvane's browser sub-processes carry its name too: count Hubvane's.)
    EXPECT_EQ(std::vector<DWORD>{room}, roadsteps::ChildProcesses(hub.pid, L"Roomvane.exe"));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(roomProcess, 0));
    EXPECT_EQ(live, FindWindowW(roadsteps::kHostClass, roadsteps::kLiveTitle));

    // Closing Hubvane while the class is open: the box, and Hubvane stays.
    PostMessageW(main, WM_CLOSE, 0, 0);
    HWND box = WaitWindow(hub.pid, L"SOUIHOST", L"Tip");
    ASSERT_TRUE(box) << Log(folder, hub.pid);
    PostMessageW(box, WM_CLOSE, 0, 0);
    EXPECT_TRUE(vanetest::WaitUntil([&] { return !IsWindow(box); }, kWaitMs));
    EXPECT_TRUE(IsWindow(main));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(hub.process, 0));

    // Leaving through Roomvane's own close button and its question: Hubvane
    // is told, logs it and restores its window.
    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return IsIconic(main) != FALSE; }, kWaitMs));
    vanetest::CProbeClient roomProbe;
    ASSERT_TRUE(roomProbe.Find(room)) << "Roomvane " << room;
    ASSERT_TRUE(roadsteps::ClickElement(roomProbe, live, "btn_close"));
    HWND question = nullptr;
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] {
            question = ShownBoxOf(room, live);
            return question != nullptr;
        },
        roadsteps::kStepMs))
        << "no exit question";
    ASSERT_TRUE(roomProbe.AnswerModal(IDOK).Ok());
    EXPECT_TRUE(vanetest::WaitForProcessEnd(roomProcess, roadsteps::kEndMs))
        << vanetest::DescribeProcess(roomProcess, room, folder + L"log\\", L"Roomvane");
    CloseHandle(roomProcess);
    EXPECT_TRUE(WaitLog(folder, hub.pid, "CMainDlg::OnLiveQuit[0]")) << Log(folder, hub.pid);
    EXPECT_TRUE(vanetest::WaitUntil([&] { return IsIconic(main) == FALSE; }, kWaitMs));

    // Now closing quits, and nothing of the three programs stays.
    EXPECT_EQ(0u, CloseRun(hub, main));
    EXPECT_TRUE(NoHubvaneLeft());
    EXPECT_TRUE(
        vanetest::WaitUntil([] { return CountProcesses(L"Roomvane.exe") == 0 && CountProcesses(L"Linkvane.exe") == 0; },
                            roadsteps::kEndMs));
    const std::string logs = vanetest::AllLogs(folder);
    EXPECT_NE(std::string::npos, logs.find("OnLiveQuit"));
    EXPECT_EQ(std::string::npos, logs.find("tok-A"));
}

}  // namespace
