// The class web API against the loopback fixture (tools/fixtures/class_api.py,
// started by class_api_prep.py): requests through the real request engine,
// answers on the UI thread into the room model and the login handlers.
#include "roomvane/web_request.h"

#include <windows.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classroom/model/classroom_host.h"
#include "classroom/model/data_center.h"
#include "classroom/model/room_model.h"
#include "classroom/tests/fake_host.h"
#include "common/deploy_settings.h"
#include "common/net/uploader.h"
#include "common/string_utils.h"
#include "common/ui_task_queue.h"
#include "platform/glog/glog_test_hooks.h"
#include "platform/soui/app.h"
#include "tests/support/test_env.h"
#include "tests/support/class_api_log.h"

namespace {

const unsigned kAnswerTimeoutMs = 60000;
const char kMacId[] = "00:1A:2B:3C:4D:5E";
const char kVersion[] = "5.2.0.12";
const char kCurlToken[] = "tok-A/\xC3\xA9~x";

enum ERequest { kAccess, kUserList, kStart, kStop, kLeave };

const char* PathOf(ERequest request)
{
    static const char* const paths[] = {"/SmallClass/accessClass", "/SmallClass/getClassUserList",
                                        "/SmallClass/startClassRoom", "/SmallClass/stopClassRoom",
                                        "/SmallClass/leaveClass"};
    return paths[request];
}

using classapi::HeaderValue;
using classapi::ReadRequestLog;
using classapi::SLogged;
using classapi::WriteDeployFile;

// Requests of one port and path whose body carries this form token.
std::vector<SLogged> LoggedWithToken(const std::string& port, const char* path, const std::string& token)
{
    std::vector<SLogged> found;
    const std::string field = "&token=" + UrlEncode(token) + "&";
    for (const SLogged& r : ReadRequestLog())
        if (r.port == port && r.path == path && r.body.find(field) != std::string::npos)
            found.push_back(r);
    return found;
}

class WebApiTest : public ::testing::Test {
protected:
    // One application object for the whole program, never deleted (as the
    // kit's own tests keep theirs).
    static void SetUpTestSuite()
    {
        if (!s_app)
            s_app = new SOUI::SApplication(nullptr, GetModuleHandleW(nullptr));
    }
    static void TearDownTestSuite() { CDeploySettings::GetInstance().UseFileForTesting(L""); }

    void SetUp() override
    {
        ASSERT_FALSE(vanetest::FixtureValue("PORT").empty()) << "run through the fixture step";
        UseBase("http://127.0.0.1:" + vanetest::FixtureValue("PORT"));
        m_uploader.reset(new CLogicUploader());
        m_host = std::make_shared<CFakeClassroomHost>();
        m_host->uploader = m_uploader.get();
        m_host->room = &m_room;
        SetClassroomHost(m_host);
        m_data.SetRegMacAddr(Utf8ToWide(kMacId).c_str());
        m_data.SetFileVersion(Utf8ToWide(kVersion).c_str());
        GLogTest::StartCapture();
    }

    void TearDown() override
    {
        // Nothing this test sent or received reaches the log: neither the
        // tokens nor the keys and tokens of the answers.
        for (const std::string& line : CapturedLog())
            for (const char* secret : {"tok-", "k-50", "k-60", "k-61", "r-10", "r-20"})
                EXPECT_EQ(std::string::npos, line.find(secret)) << line;
        GLogTest::StopCapture();
        m_uploader.reset();
        SetClassroomHost(nullptr);
    }

    // Every line logged since the test began.
    const std::vector<std::string>& CapturedLog()
    {
        for (std::string& line : GLogTest::TakeCaptured())
            m_log.push_back(std::move(line));
        return m_log;
    }

    // The facade makes the process's engine when none exists, and the old
    // facade's destructor frees it: the old one goes first.
    void NewEngine()
    {
        m_host->uploader = nullptr;
        m_uploader.reset();
        m_uploader.reset(new CLogicUploader());
        m_host->uploader = m_uploader.get();
    }

    void UseBase(const std::string& base)
    {
        std::wstring path = vanetest::FixtureFile("deploy_" + std::to_string(++m_deployFiles) + ".ini");
        WriteDeployFile(path, base);
    }

    void Send(ERequest request, const std::string& token)
    {
        const char* t = token.c_str();
        switch (request) {
        case kAccess:
            m_web.AccessClass(t, 42, 0, &m_data, m_web.Answer(&CWebRequest::GetClassroomInfo));
            break;
        case kUserList:
            m_web.GetClassUserList(t, 42, 0, true, &m_data, m_web.Answer(&CWebRequest::OnClassUserListResponse));
            break;
        case kStart:
            m_web.StartClassRoom(t, 42, 1, &m_data, m_web.Answer(&CWebRequest::Response_StartClass));
            break;
        case kStop:
            m_web.StopClassRoom(t, 42, 1, &m_data, m_web.Answer(&CWebRequest::Response_FinishClass));
            break;
        case kLeave:
            m_web.LeaveClass(t, 42, 1, &m_data, m_web.Answer(&CWebRequest::OnLeaveClassAnswer));
            break;
        }
    }

    // Waits (pumping this UI thread's messages) for `count` answers.
    bool WaitForAnswers(size_t count)
    {
        return vanetest::WaitUntil([&] { return m_host->AnswerCount() >= count; }, kAnswerTimeoutMs);
    }

    // Answers of the access and user-list requests of one user.
    void QueryClassInfo(const std::string& token)
    {
        Send(kAccess, token);
        Send(kUserList, token);
        ASSERT_TRUE(WaitForAnswers(2));
    }

    static SOUI::SApplication* s_app;
    std::vector<std::string> m_log;
    int m_deployFiles = 0;
    std::unique_ptr<CLogicUploader> m_uploader;
    std::shared_ptr<CFakeClassroomHost> m_host;
    CRoomModel m_room;
    CDataCenter m_data;
    CWebRequest m_web;
};

SOUI::SApplication* WebApiTest::s_app = nullptr;

}  // namespace

TEST_F(WebApiTest, AccessAndUserListFillTheRoomModel)
{
    QueryClassInfo("tok-A");
    std::vector<SAnswer> answers = m_host->Answers();
    ASSERT_EQ(2u, answers.size());
    for (const SAnswer& a : answers) {
        EXPECT_EQ("query", a.handler);
        EXPECT_TRUE(a.ok);
        EXPECT_EQ("", a.message);
        EXPECT_TRUE(a.onUiThread);  // answers touch the model on the UI thread only
    }
    EXPECT_TRUE(m_room.IsInClassRoom());
    EXPECT_TRUE(m_room.IsClassInfoComplete());
    EXPECT_EQ(0, m_room.GetClassRoomStatus());
    EXPECT_EQ(2, m_room.GetRecordingStatus());
    EXPECT_EQ(2001, m_room.GetUid());
    LessonInfo lesson = m_room.GetLessonInfo();
    EXPECT_EQ(7, lesson.lessonId);
    EXPECT_EQ(L"Loops", lesson.lessonName);
    EXPECT_EQ(1, lesson.codingType);
    EXPECT_EQ("http://127.0.0.1:8900/code", lesson.codingUrl);
    EXPECT_EQ(L"http://127.0.0.1:8900/lesson", m_room.GetLessonWebUrl());
    EXPECT_EQ("http://127.0.0.1:8900/chat", m_room.GetChatRoomUrl());
    VideoConf video = m_room.GetVideoConf();
    EXPECT_EQ(1, video.present);
    EXPECT_EQ(L"rtc-app", video.appId);
    EXPECT_EQ("c42", video.channelName);
    EXPECT_EQ(6001, video.auid);
    EXPECT_EQ("k-6001", video.channelKey);
    EXPECT_EQ(6002, video.auid2);
    EXPECT_EQ("", video.channelKey3);
    std::vector<MsgConf> msg = m_room.GetMsgConfs();
    ASSERT_EQ(1u, msg.size());
    EXPECT_EQ(L"rtm-app", msg[0].appId);
    EXPECT_EQ("s42", msg[0].channelName);
    EXPECT_EQ(2001, msg[0].auid);
    EXPECT_EQ("r-2001", msg[0].token);
    EXPECT_EQ(1, msg[0].type);

    ASSERT_TRUE(m_room.RebuildUsers());
    ASSERT_TRUE(m_room.GetTeacher());
    EXPECT_EQ(L"Teacher", m_room.GetTeacher()->GetName());
    EXPECT_EQ(5002, m_room.GetTeacher()->GetRtcUid2());
    ASSERT_EQ(2u, m_room.GetStudents().size());
    ASSERT_TRUE(m_room.GetSelfStudent());
    EXPECT_EQ(L"Ann", m_room.GetSelfStudent()->GetName());
    EXPECT_EQ(L"Bo", m_room.FindStudentByRtcUid(6101)->GetName());

    // The answers went through the runner (the log is what TearDown checks
    // for secrets, so it must hold these lines).
    int runs = 0, parsed = 0;
    for (const std::string& line : CapturedLog()) {
        runs += line == "do response: start";
        parsed += line == "web --> GetClassroomInfo" || line == "web --> GetLessonStudentInfo";
    }
    EXPECT_EQ(2, runs);
    EXPECT_EQ(2, parsed);
}

// Lenient answers: keys in other letter case, integers as texts, "code" as
// "0", an HTTP 500 with a JSON body: all read like the plain answer.
TEST_F(WebApiTest, LenientAnswersReadAlike)
{
    for (const char* scenario : {"upper", "strnum", "codestr", "err500"}) {
        SCOPED_TRACE(scenario);
        CRoomModel room;
        m_host->room = &room;
        size_t before = m_host->AnswerCount();
        Send(kAccess, std::string(scenario) + ":tok-T");
        Send(kUserList, std::string(scenario) + ":tok-T");
        ASSERT_TRUE(WaitForAnswers(before + 2));
        std::vector<SAnswer> answers = m_host->Answers();
        EXPECT_TRUE(answers[before].ok && answers[before + 1].ok);
        EXPECT_TRUE(room.IsClassInfoComplete());
        EXPECT_EQ(1001, room.GetUid());
        EXPECT_EQ(5003, room.GetVideoConf().auid3);
        EXPECT_EQ("k-5003", room.GetVideoConf().channelKey3);
        EXPECT_EQ(1280, room.GetRecordingEncodingSize().width);
        m_host->room = &m_room;
        NewEngine();  // a fresh engine holds no finished duplicate
    }
}

// Every failure ends in its own handler, as a failure, with the server's
// message or an empty one; never a silent wait.
TEST_F(WebApiTest, FailuresReachTheirHandlers)
{
    const std::string kUtf8Message = "\xE8\xAF\xBE\xE5\xA0\x82\xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8";
    struct {
        const char* token;
        ERequest request;
        const char* handler;
        std::string message;
        int attempts;  // requests the fixture sees; 0: not counted
    } cases[] = {
        {"denied:tok-T", kAccess, "query", "class not found", 1},
        {"denied8:tok-T", kAccess, "query", kUtf8Message, 1},  // non-ASCII passes unchanged
        {"nodata:tok-T", kAccess, "query", "", 1},
        {"nojson:tok-T", kAccess, "query", "", 1},
        {"close:tok-T", kAccess, "query", "", 2},  // tried twice
        {"empty:tok-T", kAccess, "query", "", 2},  // an empty answer is a failure, retried
        {"nojson:tok-T", kUserList, "query", "", 1},
        {"nodata:tok-T", kUserList, "query", "", 1},
        {"denied:tok-T", kUserList, "query", "class not found", 1},
        {"close:tok-T", kUserList, "query", "", 2},
        {"denied:tok-T", kStart, "start", "class not found", 1},
        {"nojson:tok-T", kStart, "start", "", 1},
        {"close:tok-T", kStart, "start", "", 2},
        {"denied8:tok-T", kStop, "finish", kUtf8Message, 1},
        {"empty:tok-T", kStop, "finish", "", 2},
        {"nojson:tok-T", kStop, "finish", "", 1},
    };
    const std::string port = vanetest::FixtureValue("PORT");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.token) + " " + PathOf(c.request));
        size_t before = m_host->AnswerCount();
        size_t loggedBefore = LoggedWithToken(port, PathOf(c.request), c.token).size();
        Send(c.request, c.token);
        ASSERT_TRUE(WaitForAnswers(before + 1));
        SAnswer a = m_host->Answers()[before];
        EXPECT_EQ(c.handler, a.handler);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(c.message, a.message);
        EXPECT_TRUE(a.onUiThread);
        if (c.attempts) {
            EXPECT_EQ(static_cast<size_t>(c.attempts),
                      LoggedWithToken(port, PathOf(c.request), c.token).size() - loggedBefore);
        }
        NewEngine();
    }
    EXPECT_EQ(static_cast<size_t>(sizeof(cases) / sizeof(cases[0])), m_host->AnswerCount());
}

TEST_F(WebApiTest, RefusedConnectionIsAFailureOfEachRequest)
{
    UseBase("http://127.0.0.1:" + vanetest::FixtureValue("CLOSED_PORT"));
    Send(kAccess, "tok-T");
    Send(kStart, "tok-T");
    Send(kStop, "tok-T");
    ASSERT_TRUE(WaitForAnswers(3));
    std::vector<SAnswer> answers = m_host->Answers();
    const char* handlers[] = {"query", "start", "finish"};  // in the order sent
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(handlers[i], answers[i].handler);
        EXPECT_FALSE(answers[i].ok);
        EXPECT_EQ("", answers[i].message);
    }
    EXPECT_FALSE(m_room.IsInClassRoom());
}

TEST_F(WebApiTest, SlowServerStillAnswers)
{
    Send(kStart, "slow:tok-T");
    ASSERT_TRUE(WaitForAnswers(1));
    SAnswer a = m_host->Answers()[0];
    EXPECT_EQ("start", a.handler);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(3, m_room.GetRecordingStatus());
}

// The engine shutting down with a request in flight: the request is
// discarded, and its handler hears of it as a failure.
TEST_F(WebApiTest, DiscardAtShutdownIsReportedAsAFailure)
{
    const std::string port = vanetest::FixtureValue("PORT");
    Send(kStart, "hold:tok-T");
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !LoggedWithToken(port, PathOf(kStart), "hold:tok-T").empty(); },
                                    kAnswerTimeoutMs));
    m_uploader.reset();  // the held request is still open
    m_host->uploader = nullptr;
    ASSERT_TRUE(WaitForAnswers(1));
    SAnswer a = m_host->Answers()[0];
    EXPECT_EQ("start", a.handler);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ("", a.message);
}

// Ids at and above 2^31 pass whole (as the unsigned 32-bit id in the records'
// 32-bit fields), as numbers and as numeric texts; ids outside
// -2147483648..4294967295 are refused with a log line and read as no id.
TEST_F(WebApiTest, IdsAboveTwoToThe31PassWholeOthersAreRefused)
{
    for (const char* scenario : {"bigids", "bigidstext"}) {
        SCOPED_TRACE(scenario);
        CRoomModel room;
        m_host->room = &room;
        const size_t before = m_host->AnswerCount();
        Send(kAccess, std::string(scenario) + ":tok-A");
        Send(kUserList, std::string(scenario) + ":tok-A");
        ASSERT_TRUE(WaitForAnswers(before + 2));
        EXPECT_EQ(2147483648u, static_cast<uint32_t>(room.GetUid()));
        const VideoConf video = room.GetVideoConf();
        EXPECT_EQ(3000000000u, static_cast<uint32_t>(video.auid));
        EXPECT_EQ(4294967295u, static_cast<uint32_t>(video.auid2));
        EXPECT_EQ(3000000001u, static_cast<uint32_t>(video.auid3));
        const std::vector<MsgConf> msg = room.GetMsgConfs();
        ASSERT_EQ(1u, msg.size());
        EXPECT_EQ(2147483648u, static_cast<uint32_t>(msg[0].auid));
        const ClassUserInfo self = room.FindStudentInfo(static_cast<int>(2147483648u));
        EXPECT_EQ(2147483648u, static_cast<uint32_t>(self.uid));
        EXPECT_EQ(3000000000u, static_cast<uint32_t>(self.auid));
        EXPECT_EQ(4294967295u, static_cast<uint32_t>(self.auid2));
        ASSERT_TRUE(room.RebuildUsers());
        ASSERT_TRUE(room.GetSelfStudent()) << "the own uid finds the own record";
        EXPECT_EQ(3000000000u, static_cast<uint32_t>(room.GetSelfStudent()->GetRtcUid()));
        m_host->room = &m_room;
        NewEngine();
    }

    CRoomModel room;
    m_host->room = &room;
    const size_t before = m_host->AnswerCount();
    const size_t logBefore = CapturedLog().size();
    Send(kAccess, "badids:tok-A");
    ASSERT_TRUE(WaitForAnswers(before + 1));
    EXPECT_TRUE(m_host->Answers()[before].ok);
    EXPECT_EQ(0, room.GetUid());
    EXPECT_EQ(0, room.GetVideoConf().auid);
    EXPECT_EQ(0, room.GetVideoConf().auid2);
    EXPECT_EQ(0, room.GetMsgConfs().at(0).auid);
    int refused = 0;
    const std::vector<std::string>& log = CapturedLog();
    for (size_t i = logBefore; i < log.size(); ++i)
        refused += log[i].find("CWebRequest: id out of range, refused") != std::string::npos;
    EXPECT_EQ(4, refused);
    m_host->room = &m_room;
    NewEngine();
}

// A server that keeps its ids in a signed 32-bit column writes an id above
// 2^31 in its signed form: that is the same id, so the user still enters the
// class. Every id of both answers carries the row's value, as a number and as
// a numeric text; only values outside -2147483648..4294967295 are no id.
TEST_F(WebApiTest, SignedFormOfAnIdIsTheSameId)
{
    struct SCase {
        const char* value;
        bool accepted;
        uint32_t id;
    };
    const SCase cases[] = {
        {"-1294967296", true, 3000000000u}, {"-1", true, 4294967295u},
        {"-2147483648", true, 2147483648u}, {"-2147483649", false, 0},
        {"4294967295", true, 4294967295u},  {"4294967296", false, 0},
        {"2147483647", true, 2147483647u},  {"1", true, 1u},
    };
    for (const SCase& c : cases) {
        for (const char* form : {"id_", "idtext_"}) {
            const std::string scenario = std::string(form) + c.value;
            SCOPED_TRACE(scenario);
            CRoomModel room;
            m_host->room = &room;
            const size_t before = m_host->AnswerCount();
            const size_t logBefore = CapturedLog().size();
            Send(kAccess, scenario + ":tok-A");
            Send(kUserList, scenario + ":tok-A");
            ASSERT_TRUE(WaitForAnswers(before + 2));
            EXPECT_TRUE(m_host->Answers()[before].ok);
            const VideoConf video = room.GetVideoConf();
            const std::vector<MsgConf> msg = room.GetMsgConfs();
            ASSERT_EQ(1u, msg.size());
            for (int32_t read : {room.GetUid(), video.auid, video.auid2, video.auid3, msg[0].auid})
                EXPECT_EQ(c.id, static_cast<uint32_t>(read));
            if (c.accepted) {
                const ClassUserInfo self = room.FindStudentInfo(static_cast<int32_t>(c.id));
                EXPECT_EQ(c.id, static_cast<uint32_t>(self.uid));
                EXPECT_EQ(c.id, static_cast<uint32_t>(self.auid));
                EXPECT_EQ(c.id, static_cast<uint32_t>(self.auid2));
            }
            int refused = 0;
            const std::vector<std::string>& log = CapturedLog();
            for (size_t i = logBefore; i < log.size(); ++i)
                refused += log[i].find("CWebRequest: id out of range, refused") != std::string::npos;
            // Five ids in the class's answer, three in the first student's.
            EXPECT_EQ(c.accepted ? 0 : 8, refused);
            m_host->room = &m_room;
            NewEngine();
        }
    }
}

TEST_F(WebApiTest, AnswerDetailsIntoTheRoomModel)
{
    struct {
        const char* token;
        int classRoomStatus;
        int recordingStatus;
        uint32_t flags;  // after access and user list
        int w2, h2, w3, h3;
        const wchar_t* annName;  // "" when the earlier record was kept
    } cases[] = {
        {"tok-T", 0, 2, kClassInfoComplete, 1120, 630, 1280, 720, L"Ann"},
        {"status1:tok-T", 1, 2, kClassInfoComplete, 1120, 630, 1280, 720, L"Ann"},
        {"status2:tok-T", 2, 2, kClassInfoComplete, 1120, 630, 1280, 720, L"Ann"},
        {"status3:tok-T", -1, 2, kClassInfoComplete, 1120, 630, 1280, 720, L"Ann"},  // ignored
        {"rec0:tok-T", 0, 0, kClassInfoComplete, 1120, 630, 1280, 720, L"Ann"},  // ignored
        {"noconf:tok-T", 0, 2, kClassInfoLesson | kClassInfoUid | kClassInfoTeacher | kClassInfoStudents, 1120, 630,
         1280, 720, L"Ann"},
        {"hugedim:tok-T", 0, 2, kClassInfoComplete, kMaxEncodingSide, kMinEncodingSide, kMinEncodingSide,
         kMaxEncodingSide, L"Ann"},
        {"nolist:tok-T", 0, 2, kClassInfoComplete, 1120, 630, 1280, 720, L""},  // bit 16 still set
        // A side that is not positive: the size that was there stays.
        {"negdim:tok-T", 0, 2, kClassInfoComplete, 1120, 630, 1280, 720, L"Ann"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        CRoomModel room;
        // Student records of an earlier answer, which "nolist" must keep.
        ClassUserInfo a, b;
        a.uid = 2001;
        b.uid = 2002;
        room.SetStudentInfos({a, b});
        m_host->room = &room;
        size_t before = m_host->AnswerCount();
        Send(kAccess, c.token);
        Send(kUserList, c.token);
        ASSERT_TRUE(WaitForAnswers(before + 2));
        EXPECT_EQ(c.classRoomStatus, room.GetClassRoomStatus());
        EXPECT_EQ(c.recordingStatus, room.GetRecordingStatus());
        EXPECT_EQ(c.flags, room.GetClassInfoFlags());
        EXPECT_EQ(c.w2, room.GetCamera2EncodingSize().width);
        EXPECT_EQ(c.h2, room.GetCamera2EncodingSize().height);
        EXPECT_EQ(c.w3, room.GetRecordingEncodingSize().width);
        EXPECT_EQ(c.h3, room.GetRecordingEncodingSize().height);
        EXPECT_EQ(c.annName, room.FindStudentInfo(2001).name);
        EXPECT_EQ(2002, room.FindStudentInfo(2002).uid);
        m_host->room = &m_room;
        NewEngine();
    }
}

// Our form against the one the real curl command sent for the same values
// (class_api_prep.py), request by request: same body bytes, same content type.
TEST_F(WebApiTest, BodiesMatchCurlByteForByte)
{
    const std::string port = vanetest::FixtureValue("PORT");
    const std::string curlPort = vanetest::FixtureValue("PORT2");
    for (ERequest request : {kAccess, kUserList, kStart, kStop, kLeave})
        Send(request, kCurlToken);
    // The leave answer reaches no handler: wait for the log instead.
    ASSERT_TRUE(WaitForAnswers(4));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !LoggedWithToken(port, PathOf(kLeave), kCurlToken).empty(); },
                                    kAnswerTimeoutMs));
    for (ERequest request : {kAccess, kUserList, kStart, kStop, kLeave}) {
        SCOPED_TRACE(PathOf(request));
        std::vector<SLogged> ours = LoggedWithToken(port, PathOf(request), kCurlToken);
        std::vector<SLogged> curls = LoggedWithToken(curlPort, PathOf(request), kCurlToken);
        ASSERT_EQ(1u, ours.size());
        ASSERT_EQ(1u, curls.size());
        EXPECT_EQ("POST", ours[0].method);
        EXPECT_EQ(curls[0].body, ours[0].body);
        EXPECT_EQ("platform=windows&macid=00%3A1A%3A2B%3A3C%3A4D%3A5E&version=5.2.0.12&token=tok-A%2F%C3%A9~x"
                  "&timetable_id=42",
                  ours[0].body);
        EXPECT_EQ(HeaderValue(curls[0].headers, "Content-Type"), HeaderValue(ours[0].headers, "Content-Type"));
        EXPECT_EQ("application/x-www-form-urlencoded;", HeaderValue(ours[0].headers, "Content-Type"));
        EXPECT_EQ("", HeaderValue(ours[0].headers, "Cookie"));  // the request cookie is empty
    }
}

// A known limit of the request engine: a second startClassRoom while the
// first is still held by the engine (same address and path) is dropped
// without notice, so only the first one is ever answered. Callers see that
// one answer (here: the failure of the discard at shutdown).
TEST_F(WebApiTest, SecondIdenticalRequestInFlightIsDropped)
{
    const std::string port = vanetest::FixtureValue("PORT");
    Send(kStart, "hold:tok-B");
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !LoggedWithToken(port, PathOf(kStart), "hold:tok-B").empty(); },
                                    kAnswerTimeoutMs));
    Send(kStart, "hold:tok-B");
    m_host->uploader = nullptr;
    m_uploader.reset();  // discards the first; every result is posted before this returns
    ASSERT_TRUE(WaitForAnswers(1));
    CUiTaskQueue::GetInstance().RunPending();
    EXPECT_EQ(1u, m_host->AnswerCount());
    EXPECT_EQ(1u, LoggedWithToken(port, PathOf(kStart), "hold:tok-B").size());
}

// Start and finish answers, and an accessClass success without "data"
// (which still marks the room entered, so leaving is reported later).
TEST_F(WebApiTest, StartFinishAndEnteredWithoutData)
{
    struct {
        const char* token;
        ERequest request;
        const char* handler;
        bool ok;
        int recordingStatus;  // after the answer
    } cases[] = {
        {"tok-T", kStart, "start", true, 3},
        {"nodata:tok-T", kStart, "start", true, 0},  // success without data: status untouched
        {"codestr:tok-T", kStop, "finish", true, 0},
        {"tok-T", kStop, "finish", true, 0},
        {"nodata:tok-T", kAccess, "query", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.token) + " " + PathOf(c.request));
        CRoomModel room;
        m_host->room = &room;
        size_t before = m_host->AnswerCount();
        Send(c.request, c.token);
        ASSERT_TRUE(WaitForAnswers(before + 1));
        SAnswer a = m_host->Answers()[before];
        EXPECT_EQ(c.handler, a.handler);
        EXPECT_EQ(c.ok, a.ok);
        EXPECT_EQ("", a.message);
        EXPECT_EQ(c.recordingStatus, room.GetRecordingStatus());
        EXPECT_EQ(c.request == kAccess, room.IsInClassRoom());
        m_host->room = &m_room;
        NewEngine();
    }
}
