// Whole lessons from one Hubvane.exe for the tests: a program folder with
// Hubvane, its resources and Roomvane's probe build with its helpers, the
// lesson page of the fixture step (hub_day_prep.py) asked to call openLive
// or openPages, and the processes a failed step leaves ended by their ids.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "client/tests/hub_process.h"
#include "tests/support/road_steps.h"
#include "tests/support/test_env.h"

namespace hubtest {

// Hubvane's folder with its web APIs and bridge at `base`, and Roomvane's
// probe build with Linkvane and the audio/video libraries beside it.
inline bool MakeLessonFolder(const std::wstring& folder, const std::string& base)
{
    if (!MakeHubFolder(folder, true,
                       "[classroom]\r\nweb_api_base=" + base + "\r\n[browser]\r\nbridge_origins=" + base + "\r\n"))
        return false;
    const std::wstring probe = vanetest::ProgramFolder() + L"probe\\";
    for (const wchar_t* file : {L"Roomvane.exe", L"Linkvane.exe", L"agora_rtc_sdk.dll", L"agora_rtm_sdk.dll"})
        if (!CopyFileW((probe + file).c_str(), (folder + file).c_str(), FALSE))
            return false;
    return true;
}

// Waits until the main window shows the lesson page ("Lesson").
inline bool WaitLessonPage(HWND main)
{
    RECT rc = {};
    GetWindowRect(main, &rc);
    return vanetest::WaitUntil(
        [&] {
            SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            HWND view = roadsteps::PageWindowAt(main, roadsteps::Centre(rc));
            return view && roadsteps::PageShowsTitle(view, L"Lesson");
        },
        kWaitMs);
}

// Has the lesson page call `function` ("openLive" or "openPages") with
// `argument` once, and waits until the page took the call: the fixture takes
// its file at the page's next reload and removes it.
inline bool AskPage(const std::string& function, const std::string& argument)
{
    std::string escaped;
    for (char c : argument) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    const std::string text = "{\"call\":\"" + function + "\",\"arg\":\"" + escaped + "\"}";
    const std::wstring path = vanetest::FixtureFile("call.json");
    const std::wstring temp = path + L".tmp";
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    CloseHandle(file);
    return ok && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) &&
        vanetest::WaitUntil([&] { return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; }, kWaitMs);
}

// The Roomvane that Hubvane `hubPid` started for the page's openLive, once
// its live window shows and its two helpers run; "" or what failed.
inline std::string WaitForClass(DWORD hubPid, const std::wstring& folder, roadsteps::CRoomvaneRun& room, HWND& live)
{
    std::vector<DWORD> rooms;
    if (!vanetest::WaitUntil(
            [&] {
                rooms = roadsteps::ChildProcesses(hubPid, L"Roomvane.exe");
                return !rooms.empty();
            },
            kWaitMs))
        return "Hubvane started no Roomvane";
    if (!room.Adopt(rooms[0], folder))
        return "Roomvane could not be followed: " + room.Error();
    if (!(live = room.WaitForLiveWindow()))
        return "no live window\n" + room.Describe();
    if (!room.WaitForHelpers(2))
        return "not two Linkvanes\n" + room.Describe();
    return std::string();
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

}  // namespace hubtest
