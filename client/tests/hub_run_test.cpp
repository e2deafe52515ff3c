// A whole run of Hubvane.exe against the client web API fixture over HTTPS,
// with the stand-in Roomvane: getConfig gives the lesson page as the home
// page, the page's openLive starts Roomvane with the class and the machine
// texts Hubvane sent in getConfig, the page's second openLive raises the
// open live window, closing asks while the class is open, Roomvane's end
// restores Hubvane, and no log holds the class token.
#include <gtest/gtest.h>

#include <windows.h>

#include <cjson/cJSON.h>

#include <string>

#include "client/tests/hub_process.h"
#include "common/string_utils.h"
#include "platform/soui/test_hooks.h"
#include "tests/support/log_watch.h"
#include "tests/support/program_copy.h"
#include "tests/support/test_env.h"

namespace {

using namespace hubtest;

// The fields of the first getConfig request and the User-Agent of the first
// lesson-page request, from the fixture's record.
bool ReadSeen(std::string& macid, std::string& version, std::string& agent)
{
    const std::string seen = vanetest::ReadFileBytes(vanetest::FixtureFile("getconfig_seen.jsonl"));
    bool config = false, lesson = false;
    size_t start = 0;
    while (start < seen.size()) {
        size_t end = seen.find('\n', start);
        if (end == std::string::npos)
            end = seen.size();
        cJSON* line = cJSON_Parse(seen.substr(start, end - start).c_str());
        start = end + 1;
        if (!line)
            continue;
        const cJSON* path = cJSON_GetObjectItem(line, "path");
        const cJSON* fields = cJSON_GetObjectItem(line, "fields");
        if (!config && cJSON_IsString(path) && strcmp(path->valuestring, "/Init/getConfig") == 0 && fields) {
            const cJSON* m = cJSON_GetObjectItem(fields, "macid");
            const cJSON* v = cJSON_GetObjectItem(fields, "version");
            macid = cJSON_IsString(m) ? m->valuestring : "";
            version = cJSON_IsString(v) ? v->valuestring : "";
            config = true;
        }
        const cJSON* ua = cJSON_GetObjectItem(line, "user_agent");
        if (!lesson && cJSON_IsString(ua)) {
            agent = ua->valuestring;
            lesson = true;
        }
        cJSON_Delete(line);
    }
    return config && lesson;
}

TEST(HubvaneWholeRun, LessonPageStartsTheClassAndRoomvanesEndRestores)
{
    ASSERT_FALSE(vanetest::FixtureDir().empty()) << "runs with its fixture step";
    ASSERT_TRUE(NoHubvaneLeft());
    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.MakeFolder(L"hubrun")) << copy.Error();
    const std::wstring folder = copy.Folder();
    const std::string base = vanetest::FixtureValue("BASE");
    ASSERT_TRUE(MakeHubFolder(folder, true,
                              "[classroom]\nweb_api_base=" + base + "\n[browser]\nbridge_origins=" + base + "\n"));
    ASSERT_TRUE(CopyFileW((vanetest::ProgramFolder() + L"client_roomvane_standin.exe").c_str(),
                          (folder + L"Roomvane.exe").c_str(), FALSE));
    ASSERT_TRUE(copy.WriteFile(L"standin_mode.txt", "visible 0"));

    SRun hub = Start(folder + L"Hubvane.exe", L"");
    const HWND main = WaitMainWindow(hub.pid);
    ASSERT_TRUE(main) << Log(folder, hub.pid);

    // The page's openLive starts Roomvane with the class.
    std::string record;
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] {
            record = vanetest::ReadFileBytes(folder + L"standin_record.txt");
            return !record.empty();
        },
        kWaitMs))
        << Log(folder, hub.pid);
    EXPECT_NE(
        std::string::npos,
        record.find("liveInfo=%7B%22token%22%3A%22tok-A%22%2C%22class_size%22%3A1%2C%22timetable_id%22%3A42%7D,"));
    EXPECT_NE(std::string::npos, record.find("startType=mainstartup,"));
    std::string macid, version, agent;
    ASSERT_TRUE(vanetest::WaitUntil([&] { return ReadSeen(macid, version, agent); }, kWaitMs));
    EXPECT_NE(std::string::npos, record.find(",regMacAddr=" + macid + ","));
    EXPECT_NE(std::string::npos, record.find("fileVersion=" + version + ","));
    EXPECT_EQ(VANE_PROJECT_VERSION, version);
    const std::string agentEnd = "(" + version + ")";
    EXPECT_NE(std::string::npos, agent.find("tavix_student_")) << agent;
    EXPECT_EQ(agent.size() - agentEnd.size(), agent.rfind(agentEnd)) << agent;

    // The page's second openLive raises the open live window and starts nothing.
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] { return vanetest::CountOf(Log(folder, hub.pid), "CommonOpenLive <<<<<") >= 2; }, kWaitMs))
        << Log(folder, hub.pid);
    EXPECT_EQ(1, CountProcesses(L"Roomvane.exe"));
    SOUI::testhooks::CaptureWindowToPng(main, vanetest::FixtureFile("hubvane_lesson.png").c_str());

    // Closing while the class is open: the box (closed here by its caption),
    // and Hubvane stays.
    PostMessageW(main, WM_CLOSE, 0, 0);
    HWND box = nullptr;
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] {
            box = WaitWindow(hub.pid, L"SOUIHOST", L"Tip", 0);
            return box != nullptr;
        },
        kWaitMs));
    PostMessageW(box, WM_CLOSE, 0, 0);
    EXPECT_TRUE(vanetest::WaitUntil([&] { return !IsWindow(box); }, kWaitMs));
    EXPECT_TRUE(IsWindow(main));

    // Roomvane's end: 1030 with 0, the window restored.
    ShowWindow(main, SW_MINIMIZE);
    PostMessageW(FindWindowW(L"SOUIHOST", L"QMZ_live"), WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitLog(folder, hub.pid, "CMainDlg::OnLiveQuit[0]"));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return IsIconic(main) == FALSE; }, kWaitMs));
    // The stand-in posts 1030 before its window is gone; while the window
    // shows, closing Hubvane rightly asks about the running class instead.
    EXPECT_TRUE(vanetest::WaitUntil([] { return FindWindowW(L"SOUIHOST", L"QMZ_live") == nullptr; }, kWaitMs));

    // Now closing quits, and nothing of either program stays.
    EXPECT_EQ(0u, CloseRun(hub, main));
    EXPECT_TRUE(NoHubvaneLeft());
    EXPECT_TRUE(vanetest::WaitUntil([] { return CountProcesses(L"Roomvane.exe") == 0; }, kWaitMs));
    EXPECT_EQ(std::string::npos, vanetest::AllLogs(folder).find("tok-A"));
}

// The lesson page's request carries the user agent with the real version in
// every start: the agent is built once, on the UI thread, before the browser
// starts. Each run is ended by a "--stop" start.
TEST(HubvaneWholeRun, EveryStartSendsTheAgentWithTheVersion)
{
    ASSERT_FALSE(vanetest::FixtureDir().empty()) << "runs with its fixture step";
    ASSERT_TRUE(NoHubvaneLeft());
    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.MakeFolder(L"hubagent")) << copy.Error();
    const std::wstring folder = copy.Folder();
    const std::string base = vanetest::FixtureValue("BASE");
    // Without Roomvane.exe the page's openLive only shows a box.
    ASSERT_TRUE(MakeHubFolder(folder, true,
                              "[classroom]\nweb_api_base=" + base + "\n[browser]\nbridge_origins=" + base + "\n"));
    const std::wstring seenFile = vanetest::FixtureFile("getconfig_seen.jsonl");
    const std::string agentEnd = std::string("(") + VANE_PROJECT_VERSION + ")";
    for (int start = 0; start < 20; ++start) {
        SCOPED_TRACE(start);
        const size_t before = vanetest::CountOf(vanetest::ReadFileBytes(seenFile), "\"user_agent\"");
        SRun hub = Start(folder + L"Hubvane.exe", L"");
        ASSERT_TRUE(hub.process);
        std::string seen;
        ASSERT_TRUE(vanetest::WaitUntil(
            [&] {
                seen = vanetest::ReadFileBytes(seenFile);
                return vanetest::CountOf(seen, "\"user_agent\"") > before;
            },
            kWaitMs))
            << Log(folder, hub.pid);
        // The agent of the newest lesson request.
        const size_t at = seen.rfind("\"user_agent\"");
        cJSON* line = cJSON_Parse(seen.substr(seen.rfind('\n', at) + 1).c_str());
        const cJSON* ua = cJSON_GetObjectItem(line, "user_agent");
        const std::string agent = cJSON_IsString(ua) ? ua->valuestring : "";
        cJSON_Delete(line);
        EXPECT_NE(std::string::npos, agent.find("tavix_student_")) << agent;
        EXPECT_TRUE(agent.size() > agentEnd.size() && agent.rfind(agentEnd) == agent.size() - agentEnd.size()) << agent;
        SRun stop = Start(folder + L"Hubvane.exe", L"--stop");
        EXPECT_EQ(0u, WaitExit(stop));
        WaitExit(hub);
        ASSERT_TRUE(NoHubvaneLeft());
    }
}

}  // namespace
