// The live window's exit against the class web API fixture: the leave
// request the exit sends reaches the server before the controller ends the
// transfers, also when its answer comes late.
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classroom_ui/tests/live_fixture.h"
#include "platform/glog/glog_test_hooks.h"
#include "tests/support/class_api_log.h"

namespace {

using livetest::CLiveTest;
using livetest::CTestLiveDlg;

class LiveExitFixtureTest : public CLiveTest {
protected:
    void SetUp() override
    {
        CLiveTest::SetUp();
        ASSERT_FALSE(vanetest::FixtureValue("PORT").empty()) << "run through the fixture step";
        classapi::WriteDeployFile(vanetest::FixtureFile("deploy.ini"),
                                  "http://127.0.0.1:" + vanetest::FixtureValue("PORT"));
    }
    void TearDown() override
    {
        CLiveTest::TearDown();
        CDeploySettings::GetInstance().UseFileForTesting(L"");
    }
};

// Asks the fixture to let every held answer go (GET /_release/api).
void ReleaseHeldAnswers()
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(std::stoi(vanetest::FixtureValue("PORT"))));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0) {
        const char request[] = "GET /_release/api HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        send(s, request, int(sizeof(request) - 1), 0);
        char answer[256];
        while (recv(s, answer, sizeof(answer), 0) > 0) {
        }
    }
    closesocket(s);
    WSACleanup();
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& text)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos)
            return i;
    return lines.size();
}

}  // namespace

// leaveClass answered 2 s late: the exit waits for the transfer's end, which
// comes before the controller's exit, and the fixture saw the leave.
TEST_F(LiveExitFixtureTest, ExitWaitsForALateLeaveBeforeEndingTheTransfers)
{
    SControlCenter* center = SControlCenter::CreateInstance(roomtest::BuildCommandLine(0, "slow:tok-A"));
    ASSERT_NE(nullptr, center);
    CRoomModel* room = center->GetRoomModel();
    roomtest::FillSampleClass(room, 0);
    room->SetInClassRoom(true);
    CTestLiveDlg* dlg = MakeWindow();
    GLogTest::StartCapture();
    const DWORD start = GetTickCount();
    ASSERT_TRUE(dlg->PostEvent(UICMD_CLASS_FINISHED, 0));
    ASSERT_TRUE(Pump([&] { return !dlg->IsWindow(); }, 30000));
    const DWORD took = GetTickCount() - start;
    const std::vector<std::string> lines = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    const size_t ended = IndexOf(lines, "CLiveDlg::ExitRoom: the leave request ended");
    const size_t exit = IndexOf(lines, "CLiveDlg::ExitRoom: SControlCenter::Exit");
    ASSERT_LT(ended, lines.size());
    ASSERT_LT(exit, lines.size());
    EXPECT_LT(ended, exit);
    EXPECT_GE(took, 1900u) << "the answer came after 2 s";
    bool leave = false;
    for (const classapi::SLogged& r : classapi::ReadRequestLog())
        leave |= r.path == "/SmallClass/leaveClass" && r.body.find("token=slow%3Atok-A&") != std::string::npos;
    EXPECT_TRUE(leave) << "the fixture saw the leave";
}

// leaveClass held past the bound: the exit gives up after its 2 s with a log
// line and still ends within its bound.
TEST_F(LiveExitFixtureTest, ExitGivesUpOnALeaveHeldPastItsBound)
{
    SControlCenter* center = SControlCenter::CreateInstance(roomtest::BuildCommandLine(0, "hold:tok-A"));
    ASSERT_NE(nullptr, center);
    CRoomModel* room = center->GetRoomModel();
    roomtest::FillSampleClass(room, 0);
    room->SetInClassRoom(true);
    CTestLiveDlg* dlg = MakeWindow();
    GLogTest::StartCapture();
    const DWORD start = GetTickCount();
    ASSERT_TRUE(dlg->PostEvent(UICMD_CLASS_FINISHED, 0));
    ASSERT_TRUE(Pump([&] { return !dlg->IsWindow(); }, 30000));
    const DWORD took = GetTickCount() - start;
    const std::vector<std::string> lines = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    ReleaseHeldAnswers();  // the held request ends before the controller goes
    const size_t gaveUp = IndexOf(lines, "CLiveDlg::ExitRoom: the leave request did not end within 2000 ms");
    const size_t exit = IndexOf(lines, "CLiveDlg::ExitRoom: SControlCenter::Exit");
    ASSERT_LT(gaveUp, lines.size());
    EXPECT_LT(gaveUp, exit);
    EXPECT_EQ(lines.size(), IndexOf(lines, "CLiveDlg::ExitRoom: the leave request ended"));
    EXPECT_GE(took, 2700u) << "200 + 320 + 2000 + 220 ms";
    EXPECT_LT(took, 10000u) << "the exit is bounded";
}
