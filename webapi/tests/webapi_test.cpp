// The web API core on its own: form escaping, bodies and the lenient JSON
// readers in-process; requests through the real request engine to the class
// web API fixture (tools/fixtures/class_api.py, started by webapi_prep.py)
// with their answers on this program's UI thread; the engine's discard of a
// download.
#include "webapi/web_request_core.h"

#include <windows.h>

#include <cjson/cJSON.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/deploy_settings.h"
#include "common/net/uploader.h"
#include "common/ui_task_queue.h"
#include "tests/support/test_env.h"
#include "webapi/answer_json.h"
#include "webapi/data_base.h"
#include "tests/support/class_api_log.h"
#include "webapi/web_api_host.h"

// ---- freed-block recorder: while armed, frees on the arming thread are
// remembered, so a test can tell that a given block was released.
namespace {

const int kMaxFreed = 256;
void* g_freed[kMaxFreed];
std::atomic<int> g_freedCount{0};
std::atomic<DWORD> g_recordingThread{0};

// Out of line, so that the compiler does not pair a free here with a new.
__attribute__((noinline)) void RecordAndFree(void* p)
{
    if (p && g_recordingThread.load() == GetCurrentThreadId()) {
        int at = g_freedCount.load();
        if (at < kMaxFreed) {
            g_freed[at] = p;
            g_freedCount.store(at + 1);
        }
    }
    std::free(p);
}

class CFreeRecorder {
public:
    CFreeRecorder()
    {
        g_freedCount.store(0);
        g_recordingThread.store(GetCurrentThreadId());
    }
    ~CFreeRecorder() { g_recordingThread.store(0); }
    bool WasFreed(const void* p) const
    {
        for (int i = 0; i < g_freedCount.load(); ++i)
            if (g_freed[i] == p)
                return true;
        return false;
    }
};

}  // namespace

// Blocks come from malloc, so that the recorder's delete may hand them to free.
void* operator new(size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { RecordAndFree(p); }
void operator delete(void* p, size_t) noexcept { RecordAndFree(p); }

namespace {

const unsigned kAnswerTimeoutMs = 60000;
const char kCookie[] = "session=s-17";

// A web API host with the objects a test gives it.
class CFakeWebApiHost : public IWebApiHost {
public:
    NSNET::IUploader* uploader = nullptr;
    CWebResponseRunner runner;
    std::string cookie = kCookie;

    NSNET::IUploader* GetUploader() override { return uploader; }
    CWebResponseRunner* GetWebResponseRunner() override { return &runner; }
    std::string GetRequestCookie() override { return cookie; }
};

// The core with its request function open to the test.
class CTestRequest : public CWebRequestCore {
public:
    using CWebRequestCore::AddRequest;
};

struct SResult {
    std::string path;
    int state;
    std::string answer;
    bool onUiThread;
};

// The value of one header of the fixture's logged request to `path` whose
// body carries `token`; "" when absent. found: whether such a request came.
std::string LoggedHeader(const char* path, const std::string& token, const std::string& name, bool& found)
{
    found = false;
    for (const classapi::SLogged& r : classapi::ReadRequestLog()) {
        if (r.path != path || r.body.find("&token=" + token + "&") == std::string::npos)
            continue;
        found = true;
        return classapi::HeaderValue(r.headers, name);
    }
    return std::string();
}

class WebApiCoreTest : public ::testing::Test {
protected:
    // This thread is the program's UI thread for the whole run.
    static void SetUpTestSuite() { ASSERT_TRUE(CUiTaskQueue::GetInstance().Init()); }
    static void TearDownTestSuite()
    {
        CDeploySettings::GetInstance().UseFileForTesting(L"");
        CUiTaskQueue::GetInstance().Exit();
    }

    void SetUp() override
    {
        ASSERT_FALSE(vanetest::FixtureValue("PORT").empty()) << "run through the fixture step";
        classapi::WriteDeployFile(vanetest::FixtureFile("deploy.ini"),
                                  "http://127.0.0.1:" + vanetest::FixtureValue("PORT"));
        m_uploader.reset(new CLogicUploader());
        m_host = std::make_shared<CFakeWebApiHost>();
        m_host->uploader = m_uploader.get();
        SetWebApiHost(m_host);
        m_data.SetRegMacAddr(L"00:1A");
        m_data.SetFileVersion(L"5.2.0.12");
    }

    void TearDown() override
    {
        m_uploader.reset();
        SetWebApiHost(nullptr);
    }

    // A completion that records its result.
    NSNET::WebResponseCallback Record()
    {
        return m_request.Answer(
            [this](int state, const std::string&, const std::string& path, const std::string& answer, int) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_results.push_back({path, state, answer, CUiTaskQueue::GetInstance().IsUiThread()});
            });
    }

    std::vector<SResult> WaitForResults(size_t count)
    {
        vanetest::WaitUntil(
            [&] {
                std::lock_guard<std::mutex> guard(m_lock);
                return m_results.size() >= count;
            },
            kAnswerTimeoutMs);
        std::lock_guard<std::mutex> guard(m_lock);
        return m_results;
    }

    std::unique_ptr<CLogicUploader> m_uploader;
    std::shared_ptr<CFakeWebApiHost> m_host;
    CDataBase m_data;
    CTestRequest m_request;
    std::mutex m_lock;
    std::vector<SResult> m_results;
};

}  // namespace

// ---- escaping, bodies and answer readers

TEST(UrlEncode, FormEscapingTable)
{
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"AZaz09-_.~!=()", "AZaz09-_.~!=()"},
        {"a b\tc\nd\ve\ff\rg", "a+b+c+d+e+f+g"},
        {"/", "%2F"},
        {"00:1A:2B", "00%3A1A%3A2B"},
        {"\xC3\xA9", "%C3%A9"},
        {"a&b+c%", "a%26b%2Bc%25"},
        {std::string("x\0y", 3), "x%00y"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, UrlEncode(c.in)) << c.in;
}

TEST(CWebRequestCore, BodyOfAnEmptyDataCentreStillHasItsKeys)
{
    CDataBase empty;
    EXPECT_EQ("platform=windows&macid=&version=", CWebRequestCore::GetCommonQuery(&empty));
    EXPECT_EQ("", CWebRequestCore::GetCommonQuery(nullptr));
    CDataBase data;
    data.SetRegMacAddr(L"00:1A");
    data.SetFileVersion(L"5.2 beta");
    // The token is escaped like every value ("=" may stay: only "&" ends a
    // value); the timetable id stays a number.
    EXPECT_EQ("platform=windows&macid=00%3A1A&version=5.2+beta&token=a%26timetable_id=1&timetable_id=-3",
              CWebRequestCore::BuildBody(&data, "a&timetable_id=1", -3));
}

TEST(ReadJsonInt, NumbersAndNumericTexts)
{
    struct {
        const char* json;
        int value;
    } cases[] = {
        {"{\"v\":12}", 12},
        {"{\"v\":\"12\"}", 12},
        {"{\"v\":\"12abc\"}", 12},
        {"{\"v\":\" -7x\"}", -7},
        {"{\"v\":\"abc\"}", 0},
        {"{\"v\":\"\"}", 0},
        {"{}", 0},
        {"{\"v\":true}", 1},
        {"{\"v\":false}", 0},
        {"{\"v\":null}", 0},
        {"{\"v\":3.9}", 3},
        {"{\"v\":1e12}", 2147483647},
        {"{\"v\":\"99999999999\"}", 2147483647},
        {"{\"V\":5}", 5},
    };
    for (const auto& c : cases) {
        cJSON* root = cJSON_Parse(c.json);
        EXPECT_EQ(c.value, ReadJsonIntKey(root, "v")) << c.json;
        cJSON_Delete(root);
    }
}

// ---- requests end to end

// Three requests through the real engine: each answer arrives on the UI
// thread in the order sent, as the server gave it; only the requests that
// carry the cookie carry it.
TEST_F(WebApiCoreTest, AnswersArriveOnTheUiThreadInOrder)
{
    m_request.AddRequest("test", "/SmallClass/accessClass", "tok-A", 42, false, false, &m_data, Record());
    m_request.AddRequest("test", "/SmallClass/startClassRoom", "tok-T", 42, true, false, &m_data, Record());
    m_request.LeaveClass("tok-B", 42, 0, &m_data, Record());
    std::vector<SResult> results = WaitForResults(3);
    ASSERT_EQ(3u, results.size());
    const char* paths[] = {"/SmallClass/accessClass", "/SmallClass/startClassRoom", "/SmallClass/leaveClass"};
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(paths[i], results[i].path);
        EXPECT_EQ(NSNET::kTaskSucceeded, results[i].state);
        EXPECT_TRUE(results[i].onUiThread);
        cJSON* root = cJSON_Parse(results[i].answer.c_str());
        ASSERT_NE(nullptr, root) << results[i].answer;
        EXPECT_EQ(0, ReadJsonIntKey(root, "code"));
        cJSON_Delete(root);
    }
    cJSON* access = cJSON_Parse(results[0].answer.c_str());
    EXPECT_EQ(2001, ReadJsonIntKey(cJSON_GetObjectItem(access, "data"), "uid"));
    cJSON_Delete(access);

    struct {
        const char* path;
        const char* token;
        const char* cookie;
    } sent[] = {
        {"/SmallClass/accessClass", "tok-A", ""},
        {"/SmallClass/startClassRoom", "tok-T", kCookie},
        {"/SmallClass/leaveClass", "tok-B", kCookie},
    };
    for (const auto& s : sent) {
        bool found = false;
        EXPECT_EQ(s.cookie, LoggedHeader(s.path, s.token, "Cookie", found)) << s.path;
        EXPECT_TRUE(found) << s.path;
    }
}

// Without an engine (or a base address) nothing is sent, and the caller still
// hears of it: a failure, on the UI thread.
TEST_F(WebApiCoreTest, WithoutAnEngineTheCallerHearsAFailure)
{
    m_host->uploader = nullptr;
    m_request.AddRequest("test", "/SmallClass/accessClass", "tok-A", 42, false, false, &m_data, Record());
    std::vector<SResult> results = WaitForResults(1);
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(kWebAnswerFailed, results[0].state);
    EXPECT_EQ("", results[0].answer);
    EXPECT_TRUE(results[0].onUiThread);
}

// ---- the engine's discard of a download

// A download the engine discards at shutdown frees its answer buffer, as its
// final notification would, and its user hears of it as a failure on the UI
// thread.
TEST_F(WebApiCoreTest, DiscardedDownloadFreesItsBufferAndReportsAFailure)
{
    std::vector<int> states;
    std::vector<bool> onUiThread;
    NSNET::WebResponseCallback callback;
    callback.onDownload = [&](int state, const std::wstring& url, const std::string& answer) {
        states.push_back(state);
        onUiThread.push_back(CUiTaskQueue::GetInstance().IsUiThread());
    };
    auto* buffer = new std::string(100, 'x');  // made by the caller of AddDownload
    {
        CFreeRecorder recorder;
        m_request.OnDownloadDiscard(L"http://127.0.0.1/file", L"", callback, buffer);
        EXPECT_TRUE(recorder.WasFreed(buffer));
    }
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !states.empty(); }, kAnswerTimeoutMs));
    EXPECT_EQ(std::vector<int>{kWebAnswerFailed}, states);
    EXPECT_EQ(std::vector<bool>{true}, onUiThread);

    // Without a completion the buffer goes all the same.
    auto* second = new std::string(100, 'y');
    CFreeRecorder recorder;
    m_request.OnDownloadDiscard(L"http://127.0.0.1/file", L"", NSNET::WebResponseCallback(), second);
    EXPECT_TRUE(recorder.WasFreed(second));
}

// ---- the end of the leave request, which the classroom window's exit waits for

// The exit blocks the UI thread, so it waits for the leave transfer's end on
// the engine's worker, never for the completion (a UI task): a slow answer
// ends the wait once it arrived while the completion is still queued; no
// leave on its way ends it at once.
TEST_F(WebApiCoreTest, LeaveEndIsSignalledFromTheWorkerBeforeTheCompletionRuns)
{
    EXPECT_TRUE(CWebRequestCore::WaitForLeaveClassEnd(0)) << "no leave on its way";
    m_request.LeaveClass("slow:tok-B", 42, 0, &m_data, Record());
    EXPECT_FALSE(CWebRequestCore::WaitForLeaveClassEnd(200)) << "the fixture holds the answer for 2 s";
    ASSERT_TRUE(CWebRequestCore::WaitForLeaveClassEnd(kAnswerTimeoutMs));
    {
        std::lock_guard<std::mutex> guard(m_lock);
        EXPECT_TRUE(m_results.empty()) << "the completion waits for the UI thread";
    }
    std::vector<SResult> results = WaitForResults(1);
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(NSNET::kTaskSucceeded, results[0].state);
}

// A leave the engine never sends (no engine) and one it drops as a duplicate
// of a leave still queued do not keep the exit waiting.
TEST_F(WebApiCoreTest, LeaveThatIsNeverSentDoesNotHoldTheWait)
{
    m_host->uploader = nullptr;
    m_request.LeaveClass("tok-B", 42, 0, &m_data, Record());
    EXPECT_TRUE(CWebRequestCore::WaitForLeaveClassEnd(0));
    m_host->uploader = m_uploader.get();
    m_request.LeaveClass("slow:tok-A", 42, 0, &m_data, Record());
    m_request.LeaveClass("slow:tok-A", 42, 0, &m_data, Record());  // the same address: dropped
    ASSERT_TRUE(CWebRequestCore::WaitForLeaveClassEnd(kAnswerTimeoutMs));
    WaitForResults(2);
}
