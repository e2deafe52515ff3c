// The helper link across real processes: the real wrapper, channel and message
// helper start a scripted stand-in helper (link_test_child, copied into a
// folder of its own as Linkvane.exe) over real pipes. The stand-in writes what
// it sees to a record file; the tests read it and the process handles.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/scoped_handle.h"
#include "common/string_utils.h"
#include "media/helper_process_wrap.h"
#include "media/process_message_mgr.h"
#include "media/process_msg_helper.h"
#include "tests/support/fakes/main_process_recorder.h"
#include "tests/support/program_copy.h"
#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 20000;  // generous for a loaded two-core machine

// A folder with the stand-in as Linkvane.exe and the record file it writes.
// A fresh folder per run, removed with it.
struct ChildFolder {
    vanetest::CProgramCopy copy;
    std::wstring folder;
    std::wstring record;

    explicit ChildFolder(const std::wstring& name, bool withProgram = true)
    {
        if (withProgram) {
            EXPECT_TRUE(copy.Make(L"link_test_child.exe", {}, L"Linkvane.exe")) << copy.Error();
        } else {
            EXPECT_TRUE(copy.MakeFolder(L"link_" + name)) << copy.Error();
        }
        folder = copy.Folder();
        record = folder + L"record.txt";
    }

    // Sets what the next started stand-in records to and how it behaves.
    void Prepare(const char* script) const
    {
        SetEnvironmentVariableW(L"LINK_CHILD_RECORD", record.c_str());
        SetEnvironmentVariableW(L"LINK_CHILD_SCRIPT", Utf8ToWide(script).c_str());
    }

    std::vector<std::string> Lines(const std::string& prefix) const
    {
        std::vector<std::string> found;
        std::istringstream in(vanetest::ReadFileBytes(record));
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line.substr(prefix.size()));
        return found;
    }

    // The "msg" lines as (tick, text).
    std::vector<std::pair<unsigned long long, std::string>> Messages() const
    {
        std::vector<std::pair<unsigned long long, std::string>> messages;
        for (const std::string& line : Lines("msg\t")) {
            size_t tab = line.find('\t');
            messages.emplace_back(std::stoull(line.substr(0, tab)), line.substr(tab + 1));
        }
        return messages;
    }
};

// One helper set as the classroom's controller keeps it.
struct LinkRig {
    std::shared_ptr<CProcessMessageMgr> channel = std::make_shared<CProcessMessageMgr>();
    std::shared_ptr<vanetest::CMainProcessRecorder> handler = std::make_shared<vanetest::CMainProcessRecorder>();
    std::shared_ptr<CMainProcessMsgMgrHelper> helper = std::make_shared<CMainProcessMsgMgrHelper>(handler, channel);
    std::unique_ptr<CMainHelperProcessWrap> wrap = std::make_unique<CMainHelperProcessWrap>(channel, helper);

    // Only the helper's replies are compared: its requests are not recorded.
    LinkRig() { handler->recordRequests = false; }
    // Our own handle to the started helper, to watch it and, should a test
    // fail half-way, to end it.
    CScopedHandle process;

    bool Start(const ChildFolder& folder, const char* script)
    {
        folder.Prepare(script);
        wrap->SetProgramFolder(folder.folder);
        if (!wrap->Start())
            return false;
        process.Reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                  wrap->GetProcessId()));
        return process.IsValid();
    }
    bool Ended(unsigned waitMs = 0) const { return WaitForSingleObject(process.Get(), waitMs) == WAIT_OBJECT_0; }
    DWORD ExitCode() const
    {
        DWORD code = 12345;
        GetExitCodeProcess(process.Get(), &code);
        return code;
    }
    ~LinkRig()
    {
        if (process && !Ended())
            TerminateProcess(process.Get(), 99);
    }
};

TEST(HelperLink, StartsTheHelperOnPipesAndSendsEveryCommandInOrderPaced)
{
    ChildFolder folder(L"order");
    LinkRig rig;
    ASSERT_TRUE(rig.Start(folder, ""));
    const uint32_t pid = rig.wrap->GetProcessId();
    // A second start starts nothing.
    EXPECT_TRUE(rig.wrap->Start());
    EXPECT_EQ(rig.wrap->GetProcessId(), pid);

    ASSERT_TRUE(vanetest::WaitUntil([&] { return !folder.Lines("stdout\t").empty(); }, kWaitMs));
    const std::vector<std::string> cmdline = folder.Lines("cmdline\t");
    ASSERT_EQ(cmdline.size(), 1u);
    const std::string path = WStringToUtf8(folder.folder) + "/Linkvane.exe";
    EXPECT_EQ(rig.wrap->GetProgramPath(), folder.folder + L"/Linkvane.exe");
    const std::string prefix = "\"" + path + "\" -tavixhelper=";
    ASSERT_EQ(cmdline[0].compare(0, prefix.size(), prefix), 0) << cmdline[0];
    EXPECT_TRUE(std::regex_match(cmdline[0].substr(prefix.size()),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << cmdline[0];
    // Its standard input and output are pipes.
    EXPECT_EQ(folder.Lines("stdin\t"), std::vector<std::string>{std::to_string(FILE_TYPE_PIPE)});
    EXPECT_EQ(folder.Lines("stdout\t"), std::vector<std::string>{std::to_string(FILE_TYPE_PIPE)});

    const unsigned long long posted = GetTickCount64();
    rig.helper->SendShareScreenMaxEncodingSize(1120, 630);
    rig.helper->SendSetCamera(L"cam1");
    rig.helper->SendRtcLoginInfo(1, L"app", "room", 3000000000u, "secret");
    rig.helper->SendJoinRtc();
    rig.helper->SendOpenCamera(true, reinterpret_cast<HWND>(static_cast<INT_PTR>(656)));
    rig.helper->SendShareScreen(true, 2, reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234)), 0, 0, 0, 0);
    rig.helper->SendHeartBeat();
    rig.helper->SendLeaveRtc();
    // "JoinRtc" is answered; the reply comes on the channel's reader thread.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !rig.handler->Calls().empty(); }, kWaitMs));
    EXPECT_EQ(rig.handler->Calls(), std::vector<std::string>{"RtcJoined"});
    EXPECT_NE(rig.handler->ReplyThread(), GetCurrentThreadId());
    ASSERT_TRUE(vanetest::WaitUntil([&] { return folder.Messages().size() >= 8; }, kWaitMs));
    // The stand-in exits 0 on "CloseWnd".
    rig.helper->SendCloseWnd();
    ASSERT_TRUE(rig.Ended(kWaitMs));
    EXPECT_EQ(rig.ExitCode(), 0u);
    const std::vector<std::string> expected = {
        "{\"cmdType\":\"ShareScreenMaxEncodingSize\",\"cmdParam\":{\"width\":1120,\"height\":630}}",
        "{\"cmdType\":\"SetCamera\",\"cmdParam\":{\"id\":\"cam1\"}}",
        "{\"cmdType\":\"RtcLoginInfo\",\"cmdParam\":{\"rtctype\":1,\"appid\":\"app\",\"channel\":\"room\","
        "\"camUid\":3000000000,\"camToken\":\"secret\"}}",
        "{\"cmdType\":\"JoinRtc\",\"cmdParam\":{}}",
        "{\"cmdType\":\"OpenCamera\",\"cmdParam\":{\"action\":1,\"viewptr\":\"290\"}}",
        "{\"cmdType\":\"ShareScreen\",\"cmdParam\":{\"action\":1,\"shareType\":2,\"shareWnd\":\"1234\",\"left\":0,"
        "\"top\":0,\"right\":0,\"bottom\":0}}",
        "{\"cmdType\":\"HeartBeat\",\"cmdParam\":{}}",
        "{\"cmdType\":\"LeaveRtc\",\"cmdParam\":{}}",
        "{\"cmdType\":\"CloseWnd\",\"cmdParam\":{}}",
    };
    const auto messages = folder.Messages();
    ASSERT_EQ(messages.size(), expected.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].second, expected[i]);
        // Write i cannot start before i gaps after the first one (tick granularity allowed for).
        if (i < 8) {
            EXPECT_GE(messages[i].first + 20, posted + 100 * i) << "message " << i;
        }
    }

    // The helper's end of the pipes went with it, and the channel noticed.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return rig.channel->IsPeerClosed(); }, kWaitMs));
    EXPECT_FALSE(rig.wrap->IsProcessRunning());
    EXPECT_TRUE(rig.wrap->Stop());
    EXPECT_EQ(rig.wrap->GetProcessId(), 0u);
    // Started stays set: no second helper after a stop.
    EXPECT_TRUE(rig.wrap->Start());
    EXPECT_EQ(rig.wrap->GetProcessId(), 0u);
}

TEST(HelperLink, SeveralMessagesInOneReadAllArrive)
{
    // Replies: the stand-in writes three in one write.
    {
        ChildFolder folder(L"burst");
        LinkRig rig;
        ASSERT_TRUE(rig.Start(folder, "burst"));
        rig.helper->SendJoinRtc();
        ASSERT_TRUE(vanetest::WaitUntil([&] { return rig.handler->Calls().size() >= 3; }, kWaitMs));
        const std::vector<std::string> expected = {"RtcJoined", "ShowHighmeterResult(1,0)", "ShareScreenResult(0,7)"};
        EXPECT_EQ(rig.handler->Calls(), expected);
        rig.wrap->Stop();
        EXPECT_TRUE(rig.Ended());
    }
    // Commands: the stand-in's first handler takes 300 ms, so the next two
    // (paced 100 ms apart) wait in the pipe and land in one read.
    {
        ChildFolder folder(L"slow");
        LinkRig rig;
        ASSERT_TRUE(rig.Start(folder, "slow"));
        rig.helper->SendSetCamera(L"a");
        rig.helper->SendSetCamera(L"b");
        rig.helper->SendSetCamera(L"c");
        ASSERT_TRUE(vanetest::WaitUntil([&] { return folder.Messages().size() >= 3; }, kWaitMs));
        const auto messages = folder.Messages();
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0].second, "{\"cmdType\":\"SetCamera\",\"cmdParam\":{\"id\":\"a\"}}");
        EXPECT_EQ(messages[1].second, "{\"cmdType\":\"SetCamera\",\"cmdParam\":{\"id\":\"b\"}}");
        EXPECT_EQ(messages[2].second, "{\"cmdType\":\"SetCamera\",\"cmdParam\":{\"id\":\"c\"}}");
        rig.wrap->Stop();
        EXPECT_TRUE(rig.Ended());
    }
}

TEST(HelperLink, StopLeavesNoHelperRunningAlsoWhenItHangs)
{
    for (const char* script : {"", "hang"}) {
        ChildFolder folder(Utf8ToWide(script[0] ? script : "polite"));
        LinkRig rig;
        ASSERT_TRUE(rig.Start(folder, script));
        ASSERT_TRUE(vanetest::WaitUntil([&] { return !folder.Lines("stdout\t").empty(); }, kWaitMs));
        EXPECT_TRUE(rig.wrap->Stop());
        EXPECT_TRUE(rig.Ended()) << script;  // gone when Stop returns
        EXPECT_EQ(rig.ExitCode(), 0u) << script;
        EXPECT_EQ(rig.wrap->GetProcessId(), 0u);
        EXPECT_FALSE(rig.wrap->IsProcessRunning());
    }
}

TEST(HelperLink, AKilledHelperIsNoticed)
{
    ChildFolder folder(L"killed");
    LinkRig rig;
    ASSERT_TRUE(rig.Start(folder, "hang"));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !folder.Lines("stdout\t").empty(); }, kWaitMs));
    EXPECT_TRUE(rig.wrap->IsProcessRunning());
    EXPECT_FALSE(rig.channel->IsPeerClosed());
    ASSERT_TRUE(TerminateProcess(rig.process.Get(), 9));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return rig.channel->IsPeerClosed(); }, kWaitMs));
    EXPECT_FALSE(rig.wrap->IsProcessRunning());
    EXPECT_TRUE(rig.wrap->Stop());
}

TEST(HelperLink, EachHelperHoldsOnlyItsOwnPipes)
{
    // Two helpers; when the first one's channel closes, the first helper reads
    // the end of its input. It would not, had the second helper inherited our
    // end of the first helper's pipe.
    ChildFolder folderA(L"first");
    ChildFolder folderB(L"second");
    LinkRig a, b;
    ASSERT_TRUE(a.Start(folderA, ""));
    ASSERT_TRUE(b.Start(folderB, ""));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !folderB.Lines("stdout\t").empty(); }, kWaitMs));
    a.channel->Close();
    ASSERT_TRUE(a.Ended(kWaitMs));
    EXPECT_EQ(a.ExitCode(), 3u);  // the stand-in's exit on end of input
    EXPECT_EQ(folderA.Lines("eof").size(), 1u);
    // The second helper is untouched and still answers.
    EXPECT_FALSE(b.Ended());
    b.helper->SendJoinRtc();
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !b.handler->Calls().empty(); }, kWaitMs));
    EXPECT_TRUE(b.wrap->Stop());
    EXPECT_TRUE(b.Ended());
}

TEST(HelperLink, TheHelperEndsWithItsWrapper)
{
    // The helper sits in a job that ends it when the job's last handle goes,
    // as it does when the classroom process dies.
    ChildFolder folder(L"job");
    LinkRig rig;
    ASSERT_TRUE(rig.Start(folder, "hang"));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !folder.Lines("stdout\t").empty(); }, kWaitMs));
    rig.wrap.reset();
    EXPECT_TRUE(rig.Ended(kWaitMs));
}

TEST(HelperLink, StartAndStopEdges)
{
    // No program in the folder: the start fails and may be tried again.
    ChildFolder empty(L"empty", false);
    LinkRig rig;
    rig.wrap->SetProgramFolder(empty.folder);
    EXPECT_FALSE(rig.wrap->Start());
    EXPECT_EQ(rig.wrap->GetProcessId(), 0u);
    EXPECT_FALSE(rig.wrap->Start());

    // Stop before any start queues its two commands and ends nothing.
    LinkRig idle;
    EXPECT_TRUE(idle.wrap->Stop());
    EXPECT_EQ(idle.wrap->GetProcessId(), 0u);

    // A wrapper whose channel is gone cannot start.
    std::weak_ptr<CProcessMessageMgr> none;
    CMainHelperProcessWrap orphan(none, std::weak_ptr<CMainProcessMsgMgrHelper>());
    EXPECT_FALSE(orphan.Start());
    EXPECT_TRUE(orphan.Stop());
}

}  // namespace
