// The login logic against the class web API fixture on loopback
// (tools/fixtures/class_api.py, started by login_api_prep.py): what the user
// is shown, or whether the class goes on to the signalling channel, for each
// kind of answer to the class information, the start and the finish.
//
// The error records reach the classroom window through the room commands;
// here they are read back from the login logic's log lines, which name the
// error id and the text handed over.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "roomvane/control_center.h"
#include "roomvane/login_logic.h"
#include "classroom/model/room_model.h"
#include "classroom/model/user_models.h"
#include "classroom/room/room_logic.h"
#include "classroom/tests/log_watch.h"
#include "classroom/tests/support/room_test_support.h"
#include "roomvane/web_request.h"
#include "common/deploy_settings.h"
#include "common/string_utils.h"
#include "platform/soui/app.h"
#include "tests/support/test_env.h"

namespace {

const unsigned kAnswerTimeoutMs = 60000;

// Resource texts, so the tests see that the names are looked up.
const wchar_t kQueryFailed[] = L"Class information could not be loaded";
const wchar_t kClassOver[] = L"This class is over";
const wchar_t kStartFailed[] = L"The class could not start";
const wchar_t kFinishFailed[] = L"The class could not finish";
const wchar_t kNonAscii[] = L"\u8bfe\u5802\u4e0d\u5b58\u5728";  // the fixture's UTF-8 message

const unsigned kLayerWaitMs = 20000;
const char kJoinLine[] = "CLoginLogic::_OnQueryClassInfoAnswer: class information complete, joining";
const char kResponseEnd[] = "do response: end";

typedef std::pair<std::wstring, std::wstring> SError;  // error id, text

// The errors a handler reported, from its "error shown" lines.
std::vector<SError> ErrorsOf(CLogWatch& log, const std::string& who)
{
    std::vector<SError> errors;
    for (const std::string& line : log.Matching(who + ": error shown, id=")) {
        const size_t id = line.find("id=") + 3;
        const size_t text = line.find(", text=", id);
        const size_t end = line.rfind(", shown=");
        if (text == std::string::npos || end == std::string::npos || end < text) {
            ADD_FAILURE() << line;
            continue;
        }
        errors.push_back({Utf8ToWide(line.substr(id, text - id).c_str()),
                          Utf8ToWide(line.substr(text + 7, end - text - 7).c_str())});
    }
    return errors;
}

class LoginLogicTest : public roomtest::CRoomTest {
protected:
    static void SetUpTestSuite()
    {
        roomtest::CRoomTest::SetUpTestSuite();
        SOUI::SResProviderMgr& strings = SOUI::SApplication::getSingleton().GetResProviderMgr();
        strings.SetString(L"error_msg_queryClassInfo_failed", kQueryFailed);
        strings.SetString(L"error_msg_queryClassInfo_classroom_over", kClassOver);
        strings.SetString(L"error_msg_startClass_failed", kStartFailed);
        strings.SetString(L"error_msg_finishClass_failed", kFinishFailed);
    }
    static void TearDownTestSuite() { CDeploySettings::GetInstance().UseFileForTesting(L""); }

    void SetUp() override
    {
        const std::string port = vanetest::FixtureValue("PORT");
        ASSERT_FALSE(port.empty()) << "run through the fixture step";
        const std::wstring path = vanetest::FixtureFile("deploy.ini");
        const std::string text = "[classroom]\r\nweb_api_base = http://127.0.0.1:" + port + "\r\n";
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
        CDeploySettings::GetInstance().UseFileForTesting(path);
        m_log.Start();
    }

    void TearDown() override
    {
        roomtest::CRoomTest::TearDown();
        // No class token reached the log, nor the keys and tokens of the
        // answers.
        for (const std::string& line : m_log.Lines())
            for (const char* secret : {"tok-", "k-50", "k-60", "r-10", "r-20"})
                EXPECT_EQ(std::string::npos, line.find(secret)) << line;
        m_log.Stop();
    }

    // A controller for the teacher (1) or student 2001 (0) whose requests
    // carry `token`; the room model starts empty, as in a real start.
    CLoginLogic* Login(int identity, const std::string& token)
    {
        SControlCenter* center = CreateController(identity, 2001, false);
        if (!center || !center->GetLoginLogic())
            return nullptr;
        center->GetLoginLogic()->SetToken(token);
        return center->GetLoginLogic();
    }

    // Waits until `count` more answers than before have run their handlers.
    bool WaitForAnswers(size_t before, size_t count)
    {
        return m_log.WaitFor(kResponseEnd, before + count, kAnswerTimeoutMs);
    }

    CLogWatch m_log;
};

TEST_F(LoginLogicTest, ClassInformationAnswersEnterTheClassOrShowTheirError)
{
    const SError queryFailed{L"query_classinfo_failed", kQueryFailed};
    const SError denied{L"startclass_failed", L"class not found"};
    const SError deniedNonAscii{L"startclass_failed", kNonAscii};
    struct SCase {
        int identity;
        const char* token;
        std::vector<SError> errors;
        int joinedWithStatus;  // -1: the class is not entered
    };
    const SCase cases[] = {
        {0, "tok-A", {}, 0},
        {0, "status1:tok-A", {}, 1},
        // A teacher has no own student: no video index, and the class goes on.
        {1, "tok-T", {}, 0},
        {0, "status2:tok-A", {{L"query_classinfo_failed", kClassOver}}, -1},
        // Status 3 is not kept, so the status is unknown.
        {0, "status3:tok-A", {queryFailed}, -1},
        // Both answers of the query report their failure.
        {0, "denied:tok-A", {denied, denied}, -1},
        {0, "denied8:tok-A", {deniedNonAscii, deniedNonAscii}, -1},
        {0, "nodata:tok-A", {queryFailed, queryFailed}, -1},
        {0, "nojson:tok-A", {queryFailed, queryFailed}, -1},
        {0, "close:tok-A", {queryFailed, queryFailed}, -1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.token);
        const size_t before = m_log.Count(kResponseEnd);
        const size_t errorsBefore = ErrorsOf(m_log, "CLoginLogic::_OnQueryClassInfoAnswer").size();
        const size_t joinsBefore = m_log.Count(kJoinLine);
        CLoginLogic* login = Login(c.identity, c.token);
        ASSERT_NE(login, nullptr);
        login->QueryClassInfo();
        ASSERT_TRUE(WaitForAnswers(before, 2));

        std::vector<SError> errors = ErrorsOf(m_log, "CLoginLogic::_OnQueryClassInfoAnswer");
        errors.erase(errors.begin(), errors.begin() + errorsBefore);
        EXPECT_EQ(c.errors, errors);
        const std::vector<std::string> joins = m_log.Matching(kJoinLine);
        if (c.joinedWithStatus < 0) {
            EXPECT_EQ(joinsBefore, joins.size());
        } else {
            ASSERT_EQ(joinsBefore + 1, joins.size());
            EXPECT_NE(std::string::npos, joins.back().find("status=" + std::to_string(c.joinedWithStatus)));
            CRoomModel* room = SControlCenter::GetInstance()->GetRoomModel();
            ASSERT_NE(room->GetTeacher(), nullptr);
            EXPECT_EQ(1001, room->GetTeacher()->GetUid());
            EXPECT_EQ(2u, room->GetStudents().size());
            StudentPtr self = room->GetSelfStudent();
            if (c.identity == 1) {
                EXPECT_EQ(nullptr, self);
            } else {
                ASSERT_NE(self, nullptr);
                EXPECT_EQ(2001, self->GetUid());
                EXPECT_GE(self->GetVideoIndex(), 0);
            }
        }
        roomtest::CRoomTest::TearDown();
    }
}

// Ids of 2^31 and above from the class web API reach the messaging login
// (the decimal uid) and the audio/video join (the auid) unchanged.
TEST_F(LoginLogicTest, IdsAboveTwoToThe31ReachTheLoginAndTheJoin)
{
    _putenv("VANE_MQTT_BROKER=");  // both layers alone
    const size_t before = m_log.Count(kResponseEnd);
    CLoginLogic* login = Login(0, "bigids:tok-A");
    ASSERT_NE(login, nullptr);
    CRoomLogic* logic = SControlCenter::GetInstance()->GetRoomLogic();
    ASSERT_TRUE(logic && logic->CheckRtcRtm());  // as the class window does when it opens
    login->QueryClassInfo();
    ASSERT_TRUE(WaitForAnswers(before, 2));
    ASSERT_EQ(1u, m_log.Count(kJoinLine));
    StudentPtr self = SControlCenter::GetInstance()->GetRoomModel()->GetSelfStudent();
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(2147483648u, static_cast<uint32_t>(self->GetUid()));
    EXPECT_TRUE(m_log.WaitFor("CAgoraSignalling::Login: userId=2147483648, result=0", 1, kLayerWaitMs))
        << "no messaging login as 2147483648";
    EXPECT_TRUE(m_log.WaitFor("JoinChannel(): ChannelName=c42, uid=3000000000", 1, kLayerWaitMs))
        << "no audio/video join as 3000000000";
    EXPECT_TRUE(m_log.WaitFor("CRtcHandlerMgr::OnRtcChannelJoined(rtc=[0];channelId=[c42])", 1, kLayerWaitMs))
        << "the layer did not take the join";
    EXPECT_EQ(0u, m_log.Count("2147483647")) << "an id was clamped";
    logic->LeaveRoom();
    logic->StopRtcRtm();
}

TEST_F(LoginLogicTest, FailedUserListAloneShowsTheFailedText)
{
    CLoginLogic* login = Login(0, "tok-A");
    ASSERT_NE(login, nullptr);
    SControlCenter* center = SControlCenter::GetInstance();
    CWebRequest* web = center->GetWebRequest();
    // The class information arrives; the user list's connection closes.
    web->AccessClass("tok-A", 42, 0, center->GetDataCenter(), web->Answer(&CWebRequest::GetClassroomInfo));
    web->GetClassUserList("close:tok-A", 42, 0, true, center->GetDataCenter(),
                          web->Answer(&CWebRequest::OnClassUserListResponse));
    ASSERT_TRUE(WaitForAnswers(0, 2));
    const std::vector<SError> expected = {{L"query_classinfo_failed", kQueryFailed}};
    EXPECT_EQ(expected, ErrorsOf(m_log, "CLoginLogic::_OnQueryClassInfoAnswer"));
    EXPECT_EQ(0u, m_log.Count(kJoinLine));
    EXPECT_FALSE(center->GetRoomModel()->IsClassInfoComplete());
}

TEST_F(LoginLogicTest, ErrorCodeWithoutMessageShowsTheFailedText)
{
    CLoginLogic* login = Login(0, "tok-A");
    ASSERT_NE(login, nullptr);
    CWebRequest* web = SControlCenter::GetInstance()->GetWebRequest();
    web->GetClassroomInfo(NSNET::kTaskSucceeded, "", "/SmallClass/accessClass", "{\"code\":7}", 0);
    const std::vector<SError> expected = {{L"query_classinfo_failed", kQueryFailed}};
    EXPECT_EQ(expected, ErrorsOf(m_log, "CLoginLogic::_OnQueryClassInfoAnswer"));
}

TEST_F(LoginLogicTest, StartAndFinishReportTheServerMessageOrTheirText)
{
    struct SCase {
        bool start;
        const char* token;
        std::vector<SError> errors;  // posted notices
        bool accepted;
    };
    const SCase cases[] = {
        {true, "tok-T", {}, true},
        {true, "denied:tok-T", {{L"startclass_failed", L"class not found"}}, false},
        {true, "close:tok-T", {{L"startclass_failed", kStartFailed}}, false},
        {true, "nojson:tok-T", {{L"startclass_failed", kStartFailed}}, false},
        {false, "tok-T", {}, true},
        {false, "denied8:tok-T", {{L"startclass_failed", kNonAscii}}, false},
        {false, "err500:tok-T", {}, true},  // judged by its JSON
        {false, "empty:tok-T", {{L"startclass_failed", kFinishFailed}}, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.start ? "start " : "finish ") + c.token);
        const std::string who = c.start ? "CLoginLogic::_OnStartClassAnswer" : "CLoginLogic::_OnFinishClassAnswer";
        const std::string acceptedLine = who + (c.start ? ": class start accepted" : ": class finish accepted");
        const size_t before = m_log.Count(kResponseEnd);
        const size_t errorsBefore = ErrorsOf(m_log, who).size();
        const size_t acceptedBefore = m_log.Count(acceptedLine);
        CLoginLogic* login = Login(1, c.token);
        ASSERT_NE(login, nullptr);
        if (c.start)
            login->StartClass();
        else
            login->FinishClass();
        ASSERT_TRUE(WaitForAnswers(before, 1));
        std::vector<SError> errors = ErrorsOf(m_log, who);
        errors.erase(errors.begin(), errors.begin() + errorsBefore);
        EXPECT_EQ(c.errors, errors);
        EXPECT_EQ(acceptedBefore + (c.accepted ? 1 : 0), m_log.Count(acceptedLine));
        roomtest::CRoomTest::TearDown();
    }
}

}  // namespace
