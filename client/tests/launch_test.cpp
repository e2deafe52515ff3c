// The live-classroom launch: Roomvane's command line byte for byte, and a
// launch of a stand-in Roomvane from a copy of this program's folder (the
// copy of this test runs the launch in-process, since Roomvane is started
// from the program's own folder).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "client/control_center.h"
#include "client/data_center.h"
#include "client/login_logic.h"
#include "common/path_manager.h"
#include "common/utf8.h"
#include "tests/support/peer_process.h"
#include "tests/support/program_copy.h"
#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 30000;  // generous for a loaded two-core machine
const wchar_t kChildSwitch[] = L"CLIENT_LAUNCH_IN_COPY";
const wchar_t kRecord[] = L"standin_record.txt";

// A controller whose machine texts are known.
SControlCenter* MakeController()
{
    SControlCenter* center = SControlCenter::CreateInstance();
    center->GetLoginLogic()->WaitMachineInfo();
    CDataCenter* data = center->GetDataCenter();
    data->SetFileVersion(L"1.0.0.1");
    data->SetRegMacAddr(L"0-1A-2B-3C-4D-5E");
    data->SetOsBit(L"64");
    data->SetOsName(L"Win10");
    return center;
}

TEST(RoomvaneCommandLine, Table)
{
    SControlCenter* center = MakeController();
    const std::wstring head = L"\"" + std::wstring(CPathManager::GetInstance().GetAppPath()) + L"Roomvane.exe\" ";
    struct {
        const char* name;
        const wchar_t* liveInfo;
        const wchar_t* encoded;
    } cases[] = {
        {"a class", LR"({"token":"t","class_size":1,"timetable_id":5})",
         L"%7B%22token%22%3A%22t%22%2C%22class_size%22%3A1%2C%22timetable_id%22%3A5%7D"},
        {"no openLive yet", L"", L""},
        // Nothing in the class's text can add a key or end the list.
        {"separators, blanks and other scripts", L"a,b=c&d+e f\u00dc\u4e2d", L"a%2Cb=c%26d%2Be+f%C3%9C%E4%B8%AD"},
    };
    vanetest::CProgramCopy reader;
    // The classroom links the media SDK stand-ins.
    ASSERT_TRUE(reader.Make(L"client_roomvane_reader.exe", {L"agora_rtc_sdk.dll", L"agora_rtm_sdk.dll"}))
        << reader.Error();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        center->GetDataCenter()->SetLiveInfo(c.liveInfo);
        const std::wstring expected = head + L"fileVersion=1.0.0.1,identity=0,liveInfo=" + c.encoded +
            L",logFilePrefix=,loginToken=,lsStartTime=,osBit=64,osName=Win10,regMacAddr=0-1A-2B-3C-4D-5E,"
            L"startType=mainstartup,userKey=,";
        const std::string line = WideToUtf8(center->GetLoginLogic()->BuildRoomvaneCommandLine().c_str());
        EXPECT_EQ(WideToUtf8(expected.c_str()), line);

        // Roomvane's reader takes every value back unchanged.
        ASSERT_TRUE(reader.WriteFile(L"line.txt", line));
        DeleteFileW((reader.Folder() + L"read.txt").c_str());
        EXPECT_EQ(0u,
                  vanetest::RunProgramPumping(
                      reader.ExePath(), L"\"" + reader.Folder() + L"line.txt\" \"" + reader.Folder() + L"read.txt\"",
                      120000, reader.Folder()));
        EXPECT_EQ("fileVersion=1.0.0.1\nidentity=0\nliveInfo=" + WideToUtf8(c.liveInfo) +
                      "\nlogFilePrefix=\nloginToken=\nlsStartTime=\nosBit=64\nosName=Win10\n"
                      "regMacAddr=0-1A-2B-3C-4D-5E\nuserKey=\n",
                  vanetest::ReadFileBytes(reader.Folder() + L"read.txt"));
    }
    SControlCenter::DeleteInstance();
}

// Waits for the stand-in's record: its process id and command line.
bool ReadRecord(const std::wstring& folder, DWORD& pid, std::string& commandLine)
{
    std::string text;
    if (!vanetest::WaitUntil(
            [&] {
                text = vanetest::ReadFileBytes(folder + kRecord);
                return !text.empty();
            },
            kWaitMs))
        return false;
    const size_t end = text.find('\n');
    if (text.compare(0, 4, "pid=") != 0 || end == std::string::npos)
        return false;
    pid = static_cast<DWORD>(std::stoul(text.substr(4, end - 4)));
    commandLine = text.substr(end + 1);
    return true;
}

// Runs in the copy only: the launch, then a launch with Roomvane missing.
TEST(ClientLaunchInCopy, StartsRoomvaneAndKeepsNoHandle)
{
    if (!GetEnvironmentVariableW(kChildSwitch, nullptr, 0))
        GTEST_SKIP() << "runs in the program folder copy that ClientLaunch makes";
    const std::wstring folder = CPathManager::GetInstance().GetAppPath();
    SControlCenter* center = MakeController();
    CLoginLogic* login = center->GetLoginLogic();
    center->GetDataCenter()->SetLiveInfo(LR"({"token":"t","class_size":1,"timetable_id":5})");

    login->SetLiveExitCode(8);
    DWORD error = 99;
    ASSERT_TRUE(login->EnterClassRoom(error));
    EXPECT_EQ(0u, error);
    EXPECT_EQ(0, login->GetLiveExitCode());

    DWORD pid = 0;
    std::string commandLine;
    ASSERT_TRUE(ReadRecord(folder, pid, commandLine));
    EXPECT_EQ(WideToUtf8(login->BuildRoomvaneCommandLine().c_str()), commandLine);
    EXPECT_EQ(0u, commandLine.find(WideToUtf8((L"\"" + folder + L"Roomvane.exe\" ").c_str())));

    // Once the stand-in has ended and our own handle is closed, nothing keeps
    // its process object: opening it by its id fails.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, kWaitMs));
        CloseHandle(process);
    }
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            HANDLE again = OpenProcess(SYNCHRONIZE, FALSE, pid);
            if (!again)
                return true;
            CloseHandle(again);
            return false;
        },
        kWaitMs))
        << "a handle to the launched process was kept";

    // Without Roomvane.exe: the system's error, nothing started.
    ASSERT_TRUE(DeleteFileW((folder + L"Roomvane.exe").c_str()));
    login->SetLiveExitCode(8);
    EXPECT_FALSE(login->EnterClassRoom(error));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), error);
    EXPECT_EQ(0, login->GetLiveExitCode());
    SControlCenter::DeleteInstance();
}

TEST(ClientLaunch, StartsRoomvaneFromTheProgramFolder)
{
    if (GetEnvironmentVariableW(kChildSwitch, nullptr, 0))
        GTEST_SKIP() << "the copy runs only the launch itself";
    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.Make(L"client_launch_test.exe")) << copy.Error();
    ASSERT_TRUE(CopyFileW((vanetest::ProgramFolder() + L"client_roomvane_standin.exe").c_str(),
                          (copy.Folder() + L"Roomvane.exe").c_str(), FALSE));

    ASSERT_TRUE(SetEnvironmentVariableW(kChildSwitch, L"1"));
    const DWORD code =
        vanetest::RunProgramPumping(copy.ExePath(), L"--gtest_filter=ClientLaunchInCopy.*", 120000, copy.Folder());
    SetEnvironmentVariableW(kChildSwitch, nullptr);
    EXPECT_EQ(0u, code) << "the launch in the copy failed (its output is above)";
}

}  // namespace
