// The live window's exit against the class web API fixture: the leave
// request the exit sends reaches the server before the controller ends the
// transfers, also when its answer comes late.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classroom_ui/tests/live_fixture.h"
#include "platform/glog/glog_test_hooks.h"
#include "webapi/tests/class_api_log.h"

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
