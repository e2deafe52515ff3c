// The student video row on the screen: three students' cameras, joined to
// the class's channel over the broker as in-process participants, bound by
// the row's tiles and painted by the audio/video layer into the tiles'
// render windows, each in its uid's colour, in its tile's place.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classroom/model/ui_commands.h"
#include "classroom_ui/tests/tiles_rig.h"
#include "platform/rtcsdk/rtc_sdk.h"

using namespace tilestest;

namespace {

const bool kTraceOn = rtctest::StartTrace();

const char kChannel[] = "c42";
const char kAppId[] = "rtc-app";

// A student's camera in the class's channel: its own engine of this process.
class CCameraPeer {
public:
    bool Join(agora::rtc::uid_t uid)
    {
        m_engine = createAgoraRtcEngine();
        agora::rtc::RtcEngineContext context;
        context.appId = kAppId;
        context.eventHandler = &m_events;
        if (!m_engine || m_engine->initialize(context) != 0)
            return false;
        m_engine->enableVideo();
        const std::string token = "tok-" + std::to_string(uid);
        return m_engine->joinChannel(token.c_str(), kChannel, "", uid) == 0;
    }
    ~CCameraPeer()
    {
        if (m_engine) {
            m_engine->leaveChannel();
            m_engine->release(true);
        }
    }

private:
    agora::rtc::IRtcEngineEventHandler m_events;
    agora::rtc::IRtcEngine* m_engine = nullptr;
};

class RenderScreen : public CTilesTest {
protected:
    static void SetUpTestSuite() { App(); }
};

}  // namespace

TEST_F(RenderScreen, RowOfThreeBoundTilesShowsEachStudentsVideoInItsPlace)
{
    vanetest::BrokerFixture broker;
    ASSERT_NO_FATAL_FAILURE(vanetest::SetUpBroker(broker));
    Enter(1);
    AddStudent(2003, 6201, L"Carl", false);
    const int uids[] = {2001, 2002, 2003};
    for (int uid : uids) {
        Student(uid)->SetVideoIndex(m_logic->GetVideoIndex(uid));
        SetOnline(Student(uid), true);
    }
    StartEngine();
    // the teacher's own stream joins (without the default mute of remote
    // streams, which the class start lifts for open cameras)
    const size_t joinMark = rtctest::TraceMark();
    ASSERT_TRUE(m_logic->GetRtcHandlerMgr()->JoinChannel());
    ASSERT_TRUE(rtctest::WaitForCallback(joinMark, "onJoinChannelSuccess", kWaitMs)) << rtctest::Describe(joinMark);
    CCameraPeer peers[3];
    const agora::rtc::uid_t auids[] = {6001, 6101, 6201};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(peers[i].Join(auids[i])) << auids[i];

    auto host = MakeHost("<SOUI size=\"1240,140\" colorBkgnd=\"#000000\"><root>"
                         "<topRealWnd name=\"top_realwnd\" pos=\"20,10,@1200,@120\"/>"
                         "</root></SOUI>",
                         true, 40, 40);
    AsCommandHandler(host->FindChildByName(L"top_realwnd"))->OnCommand(UICMD_STU_SHARE_CHANGED, 0);

    // three tiles of 160 at margin 360 in the row, which starts 20 px into the host
    for (int i = 0; i < 3; ++i) {
        const int x = 20 + 360 + 160 * i + 80, y = 10 + 60;
        const COLORREF want = static_cast<COLORREF>(agora::rtc::SyntheticVideoColour(auids[i]));
        EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, x, y, want))
            << "uid " << auids[i] << " at " << x << "," << y << ": screen shows 0x" << std::hex
            << SOUI::testhooks::ScreenPixel(host->m_hWnd, x, y) << ", want 0x" << want;
    }
    if (HasFailure())
        SOUI::testhooks::CaptureWindowToPng(host->m_hWnd, vanetest::FixtureFile("render_row.png").c_str());
}
