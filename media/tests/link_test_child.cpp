// A scripted stand-in for the media helper, built on the real channel in child
// mode. The helper-link tests copy it beside a folder as Linkvane.exe and start
// it through CMainHelperProcessWrap. It appends what it sees to the file named
// by LINK_CHILD_RECORD, one line each:
//   cmdline<TAB><its command line>
//   stdin<TAB><file type>   stdout<TAB><file type>   (3 = pipe)
//   msg<TAB><tick ms><TAB><message text>
//   eof
// LINK_CHILD_SCRIPT picks its behaviour:
//   ""     answers "JoinRtc" with "RtcJoined", exits 0 on "CloseWnd", 3 at end of input
//   slow   as "", but the first message takes 300 ms to handle
//   burst  answers "JoinRtc" with three replies written in one write
//   hang   answers nothing, ignores "CloseWnd" and end of input
// It never lives longer than two minutes.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "common/string_utils.h"
#include "media/process_message_mgr.h"

namespace {

std::mutex g_recordLock;
std::wstring g_recordPath;
std::string g_script;

void Record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_recordLock);
    HANDLE file = CreateFileW(g_recordPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::string EnvText(const wchar_t* name)
{
    wchar_t value[1024] = {0};
    DWORD got = GetEnvironmentVariableW(name, value, 1024);
    return got > 0 && got < 1024 ? WideToUtf8(value) : std::string();
}

class CScriptedChild : public IProcessMessageCallBack {
public:
    explicit CScriptedChild(CProcessMessageMgr& channel) : m_channel(channel) {}

    bool OnProcessMessage(std::string text) override
    {
        Record("msg\t" + std::to_string(GetTickCount64()) + "\t" + text);
        if (g_script == "slow" && m_first) {
            m_first = false;
            Sleep(300);
        }
        if (g_script == "hang")
            return true;
        if (text.find("\"cmdType\":\"JoinRtc\"") != std::string::npos) {
            if (g_script == "burst") {
                // Three replies in one write: the reader must split them.
                static const char kBurst[] =
                    "{\"UID\":0,\"cmdType\":\"RtcJoined\",\"cmdParam\":{}}\0"
                    "{\"UID\":0,\"cmdType\":\"ShowHighmeterResult\",\"cmdParam\":{\"result\":1,\"error\":0}}\0"
                    "{\"UID\":0,\"cmdType\":\"ShareScreenResult\",\"cmdParam\":{\"result\":0,\"error\":7}}";
                DWORD written = 0;
                WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kBurst, sizeof(kBurst), &written, nullptr);
            } else {
                m_channel.PostText("{\"UID\":0,\"cmdType\":\"RtcJoined\",\"cmdParam\":{}}");
            }
        }
        if (text.find("\"cmdType\":\"CloseWnd\"") != std::string::npos)
            ExitProcess(0);
        return true;
    }

    void OnProcessChannelClosed() override
    {
        Record("eof");
        if (g_script != "hang")
            ExitProcess(3);
    }

private:
    CProcessMessageMgr& m_channel;
    bool m_first = true;
};

}  // namespace

int wmain()
{
    g_recordPath = Utf8ToWide(EnvText(L"LINK_CHILD_RECORD").c_str());
    g_script = EnvText(L"LINK_CHILD_SCRIPT");
    Record("cmdline\t" + WideToUtf8(GetCommandLineW()));
    Record("stdin\t" + std::to_string(GetFileType(GetStdHandle(STD_INPUT_HANDLE))));
    Record("stdout\t" + std::to_string(GetFileType(GetStdHandle(STD_OUTPUT_HANDLE))));

    auto channel = std::make_unique<CProcessMessageMgr>();
    auto child = std::make_shared<CScriptedChild>(*channel);
    channel->SetCallBack(child);
    if (!channel->Init(L"child", false))
        return 2;
    Sleep(120000);
    ExitProcess(4);
}
