// getConfig end to end: the real request engine over HTTPS (the run's test
// CA is trusted in the prefix) against the client web API fixture
// (tools/fixtures/client_api.py), the answer handled on the UI thread with a
// stub main window, and what the fixture saw of the form.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/control_center.h"
#include "client/data_center.h"
#include "client/login_logic.h"
#include "client/tests/main_window_stub.h"
#include "client/ui_logic.h"
#include "client/web_request.h"
#include "common/deploy_settings.h"
#include "common/net/http_transfer.h"
#include "common/net/transfer_engine.h"
#include "common/ui_task_queue.h"
#include "common/utf8.h"
#include "tests/support/test_env.h"

namespace {

using clienttest::ReceivedMessages;

// Upper bound in milliseconds for each wait on the fixture in these tests.
const unsigned kAnswerTimeoutMs = 60000;

// Points the client at another server by rewriting the settings file and loading it again, so a
// test may call it repeatedly. The ASSERT inside needs the void return type, and on failure it
// leaves this function only, not the calling test.
void UseBase(const std::string& base)
{
    const std::wstring path = vanetest::FixtureFile("deploy.ini");
    const std::string text = "[classroom]\r\nweb_api_base = " + base + "\r\n";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // The file was opened without sharing, so it has to be closed before the settings can read it.
    CloseHandle(file);
    CDeploySettings::GetInstance().UseFileForTesting(path);
}

// The getConfig requests the fixture recorded (one JSON object a line).
std::vector<std::string> SeenLines(const char* file)
{
    std::vector<std::string> lines;
    std::istringstream in(vanetest::ReadFileBytes(vanetest::FixtureFile(file)));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// Gives "" for a missing key and for a value that is not a text, so comparing two results cannot
// tell absent from empty.
std::string Text(const cJSON* object, const char* key)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

// The task queue lives as long as the suite, while the control center is made anew for each test,
// after the base address is set. The stub window takes the place of the main dialog and records
// the messages sent to it.
class ClientWebApi : public ::testing::Test {
protected:
    // Runs on the test's own thread, which thereby plays the UI thread; the thread ids compared
    // below rely on that.
    static void SetUpTestSuite() { ASSERT_TRUE(CUiTaskQueue::GetInstance().Init()); }
    static void TearDownTestSuite()
    {
        CDeploySettings::GetInstance().UseFileForTesting(L"");
        CUiTaskQueue::GetInstance().Exit();
    }

    void SetUp() override
    {
        ASSERT_FALSE(vanetest::FixtureValue("BASE").empty()) << "run through the fixture step";
        UseBase(vanetest::FixtureValue("BASE"));
        m_center = SControlCenter::CreateInstance();
        ASSERT_TRUE(m_window.Get());
        m_center->GetUILogic()->SetMainDlg(m_window.Get());
        // The record of messages is shared by all tests, so what an earlier one left has to go
        // before counting starts.
        clienttest::Received().clear();
    }
    void TearDown() override
    {
        // The UI logic must let go of the window while the control center that owns it still
        // exists.
        m_center->GetUILogic()->OnMainDlgDestroyed(m_window.Get());
        SControlCenter::DeleteInstance();
    }

    CDataCenter& Data() { return *m_center->GetDataCenter(); }

    SControlCenter* m_center = nullptr;
    clienttest::CStubMainWindow m_window;
};

TEST_F(ClientWebApi, GetConfigStoresTheAnswerOnTheUiThread)
{
    m_center->GetLoginLogic()->RequestAppConfig();
    // Waits for both messages, as one alone does not show that the answer is fully handled. The
    // handler runs on this same thread, so the wait itself has to let queued tasks run.
    ASSERT_TRUE(vanetest::WaitUntil([] { return clienttest::Received().size() >= 2; }, kAnswerTimeoutMs));

    // Comparing whole vectors fixes the order, update check before home page, and fails on a
    // repeated or additional message.
    EXPECT_EQ(std::vector<UINT>({UM_MAIN_CHECK_UPDATE, UM_MAIN_SHOW_HOMEPAGE}), ReceivedMessages());
    for (const clienttest::SReceived& r : clienttest::Received())
        EXPECT_EQ(GetCurrentThreadId(), r.threadId) << "handled on the UI thread";
    EXPECT_EQ(L"https://localhost/hub/lesson", Data().GetHomeUrl());
    const AppUpdateInfo& offer = Data().GetUpdateInfo();
    EXPECT_EQ(1, offer.updateStatus);
    EXPECT_EQ(1, offer.updateType);
    EXPECT_EQ(L"9.0.0.0", offer.version);
    EXPECT_EQ(L"new", offer.updateTip);
    EXPECT_EQ(L"https://localhost/up.exe", offer.url);
    EXPECT_EQ(L"0A1B", offer.MD5);
    EXPECT_TRUE(m_center->GetLoginLogic()->HasNewVersion());

    // What the fixture saw: the form of the machine texts, escaped as an
    // encoder of its own escapes it.
    std::vector<std::string> seen = SeenLines("getconfig_seen.jsonl");
    // The fixture adds a line for each request, so the last one belongs to the call just made.
    ASSERT_FALSE(seen.empty());
    cJSON* record = cJSON_Parse(seen.back().c_str());
    ASSERT_TRUE(record);
    EXPECT_EQ("/Init/getConfig", Text(record, "path"));
    EXPECT_EQ("POST", Text(record, "method"));
    const std::string raw = Text(record, "raw");
    EXPECT_EQ(Text(record, "reencoded"), raw);
    // Position 0 means the form starts with these fields in this order, which the parsed fields
    // further down cannot show.
    EXPECT_EQ(0u, raw.find("platform=windows&macid=")) << raw;
    const cJSON* fields = cJSON_GetObjectItemCaseSensitive(record, "fields");
    EXPECT_EQ("windows", Text(fields, "platform"));
    EXPECT_EQ(WideToUtf8(Data().GetRegMacAddr()), Text(fields, "macid"));
    // Needed beside the comparison above, which would also hold if both sides were empty.
    EXPECT_FALSE(Text(fields, "macid").empty());
    EXPECT_EQ(VANE_PROJECT_VERSION, Text(fields, "version"));
    // Exactly platform, macid and version: an additional field in the form fails here.
    EXPECT_EQ(3, cJSON_GetArraySize(fields));
    // The fields pointer points into record, so this has to come after its last use.
    cJSON_Delete(record);

    // The header line, from the server's request log.
    const std::string log = vanetest::ReadFileBytes(vanetest::FixtureFile("requests.log"));
    EXPECT_NE(std::string::npos, log.find("Content-Type: application/x-www-form-urlencoded;")) << log;
}

TEST_F(ClientWebApi, FailuresStoreAndSendNothing)
{
    // The table calls GetConfig directly instead of RequestAppConfig, and the form is built from
    // the machine texts in the data center, so they must be complete first.
    m_center->GetLoginLogic()->WaitMachineInfo();
    const std::string base = vanetest::FixtureValue("BASE");
    // The first row shows that the HTTP status does not decide: a 500 with a usable JSON answer is
    // stored like any other. The remaining rows must leave the address at "before" and send no
    // message.
    struct {
        const char* name;
        std::string base;
        bool handled;
        const wchar_t* homeUrl;
    } cases[] = {
        {"HTTP 500 with a JSON answer", base + "/case/err500", true, L"https://localhost/err500"},
        {"code 1", base + "/case/code1", false, L"before"},
        {"not JSON", base + "/case/nojson", false, L"before"},
        {"closed without an answer", base + "/case/close", false, L"before"},
        {"a certificate nobody trusts", vanetest::FixtureValue("UNTRUSTED_BASE"), false, L"before"},
        {"nothing listens", vanetest::FixtureValue("DEAD_BASE"), false, L"before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseBase(c.base);
        // A marker value, so that an untouched address differs from one overwritten with an empty
        // text.
        Data().SetHomeUrl(L"before");
        clienttest::Received().clear();
        bool done = false;
        CWebRequest* web = m_center->GetWebRequest();
        // Failures send no window message, so there would be nothing to wait for. The callback
        // therefore passes the answer to the real handler and sets done only after it returns,
        // when storing is over.
        web->GetConfig(&Data(), 0,
                       web->CWebRequestCore::Answer([&](int state, const std::string& baseUrl, const std::string& path,
                                                        const std::string& answer, int userValue) {
                           web->OnGetConfigResponse(state, baseUrl, path, answer, userValue);
                           done = true;
                       }));
        ASSERT_TRUE(vanetest::WaitUntil([&] { return done; }, kAnswerTimeoutMs));
        EXPECT_EQ(c.homeUrl, Data().GetHomeUrl());
        EXPECT_EQ(c.handled ? std::vector<UINT>({UM_MAIN_CHECK_UPDATE, UM_MAIN_SHOW_HOMEPAGE}) : std::vector<UINT>(),
                  ReceivedMessages());
    }
    EXPECT_TRUE(SeenLines("untrusted_seen.jsonl").empty()) << "no request passed the refused handshake";
}

TEST_F(ClientWebApi, LeaveClassGoesToTheSameBaseWithoutACookie)
{
    m_center->GetLoginLogic()->WaitMachineInfo();
    m_center->GetLoginLogic()->LeaveClass("tok-A", 42);
    // The expected body starts with the same common query that the client builds, so only the
    // token and timetable_id=42 are spelled out here.
    const std::string body = CWebRequestCore::GetCommonQuery(&Data()) + "&token=tok-A&timetable_id=42";
    std::string line;
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] {
            // Reads the whole log again on each try and keeps the last matching line; the tabs
            // around the method and path prevent a match on a longer path.
            std::istringstream log(vanetest::ReadFileBytes(vanetest::FixtureFile("requests.log")));
            for (std::string l; std::getline(log, l);)
                if (l.find("\tPOST\t/SmallClass/leaveClass\t") != std::string::npos)
                    line = l;
            return !line.empty();
        },
        kAnswerTimeoutMs));
    std::string hex;
    // The log holds the body as lowercase hex, so '&' becomes "26". The unsigned type matters: a
    // negative char would widen to int and print as ffffff.. instead of two digits.
    for (unsigned char c : body) {
        char two[3];
        snprintf(two, sizeof(two), "%02x", c);
        hex += two;
    }
    // The body is the field after the last tab, and comparing all of it also catches additional
    // bytes.
    EXPECT_EQ(hex, line.substr(line.rfind('\t') + 1)) << body;
    EXPECT_EQ(std::string::npos, line.find("Cookie:")) << line;
}

TEST_F(ClientWebApi, TheLessonPageCallsOpenLive)
{
    const std::wstring saved = vanetest::FixtureFile("lesson.html");
    // Fetches the page with the client's own download code, which returns 0 on success; the test
    // cannot go on without the saved file.
    ASSERT_EQ(0, HttpDownloadToFile(vanetest::FixtureValue("BASE") + "/hub/lesson", "", saved, nullptr, nullptr));
    const std::string page = vanetest::ReadFileBytes(saved);
    // The raw literal keeps the backslashes as they stand in the page: openLive gets one text
    // containing JSON, not an object.
    EXPECT_NE(std::string::npos,
              page.find(R"(window.openLive("{\"token\":\"tok-A\",\"class_size\":1,\"timetable_id\":42}"))"))
        << page;
    // Both marks must be on one line of the log, which also holds the getConfig records. The
    // quotes around /hub/lesson make it match a complete value, not the tail of a longer address.
    bool recorded = false;
    for (const std::string& seen : SeenLines("getconfig_seen.jsonl"))
        recorded = recorded ||
            (seen.find("\"/hub/lesson\"") != std::string::npos && seen.find("\"user_agent\"") != std::string::npos);
    EXPECT_TRUE(recorded);
}

}  // namespace
