// The application controller: Hubvane's command line read back into the
// login logic, the data centre and the layout flag; the escapes of the class
// parameters; one controller per process; a second Exit; no token in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browser/cef_startup.h"
#include "roomvane/control_center.h"
#include "roomvane/login_logic.h"
#include "classroom/model/data_center.h"
#include "classroom/model/room_model.h"
#include "classroom/tests/log_watch.h"
#include "classroom/tests/support/room_test_support.h"
#include "roomvane/ui_logic.h"
#include "common/config_ini.h"
#include "common/path_manager.h"
#include "tests/support/hubvane_command_line.h"
#include "webapi/web_request_core.h"

namespace {

// Every byte but ASCII letters and digits as "%XX", as Hubvane escapes the
// class parameters.
std::wstring Escape(const std::string& text)
{
    // Indexed by half a byte: for "{", 0x7B, the high half is 7 and the low half 11, which gives
    // "%7B".
    static const char kHex[] = "0123456789ABCDEF";
    std::wstring out;
    // Read as unsigned so that UTF-8 bytes from 0x80 up stay positive, both for isalnum and as
    // indexes into kHex.
    for (unsigned char c : text) {
        if (isalnum(c)) {
            out += static_cast<wchar_t>(c);
        } else {
            out += L'%';
            out += static_cast<wchar_t>(kHex[c >> 4]);
            out += static_cast<wchar_t>(kHex[c & 15]);
        }
    }
    return out;
}

// Builds a line in which every entry ends with a comma: identity "0" and "{}" give
// "identity=0,liveInfo=%7B%7D,". A null identity leaves that key out altogether.
std::wstring LiveInfoLine(const char* identity, const std::string& liveInfo)
{
    std::wstring line;
    if (identity)
        line += L"identity=" + std::wstring(identity, identity + strlen(identity)) + L",";
    return line + L"liveInfo=" + Escape(liveInfo) + L",";
}

enum ERole { kNoRole, kStudentRole, kTeacherRole };

// Tells the role from the dynamic type of the UI logic, so a test table can name the class it
// expects. A null logic, or one of neither type, gives kNoRole.
ERole RoleOf(CUILogic* logic)
{
    if (!logic)
        return kNoRole;
    if (dynamic_cast<CUILogic_Teacher*>(logic))
        return kTeacherRole;
    return dynamic_cast<CUILogic_Student*>(logic) ? kStudentRole : kNoRole;
}

class ControllerTest : public roomtest::CRoomTest {
protected:
    // The log watch runs before the test body makes its controller, so the lines of the
    // controller's start-up are caught too.
    void SetUp() override { m_log.Start(); }
    // The base class tears the controller down first, while the watch is still running; stopping
    // the watch earlier would lose the lines of that teardown.
    void TearDown() override
    {
        roomtest::CRoomTest::TearDown();
        m_log.Stop();
    }

    CLogWatch m_log;
};

TEST_F(ControllerTest, CommandLineFillsTheLoginLogicAndTheLayoutFlag)
{
    struct SCase {
        const char* name;
        std::wstring line;
        int identity;
        std::string token;
        int timetableId;
        bool smallClass;
        ERole role;
    };
    // A timetable id is taken from a number or from the leading digits of a text, so "12abc" gives
    // 12, and a missing one gives 0. A class size of 2, as number or text, means the small-class
    // layout; 1 or none does not. An identity that is missing or not a number reads as 0, the
    // student.
    const SCase cases[] = {
        // The line exactly as Hubvane writes it for a teacher.
        {"hubvane line",
         L"identity=1,liveInfo=%7B%22token%22%3A%22t%22%2C%22timetable_id%22%3A%2212%22%2C%22class_size%22%3A2%7D,", 1,
         "t", 12, true, kTeacherRole},
        {"timetable as number", LiveInfoLine("0", R"({"token":"x","timetable_id":12,"class_size":1})"), 0, "x", 12,
         false, kStudentRole},
        {"timetable with trailing letters", LiveInfoLine("0", R"({"token":"x","timetable_id":"12abc"})"), 0, "x", 12,
         false, kStudentRole},
        {"class size as text", LiveInfoLine("0", R"({"token":"x","class_size":"2"})"), 0, "x", 0, true, kStudentRole},
        {"class size absent", LiveInfoLine("1", R"({"token":"x","timetable_id":7})"), 1, "x", 7, false, kTeacherRole},
        // "+" in the token travels as %2B; a "+" of the line is a blank.
        {"escaped plus and blank", L"identity=0,liveInfo=%7B%22token%22%3A%22a%2Bb+c%22%7D,", 0, "a+b c", 0, false,
         kStudentRole},
        {"liveInfo not JSON", L"identity=1,liveInfo=not+json%7B,", 1, "", 0, false, kTeacherRole},
        {"token not a text", LiveInfoLine("1", R"({"token":5,"timetable_id":-3})"), 1, "", -3, false, kTeacherRole},
        {"nothing given", L"", 0, "", 0, false, kStudentRole},
        {"identity not a number", LiveInfoLine("abc", R"({"token":"x"})"), 0, "x", 0, false, kStudentRole},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_bLcLayout = !c.smallClass;  // a stale value must not survive
        SControlCenter* center = CreateControllerFromLine(c.line);
        ASSERT_NE(center, nullptr);
        CLoginLogic* login = center->GetLoginLogic();
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(c.identity, login->GetIdentity());
        EXPECT_EQ(c.token, login->GetToken());
        EXPECT_EQ(c.timetableId, login->GetTimetableId());
        // The course id is the timetable id as decimal text, so -3 has to come back as "-3" and a
        // missing id as "0".
        EXPECT_EQ(std::to_wstring(c.timetableId), login->GetCourseId());
        EXPECT_EQ(c.smallClass, g_bLcLayout);
        EXPECT_EQ(c.role, RoleOf(center->GetUILogic()));
        EXPECT_NE(center->GetLayoutMetrics(), nullptr);
        // Only one controller exists per process, and a second CreateInstance does not read its
        // line. Each case therefore has to remove its controller before the next one is made.
        roomtest::CRoomTest::TearDown();
    }
}

// The controller and its login logic still exist for identity 2; only the UI logic is null. Code
// that gets a controller must therefore test GetUILogic separately before it goes on to a
// classroom.
TEST_F(ControllerTest, AnIdentityOtherThanStudentOrTeacherStartsNoClassroom)
{
    SControlCenter* center = CreateControllerFromLine(LiveInfoLine("2", R"({"token":"x","timetable_id":5})"));
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(2, center->GetLoginLogic()->GetIdentity());
    EXPECT_EQ(nullptr, center->GetUILogic());
    // The blank after the 2 keeps a longer number such as 20 from matching.
    const std::vector<std::string> reason = m_log.Matching("SControlCenter::Init: identity 2 ");
    ASSERT_EQ(1u, reason.size());
    EXPECT_NE(std::string::npos, reason[0].find("no classroom can start"));
}

TEST_F(ControllerTest, CommandLineTextsReachTheDataCentre)
{
    // Values end at the comma, so the blank in "Windows 10" and the colons of the address need no
    // escaping here.
    SControlCenter* center = CreateControllerFromLine(
        L"fileVersion=5.2.0.12,identity=0,liveInfo=%7B%7D,logFilePrefix=room,loginToken=LT,lsStartTime=1700000000,"
        L"osBit=64,osName=Windows 10,regMacAddr=00:1A:2B,startType=mainstartup,userKey=uk-1,");
    ASSERT_NE(center, nullptr);
    CDataCenter* data = center->GetDataCenter();
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(L"5.2.0.12", data->GetFileVersion());
    EXPECT_STREQ(L"LT", data->GetLoginToken());
    EXPECT_STREQ(L"1700000000", data->GetLsStartTime());
    EXPECT_STREQ(L"64", data->GetOsBit());
    EXPECT_STREQ(L"Windows 10", data->GetOsName());
    EXPECT_STREQ(L"00:1A:2B", data->GetRegMacAddr());
    EXPECT_STREQ(L"uk-1", data->GetUserKey());
    EXPECT_STREQ(L"room", data->GetLogFilePrefix());
    // The data centre holds liveInfo already decoded: "%7B%7D" has become "{}".
    EXPECT_EQ(L"{}", data->GetLiveInfo());
    // Without this teardown the next line would not be read, and the texts of the first controller
    // would still be there.
    roomtest::CRoomTest::TearDown();

    // Absent keys read as empty texts, never as null.
    center = CreateControllerFromLine(L"identity=0,");
    data = center->GetDataCenter();
    for (const wchar_t* text : {data->GetFileVersion(), data->GetLoginToken(), data->GetUserKey(),
                                data->GetRegMacAddr(), data->GetOsName(), data->GetLsStartTime()}) {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(L"", text);
    }
}

TEST_F(ControllerTest, HubvanesWholeLineIsReadAsWritten)
{
    // The line as Hubvane writes it; the controller gets what the entry point
    // is handed, the text after the program's quoted path and the blank.
    vanetest::SHubvaneLaunch launch;
    // Only the system name is set; the file version, the address and the empty token and key
    // expected below come from the defaults of the launch structure.
    launch.osName = L"Windows 10 Pro";
    const std::string liveInfo = vanetest::SampleLiveInfo("tok-A", 2, 42);
    const std::wstring whole = vanetest::HubvaneCommandLine(L"C:\\Program Files\\Vane\\Roomvane.exe", liveInfo, launch);
    ASSERT_EQ(0u, whole.find(L"\"C:\\Program Files\\Vane\\Roomvane.exe\" ")) << whole;
    // The first quote followed by a blank closes the program path; adding 2 skips both characters,
    // so the text begins with the first key.
    SControlCenter* center = CreateControllerFromLine(whole.substr(whole.find(L"\" ") + 2));
    ASSERT_NE(center, nullptr);
    CDataCenter* data = center->GetDataCenter();
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(L"5.2.0.12", data->GetFileVersion());
    EXPECT_STREQ(L"Windows 10 Pro", data->GetOsName());
    EXPECT_STREQ(L"00:1A:2B:3C:4D:5E", data->GetRegMacAddr());
    EXPECT_STREQ(L"", data->GetLoginToken());
    EXPECT_STREQ(L"", data->GetUserKey());
    // The expected text is widened byte by byte, which matches the decoded value only as long as
    // the sample is plain ASCII.
    EXPECT_EQ(std::wstring(liveInfo.begin(), liveInfo.end()), data->GetLiveInfo());
}

TEST_F(ControllerTest, StartUpAppliesTheSavedDevicesAndBrowserFlags)
{
    // The settings file in the program folder, as the devices dialog saves it.
    const std::wstring path = CPathManager::GetInstance().GetConfigFile();
    // Checked before anything is written: the test overwrites this file and deletes it afterwards,
    // which would destroy settings that were already there.
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str())) << "a config.dat is in the way";
    // Deletes the file on every way out, a failed ASSERT included. It is declared after the check
    // above, so a file found there is not removed, and after `path`, which it refers to and which
    // must outlive it.
    struct SRemove {
        const std::wstring& path;
        ~SRemove() { DeleteFileW(path.c_str()); }
    } remove{path};
    {
        // A separate settings object writes the file, so the values can reach the controller only
        // by being loaded from disk at start-up.
        CConfigIni saved;
        saved.Load(path.c_str());
        saved.SetCameraDev("cam-1");
        saved.SetCamera2Dev("doc-cam");
        // The bytes C3 A9 are "é" in UTF-8; the microphone model must give it back as the single
        // wide character U+00E9.
        saved.SetMicphoneDev("mic-\xC3\xA9");
        saved.SetWebglCompatible(true);
        saved.SetDisableMediaFoundationVideoCapture(true);
        ASSERT_TRUE(saved.Save());
    }
    // Both flags start out false, so finding them true later shows that start-up applied the saved
    // values.
    SetWebglCompatible(false);
    SetDisableMediaFoundationCapture(false);

    SControlCenter* center = CreateControllerFromLine(LiveInfoLine("1", R"({"token":"t","timetable_id":12})"));
    ASSERT_NE(center, nullptr);
    CRoomModel* room = center->GetRoomModel();
    EXPECT_EQ(L"cam-1", room->GetCameraModel()->GetCurrentDevice());
    EXPECT_EQ(L"doc-cam", room->GetHighmeterModel()->GetCurrentDevice());
    EXPECT_EQ(L"mic-\u00e9", room->GetMicphoneModel()->GetCurrentDevice());
    EXPECT_TRUE(IsWebglCompatible());
    EXPECT_TRUE(IsDisableMediaFoundationCapture());
    // Speaker (none saved), camera, second camera and microphone, each id on
    // a line of its own, as stored.
    const std::vector<std::string> ids = {"", "cam-1", "doc-cam", "mic-\xC3\xA9"};
    const std::vector<std::string>& lines = m_log.Lines();
    bool logged = false;
    // Slides a window of four lines over the log, since the ids must stand next to each other and
    // in this order. Adding on the left side, rather than subtracting from lines.size(), keeps the
    // unsigned arithmetic from wrapping when fewer than four lines were logged.
    for (size_t i = 0; i + ids.size() <= lines.size() && !logged; ++i)
        logged = std::equal(ids.begin(), ids.end(), lines.begin() + i);
    EXPECT_TRUE(logged);
    EXPECT_EQ(1u, m_log.CountExact("CLoginLogic::Init()"));

    // The process-wide settings go back to what the other tests expect.
    std::shared_ptr<CConfigIni> config = CConfigIni::GetInstance();
    config->SetCameraDev("");
    config->SetCamera2Dev("");
    config->SetMicphoneDev("");
    config->SetWebglCompatible(false);
    config->SetDisableMediaFoundationVideoCapture(false);
    SetWebglCompatible(false);
    SetDisableMediaFoundationCapture(false);
}

TEST(UrlDecode, DecodesEscapesInEitherCaseAndKeepsBrokenOnes)
{
    struct SCase {
        const char* in;
        std::string out;
    };
    // An escape counts only with two hex digits after the percent sign; otherwise that sign is
    // kept and reading goes on with the next character. So "%%41" keeps the first sign and turns
    // "%41" into "A". The "%00" case gives its length, 3, because a plain literal would end at the
    // zero byte.
    const SCase cases[] = {
        {"a+b%41", "a bA"}, {"%4", "%4"},
        {"%", "%"},         {"100%", "100%"},
        {"%4a%4A", "JJ"},   {"%e4%B8%ad", "\xE4\xB8\xAD"},
        {"%zz", "%zz"},     {"%g1%41", "%g1A"},
        {"%%41", "%A"},     {"a%00b", std::string("a\0b", 3)},
        {"", ""},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.out, UrlDecode(c.in)) << c.in;
}

TEST_F(ControllerTest, SecondCreateInstanceReturnsTheControllerWithoutReadingTheLineAgain)
{
    SControlCenter* first = CreateControllerFromLine(LiveInfoLine("1", R"({"token":"t","timetable_id":12})"));
    ASSERT_NE(first, nullptr);
    // Identity, token and timetable id all differ from the first line, so reading this one would
    // show in at least one of the checks below.
    SControlCenter* second = SControlCenter::CreateInstance(LiveInfoLine("0", R"({"token":"u","timetable_id":99})"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, SControlCenter::GetInstance());
    EXPECT_EQ(1, first->GetLoginLogic()->GetIdentity());
    EXPECT_EQ("t", first->GetLoginLogic()->GetToken());
    EXPECT_EQ(12, first->GetLoginLogic()->GetTimetableId());
    // One parse line in the log confirms that the second call did not even start to read its text.
    EXPECT_EQ(1u, m_log.Count("SControlCenter::_ParseCmdLine"));
}

TEST_F(ControllerTest, ExitTwiceIsHarmlessAndLogsTwice)
{
    SControlCenter* center = CreateControllerFromLine(LiveInfoLine("1", R"({"token":"t","timetable_id":12})"));
    ASSERT_NE(center, nullptr);
    center->Exit();
    center->Exit();
    EXPECT_EQ(2u, m_log.Count("SControlCenter::Exit"));
    EXPECT_EQ(2u, m_log.Count("CLoginLogic::Leave()"));
    EXPECT_EQ(2u, m_log.Count("CLoginLogic::LeaveEnd"));
    // Everything is still there for the destructor (the fixture exits once
    // more before deleting).
    EXPECT_NE(center->GetUploader(), nullptr);
    EXPECT_NE(center->GetDownloader(), nullptr);
    EXPECT_NE(center->GetPluginManager(), nullptr);
    roomtest::CRoomTest::TearDown();
    // The teardown exits the controller once more, which makes three with the two calls above.
    EXPECT_EQ(3u, m_log.Count("SControlCenter::Exit"));
    EXPECT_EQ(nullptr, SControlCenter::GetInstance());
}

TEST_F(ControllerTest, TokensNeverReachTheLog)
{
    // Both tokens contain the word "secret", so a single search further down covers the login
    // token and the one inside liveInfo.
    SControlCenter* center = CreateControllerFromLine(L"identity=1,loginToken=LT-secret-1,liveInfo=" +
                                                      Escape(R"({"token":"LI-secret-2","timetable_id":12})") + L",");
    ASSERT_NE(center, nullptr);
    // Makes sure the token was really read; if it had been dropped, its absence from the log would
    // prove nothing.
    ASSERT_EQ("LI-secret-2", center->GetLoginLogic()->GetToken());
    // Device set-up, exit and teardown are all run before the log is searched, so their lines are
    // examined as well.
    center->GetLoginLogic()->InitDevices();
    center->Exit();
    roomtest::CRoomTest::TearDown();
    // Guards against an empty capture, with which the loop below would pass without testing
    // anything.
    ASSERT_GT(m_log.Count("SControlCenter::_ParseCmdLine"), 0u);
    for (const std::string& line : m_log.Lines())
        EXPECT_EQ(std::string::npos, line.find("secret")) << line;
}

}  // namespace
