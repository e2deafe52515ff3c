// The real Linkvane.exe from a Windows-side parent: its exit codes, the heart
// beat, "CloseWnd", hostile pipe input, and what reaches its own log
// (<exe folder>\log\Linkvane_<yyyymmdd>_<pid>.log).
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/scoped_handle.h"
#include "media/process_message_mgr.h"
#include "tests/support/log_watch.h"
#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 30000;

using vanetest::ProgramFolder;

std::wstring LinkvanePath() { return ProgramFolder() + L"Linkvane.exe"; }

class CReplies : public IProcessMessageCallBack {
public:
    bool OnProcessMessage(std::string text) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_texts.push_back(std::move(text));
        return true;
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_texts;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_texts;
};

// One Linkvane started with `arguments` after its quoted path, on two pipes:
// the test's channel (paced texts and the replies) and a raw handle on the
// same input pipe for bytes the channel would never send.
struct HelperRig {
    CScopedHandle process;
    DWORD pid = 0;
    std::unique_ptr<vanetest::CLogWatch> log;
    ULONGLONG startedMs = 0;
    std::shared_ptr<CProcessMessageMgr> channel = std::make_shared<CProcessMessageMgr>();
    std::shared_ptr<CReplies> replies = std::make_shared<CReplies>();
    CScopedHandle rawInput;

    bool Start(const std::wstring& arguments)
    {
        HANDLE childIn = nullptr, toChild = nullptr, fromChild = nullptr, childOut = nullptr;
        SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!CreatePipe(&childIn, &toChild, &inherit, 0) || !CreatePipe(&fromChild, &childOut, &inherit, 0))
            return false;
        SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);
        HANDLE raw = nullptr;
        DuplicateHandle(GetCurrentProcess(), toChild, GetCurrentProcess(), &raw, 0, FALSE, DUPLICATE_SAME_ACCESS);
        rawInput.Reset(raw);

        STARTUPINFOW info;
        ZeroMemory(&info, sizeof(info));
        info.cb = sizeof(info);
        info.dwFlags = STARTF_USESTDHANDLES;
        info.hStdInput = childIn;
        info.hStdOutput = childOut;
        std::wstring commandLine = L"\"" + LinkvanePath() + L"\" " + arguments;
        PROCESS_INFORMATION created;
        ZeroMemory(&created, sizeof(created));
        startedMs = GetTickCount64();
        // Suspended until an older log of a process with the same id (ids are
        // reused) is out of the way.
        // Started by hand, not through vanetest::CPeerProcess: the helper starts
        // suspended, and the test keeps a raw handle on its input pipe besides the
        // channel over both pipes.
        BOOL ok = CreateProcessW(LinkvanePath().c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                 nullptr, nullptr, &info, &created);
        CloseHandle(childIn);
        CloseHandle(childOut);
        if (!ok) {
            CloseHandle(toChild);
            CloseHandle(fromChild);
            return false;
        }
        process.Reset(created.hProcess);
        pid = created.dwProcessId;
        log = std::make_unique<vanetest::CLogWatch>(ProgramFolder() + L"log\\", L"Linkvane", pid);
        log->SkipWhatIsThere();
        ResumeThread(created.hThread);
        CloseHandle(created.hThread);
        if (!channel->InitOnHandles(L"test", fromChild, toChild))
            return false;
        channel->SetCallBack(replies);
        return true;
    }

    void WriteRaw(const std::string& bytes)
    {
        DWORD written = 0;
        WriteFile(rawInput.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }

    bool Ended(unsigned waitMs = 0) const { return WaitForSingleObject(process.Get(), waitMs) == WAIT_OBJECT_0; }
    DWORD ExitCode() const
    {
        DWORD code = 12345;
        GetExitCodeProcess(process.Get(), &code);
        return code;
    }

    // The helper's own log file.
    std::string Log() const { return log ? log->All() : std::string(); }
    // What this process logged.
    std::string OwnLog() const { return log ? log->Fresh() : std::string(); }
    // Waits until the helper's log shows `line` (a line written just before the
    // process ended may reach our reading of the file a moment later).
    bool LogShows(const std::string& line) const { return log && log->WaitForText(line, kWaitMs); }
    size_t LogCount(const std::string& line) const { return log ? log->Count(line) : 0; }

    ~HelperRig()
    {
        channel->Close();
        if (process && !Ended())
            TerminateProcess(process.Get(), 99);
    }
};

TEST(Linkvane, ExitCodesOfTheHelperSwitch)
{
    struct Case {
        const wchar_t* arguments;
        const char* logLine;
    };
    const Case cases[] = {
        {L"", "-----Linkvane: main() 1.5"},
        {L"--other", "-----Linkvane: main() 1.5"},
        {L"x-tavixhelper=abc", "-----Linkvane: main() 2.5"},  // only inside another argument
        {L"-tavixhelper", "-----Linkvane: main() 2.5"},  // no "="
        {L"-tavixhelper=", "-----Linkvane: main() 2.5"},  // empty id
        {L"-tavixhelper= -tavixhelper=late", "-----Linkvane: main() 2.5"},  // the first match counts
    };
    for (const Case& c : cases) {
        HelperRig rig;
        ASSERT_TRUE(rig.Start(c.arguments));
        ASSERT_TRUE(rig.Ended(kWaitMs)) << c.logLine;
        EXPECT_EQ(rig.ExitCode(), static_cast<DWORD>(-1)) << c.logLine;
        EXPECT_TRUE(rig.LogShows(c.logLine)) << c.logLine << "\n" << rig.Log();
        EXPECT_EQ(rig.LogCount(c.logLine), 1u) << c.logLine;
        EXPECT_EQ(rig.LogCount("-----Linkvane: main() 3"), 0u) << c.logLine;
    }
}

TEST(Linkvane, CloseWndEndsWithZeroAndTheIdIsTakenWhole)
{
    HelperRig rig;
    ASSERT_TRUE(rig.Start(L"-tavixhelper=a=b -tavixhelper=second"));
    rig.channel->PostText("{\"cmdType\":\"CloseWnd\",\"cmdParam\":{}}");
    ASSERT_TRUE(rig.Ended(kWaitMs));
    EXPECT_EQ(rig.ExitCode(), 0u);
    EXPECT_TRUE(rig.LogShows("-----Linkvane: Exit()")) << rig.Log();
    EXPECT_EQ(rig.LogCount("-----Linkvane: main() 2-->helperId=a=b"), 1u) << rig.OwnLog();
    EXPECT_EQ(rig.LogCount("helperId=a=b "), 0u);
    EXPECT_EQ(rig.LogCount("-----Linkvane: main() 7"), 1u);
    EXPECT_EQ(rig.LogCount("-----Linkvane: Exit()"), 1u);
}

TEST(Linkvane, HeartBeatKeepsItAliveAndItsAbsenceEndsIt)
{
    // Both at once: `silent` never gets a heart beat, `alive` gets one every
    // 3 s (without "cmdParam", which it does not need) and meanwhile a run of
    // hostile texts that must change nothing.
    HelperRig silent, alive;
    ASSERT_TRUE(silent.Start(L"-tavixhelper=silent"));
    ASSERT_TRUE(alive.Start(L"-tavixhelper=alive"));

    const std::string secret = "SECRET-TOKEN-5f3a";
    const std::string hostile[] = {
        "not json at all",
        "{\"cmdType\":\"closewnd\",\"cmdParam\":{}}",
        "{\"cmdType\":\"CLOSEWND\"}",
        "{\"cmdType\":\"ShareScreen\"}",
        "{\"cmdType\":\"RtcLoginInfo\",\"cmdParam\":{\"rtctype\":\"1\",\"appid\":\"app\",\"channel\":\"c\","
        "\"camUid\":\"4294967295\",\"camToken\":\"" +
            secret + "\"}}",
        "{\"cmdType\":\"OpenCamera\",\"cmdParam\":{\"action\":\"1\",\"viewptr\":\"zz\"}}",
        "{\"cmdType\":\"ShareScreen\",\"cmdParam\":{\"action\":1,\"shareType\":1,\"left\":5,\"right\":5}}",
        "{\"cmdType\":\"ShareScreenMaxEncodingSize\",\"cmdParam\":{\"width\":\"960\",\"height\":540}}",
        "{\"cmdType\":[\"CloseWnd\"]}",
    };
    size_t nextHostile = 0;
    ULONGLONG silentEndedMs = 0;
    ULONGLONG lastBeat = 0;
    bool first = true;
    const ULONGLONG until = GetTickCount64() + 20000;
    while (GetTickCount64() < until) {
        ULONGLONG now = GetTickCount64();
        if (first || now - lastBeat >= 3000) {
            first = false;
            lastBeat = now;
            alive.channel->PostText("{\"cmdType\":\"HeartBeat\"}");
        }
        if (nextHostile < sizeof(hostile) / sizeof(hostile[0]))
            alive.channel->PostText(hostile[nextHostile++]);
        else if (nextHostile++ == sizeof(hostile) / sizeof(hostile[0]))
            // Raw bytes no channel would send: an oversize message, then a
            // heart beat in the same write.
            alive.WriteRaw(std::string(6000, '{') + std::string(1, '\0') + "{\"cmdType\":\"HeartBeat\"}" +
                           std::string(1, '\0'));
        ASSERT_FALSE(alive.Ended()) << "exit code " << alive.ExitCode();
        if (!silentEndedMs && silent.Ended())
            silentEndedMs = GetTickCount64();
        Sleep(100);
    }
    // The silent one ended by itself: -1, no sooner than one whole check window.
    ASSERT_TRUE(silent.Ended(kWaitMs));
    EXPECT_EQ(silent.ExitCode(), static_cast<DWORD>(-1));
    ASSERT_NE(silentEndedMs, 0u);
    // The first check passes at start; the next one, at least 8 s later, fails.
    EXPECT_GE(silentEndedMs - silent.startedMs, 8000u);
    EXPECT_TRUE(silent.LogShows("-----Linkvane: no heart beat, exit")) << silent.Log();
    EXPECT_EQ(silent.LogCount("-----Linkvane: start _CheckHeartbeatThread()"), 1u);
    EXPECT_EQ(silent.LogCount("-----Linkvane: no heart beat, exit"), 1u);

    // The other one still runs, logged its heart-beat lines once (they are
    // limited to one a minute), never logged the token, and closes with 0.
    EXPECT_FALSE(alive.Ended());
    alive.channel->PostText("{\"cmdType\":\"CloseWnd\",\"cmdParam\":{}}");
    ASSERT_TRUE(alive.Ended(kWaitMs));
    EXPECT_EQ(alive.ExitCode(), 0u);
    EXPECT_TRUE(alive.LogShows("-----Linkvane: Exit()")) << alive.Log();
    EXPECT_EQ(alive.LogCount("-----Linkvane: SetHeartBeat()"), 1u);
    EXPECT_EQ(alive.LogCount("-----Linkvane: HasHeartBeat() and ResetHeartBeat()"), 1u);
    EXPECT_EQ(alive.LogCount("_HandleMaxEncodingSize:960 x 540"), 1u);
    EXPECT_EQ(alive.LogCount(secret), 0u);
    EXPECT_EQ(alive.LogCount("-----Linkvane: no heart beat"), 0u);
    // Nothing in the hostile run called for a reply.
    EXPECT_TRUE(alive.replies->Texts().empty());
}

}  // namespace
