/*
 * Drives the download and request engines through their facades against a loopback HTTP fixture
 * and checks which notifications arrive, in what order and on which threads. A test queues tasks,
 * waits with a time limit for a state it can observe, and compares the sink's events with the
 * fixture's request log. Requests under /hold stay open until the test releases their class, and
 * /stall keeps a worker busy, so a test can fix what is running and what is waiting before it
 * cancels or shuts down. Discards are read after the engine is deleted, from a sink that outlives
 * it.
 */
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/net/downloader.h"
#include "common/net/uploader.h"
#include "common/net/tests/net_test_util.h"
#include "tests/support/test_env.h"

using nettest::CRecordingSink;
using nettest::Url;
using nettest::WUrl;
using vanetest::FixtureFile;
using vanetest::FixtureValue;
using vanetest::ReadFileBytes;
using vanetest::WaitUntil;

namespace {

// Stands for the types other than 8, which the engines run on workers that type 8 does not use.
const uint16_t kOtherType = 5;
const unsigned kWaitMs = 10000;
// Shutdown must end within this even while the server stalls.
const ULONGLONG kShutdownBoundMs = 5000;

// The parentheses of this call keep the commas of the list within one macro argument; a bare brace
// list would be split up by EXPECT_EQ.
std::vector<int> States(std::initializer_list<int> states) { return std::vector<int>(states); }

// Matches a substring, so "inflight=1" would also fit "inflight=12"; the tests here queue at most
// three requests per hold class.
bool StatsShow(const std::string& holdClass, const std::string& part)
{
    return nettest::HoldStats(holdClass).find(part) != std::string::npos;
}

// Without a save path the tasks share dl.bin, so a test that reads the file or expects a stored
// body should pass its own. The c_str pointers belong to temporaries that end with the AddDownload
// statement and must not be moved into variables before it.
void AddGet(CLogicDownloader& engine, CRecordingSink& sink, const std::string& path, uint16_t type, int8_t retries,
            const std::wstring& save = L"")
{
    engine.AddDownload(WUrl(path).c_str(), L"", save.empty() ? FixtureFile("dl.bin").c_str() : save.c_str(), &sink, {},
                       nullptr, type, retries);
}

// The 7 is the user value that comes back in each notification, and the final 1 asks for a POST.
// Another base sends the request elsewhere, such as to the closed port.
void AddPost(CLogicUploader& engine, CRecordingSink& sink, const std::string& path, uint16_t type, int8_t retries,
             uint8_t skipDuplicateCheck = 0, const std::string& base = Url(""))
{
    const std::string body = "k=v";
    engine.AddRequest(base.c_str(), &sink, 80, path.c_str(), "", nullptr, body.data(), static_cast<int>(body.size()),
                      {}, nullptr, type, retries, 7, skipDuplicateCheck, 1);
}

template <class T>
ULONGLONG TimedDelete(T*& facade)
{
    // The time covers the whole shutdown, as the destructor stops the engine; the caller's pointer
    // is cleared so it cannot be deleted twice.
    const ULONGLONG start = GetTickCount64();
    delete facade;
    facade = nullptr;
    return GetTickCount64() - start;
}

}  // namespace

// ---- download engine ----

TEST(DownloadEngine, NotificationSequencesPerOutcome)
{
    CRecordingSink sink;
    // On the heap so that the test chooses when shutdown happens and can read the discards
    // afterwards.
    auto* engine = new CLogicDownloader();
    const std::wstring cached = FixtureFile("engine-cached.bin");
    {
        // The content differs from anything the server is asked to send, so finding it unchanged
        // later shows that outcome 9 does not touch the stored file.
        FILE* file = _wfopen(cached.c_str(), L"wb");
        fputs("cached", file);
        fclose(file);
    }
    const std::wstring fresh = FixtureFile("engine-fresh.bin");
    AddGet(*engine, sink, "/file/hello.txt", kOtherType, 0, fresh);
    engine->AddDownloadEx(WUrl("/etag/engine").c_str(), L"", cached.c_str(), "If-None-Match: \"v1\"", &sink, {},
                          nullptr, kOtherType, 0);
    AddGet(*engine, sink, "/status/404", NSNET::kTaskTypeWebApi, 1);
    // A null cookie is taken as empty.
    engine->AddDownload(WUrl("/rec/null-cookie").c_str(), nullptr, FixtureFile("null-cookie.bin").c_str(), &sink, {},
                        nullptr, kOtherType, 0);

    // Each attempt reports 1, and the outcome follows once. With one retry, /status/404 is tried
    // twice, which gives 1, 1, 4 and two lines in the request log.
    const struct {
        std::string path;
        std::vector<int> states;
        size_t serverHits;
    } cases[] = {
        {"/file/hello.txt", States({1, 3}), 1},
        {"/etag/engine", States({1, 9}), 1},
        {"/status/404", States({1, 1, 4}), 2},
        {"/rec/null-cookie", States({1, 3}), 1},
    };
    for (const auto& c : cases) {
        const std::string url = Url(c.path);
        // The outcome has to be in before the states and the log are compared, as both still grow
        // until then.
        EXPECT_TRUE(WaitUntil([&] { return sink.HasFinal(url); }, kWaitMs)) << c.path;
        EXPECT_EQ(sink.StatesFor(url), c.states) << c.path;
        EXPECT_EQ(nettest::RequestsTo(c.path).size(), c.serverHits) << c.path;
    }
    EXPECT_EQ(ReadFileBytes(fresh), "hello from the fixture\n");
    EXPECT_EQ(ReadFileBytes(cached), "cached");
    delete engine;
    EXPECT_EQ(sink.DiscardsFor(Url("/status/404")), 0);  // reported 4 already
}

// Type 8 runs on two workers, every other type on the third, so neither kind
// waits for the other; a duplicate URL in another case is dropped.
TEST(DownloadEngine, WorkerRoutingAndDuplicates)
{
    CRecordingSink sink;
    auto* engine = new CLogicDownloader();
    // Three tasks for two workers, so one has to wait as long as the other two are held.
    for (const char* name : {"a", "b", "c"})
        AddGet(*engine, sink, std::string("/hold/dl8/") + name, NSNET::kTaskTypeWebApi, 0,
               FixtureFile(std::string("dl8-") + name + ".bin"));
    AddGet(*engine, sink, "/hold/dl5/x", kOtherType, 0, FixtureFile("dl5.bin"));
    // The first task is held and cannot finish before the release, so the duplicate check is sure
    // to meet it still in the engine.
    engine->AddDownload(WUrl("/HOLD/DL5/X").c_str(), L"", FixtureFile("dl5-dup.bin").c_str(), &sink, {}, nullptr,
                        kOtherType, 0);

    ASSERT_TRUE(WaitUntil([] { return StatsShow("dl8", "inflight=2") && StatsShow("dl5", "inflight=1"); }, kWaitMs))
        << nettest::HoldStats("dl8") << " / " << nettest::HoldStats("dl5");
    // Gives a wrongly started third request time to show; it would raise max and started to 3.
    Sleep(300);
    EXPECT_EQ(nettest::HoldStats("dl8"), "inflight=2 max=2 started=2");
    // Without a count the release must also let the third request through, which starts only after
    // one of the first two has ended.
    nettest::Release("dl8");
    nettest::Release("dl5");
    std::set<DWORD> webApiThreads;
    for (const char* name : {"a", "b", "c"}) {
        const std::string url = Url(std::string("/hold/dl8/") + name);
        EXPECT_TRUE(WaitUntil([&] { return sink.HasFinal(url); }, kWaitMs)) << name;
        EXPECT_EQ(sink.StatesFor(url), States({1, 3})) << name;
        for (const auto& event : sink.EventsFor(url))
            webApiThreads.insert(event.thread);
    }
    const std::string other = Url("/hold/dl5/x");
    EXPECT_TRUE(WaitUntil([&] { return sink.HasFinal(other); }, kWaitMs));
    EXPECT_EQ(sink.StatesFor(other), States({1, 3}));
    // The sink's keys keep their case, so this looks at the duplicate alone; even one attempt
    // would have left a 1 here.
    EXPECT_EQ(sink.StatesFor(Url("/HOLD/DL5/X")), States({}));
    EXPECT_EQ(nettest::HoldStats("dl5"), "inflight=0 max=1 started=1");
    EXPECT_EQ(webApiThreads.size(), 2u);
    // The set holds the two threads that served a, b and c, and the type-5 download must have run
    // on neither.
    EXPECT_EQ(webApiThreads.count(sink.EventsFor(other)[0].thread), 0u);
    delete engine;
}

// Cancel drops the waiting tasks silently, also at shutdown; the running one
// still reports. Shutdown then discards what was waiting or running, once,
// and returns in time although the server stalls.
TEST(DownloadEngine, CancelAndShutdown)
{
    CRecordingSink sink;
    auto* engine = new CLogicDownloader();
    AddGet(*engine, sink, "/hold/dlc/run", kOtherType, 0, FixtureFile("dlc-run.bin"));
    // The task must be running before the cancel, or it would be dropped along with the waiting
    // ones.
    ASSERT_TRUE(WaitUntil([] { return StatsShow("dlc", "inflight=1"); }, kWaitMs));
    AddGet(*engine, sink, "/file/cancel-1", kOtherType, 0);
    AddGet(*engine, sink, "/file/cancel-2", kOtherType, 0);
    // Cancelled before the release, since a freed worker would at once take up /file/cancel-1.
    engine->CancelWaiting();
    nettest::Release("dlc");
    EXPECT_TRUE(WaitUntil([&] { return sink.HasFinal(Url("/hold/dlc/run")); }, kWaitMs));
    EXPECT_EQ(sink.StatesFor(Url("/hold/dlc/run")), States({1, 3}));

    // Worker 2 stalls; one task waits behind it; a type-8 task fails for good.
    AddGet(*engine, sink, "/stall", kOtherType, 0, FixtureFile("stall.bin"));
    ASSERT_TRUE(WaitUntil([] { return !nettest::RequestsTo("/stall").empty(); }, kWaitMs));
    AddGet(*engine, sink, "/file/waiting", kOtherType, 0);
    AddGet(*engine, sink, "/status/500", NSNET::kTaskTypeWebApi, 0);
    // Its failure has to be reported before shutdown, otherwise the task would still be open and
    // get a discard.
    ASSERT_TRUE(WaitUntil([&] { return sink.HasFinal(Url("/status/500")); }, kWaitMs));

    EXPECT_LT(TimedDelete(engine), kShutdownBoundMs);
    EXPECT_EQ(sink.DiscardsFor(Url("/file/waiting")), 1);
    EXPECT_EQ(sink.DiscardsFor(Url("/stall")), 1);
    EXPECT_EQ(sink.DiscardsFor(Url("/status/500")), 0);
    // No events at all means neither a notification nor a discard, and the log shows that no
    // request went out.
    for (const char* path : {"/file/cancel-1", "/file/cancel-2"}) {
        EXPECT_TRUE(sink.EventsFor(Url(path)).empty()) << path;
        EXPECT_TRUE(nettest::RequestsTo(path).empty()) << path;
    }
}

// Unlimited retries against a closed port: a state-1 notification per attempt
// until the engine stops, then one discard.
TEST(DownloadEngine, UnlimitedRetriesUntilStop)
{
    CRecordingSink sink;
    auto* engine = new CLogicDownloader();
    const std::string url = "http://127.0.0.1:" + FixtureValue("CLOSED_PORT") + "/retry";
    // A retry count of -1 sets no limit, so the test waits for three attempts rather than for an
    // outcome.
    engine->AddDownload(std::wstring(url.begin(), url.end()).c_str(), L"", FixtureFile("retry.bin").c_str(), &sink, {},
                        nullptr, kOtherType, -1);
    EXPECT_TRUE(WaitUntil([&] { return sink.StatesFor(url).size() >= 3; }, kWaitMs));
    EXPECT_LT(TimedDelete(engine), kShutdownBoundMs);
    // The engine is gone by now, so the list is complete; a 4 in it would mean that the task had
    // given up.
    for (int state : sink.StatesFor(url))
        EXPECT_EQ(state, 1);
    EXPECT_EQ(sink.DiscardsFor(url), 1);
}

TEST(DownloadEngine, AbortEndsTheRunningDownload)
{
    CRecordingSink sink;
    CLogicDownloader engine;
    // The query gives this request a log entry of its own, apart from the plain /stall of another
    // test.
    AddGet(engine, sink, "/stall?abort", kOtherType, 0, FixtureFile("abort.bin"));
    ASSERT_TRUE(WaitUntil([] { return !nettest::RequestsTo("/stall?abort").empty(); }, kWaitMs));
    // The upper-case URL shows that a running download is found whatever the case; the events keep
    // the URL as it was added.
    engine.AbortDownload(WUrl("/STALL?ABORT").c_str());
    EXPECT_TRUE(WaitUntil([&] { return sink.HasFinal(Url("/stall?abort")); }, 5000));
    EXPECT_EQ(sink.StatesFor(Url("/stall?abort")), States({1, 4}));
}

// A facade whose engine is gone does nothing instead of crashing.
TEST(DownloadEngine, FacadeWithoutEngine)
{
    CRecordingSink sink;
    // Both facades are built before the engines are destroyed and end after them, so their
    // destructors too have to cope with a missing engine.
    CLogicDownloader downloads;
    CLogicUploader requests;
    NSNET::CDownLoader::DestroyInstance();
    NSNET::CUpLoader::DestroyInstance();
    EXPECT_EQ(NSNET::CDownLoader::GetInstance(), nullptr);
    AddGet(downloads, sink, "/file/late", kOtherType, 0);
    AddPost(requests, sink, "/rec/late", kOtherType, 0);
    EXPECT_EQ(downloads.CancelWaiting(), 0);
    EXPECT_EQ(downloads.AbortDownload(L"x"), 0);
    EXPECT_EQ(requests.CancelWaiting(), 0);
}

// ---- request engine ----

TEST(RequestEngine, NotificationSequencesPerOutcome)
{
    CRecordingSink sink;
    auto* engine = new CLogicUploader();
    const std::string closed = "http://127.0.0.1:" + FixtureValue("CLOSED_PORT");
    AddPost(*engine, sink, "/rec/u-ok", kOtherType, 0);
    AddPost(*engine, sink, "/rec/u-empty?empty=1", kOtherType, 1);
    AddPost(*engine, sink, "/rec/u-500?status=500", NSNET::kTaskTypeWebApi, 1);
    AddPost(*engine, sink, "/refused", NSNET::kTaskTypeWebApi, 1, 0, closed);

    // An answered request reports 2 with the answer between 1 and 3. A status of 500 with a body
    // still counts as success here, unlike in the download engine, while an empty answer is a
    // failure and is retried. The refused request is tried twice but never reaches the log.
    const struct {
        std::string path;
        std::vector<int> states;
        // Null where no state-2 notification is expected.
        const char* answer;
        size_t serverHits;
    } cases[] = {
        {"/rec/u-ok", States({1, 2, 3}), "ok:u-ok", 1},
        {"/rec/u-empty?empty=1", States({1, 1, 4}), nullptr, 2},
        {"/rec/u-500?status=500", States({1, 2, 3}), "ok:u-500", 1},
        {"/refused", States({1, 1, 4}), nullptr, 0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(WaitUntil([&] { return sink.HasFinal(c.path); }, kWaitMs)) << c.path;
        EXPECT_EQ(sink.StatesFor(c.path), c.states) << c.path;
        EXPECT_EQ(nettest::RequestsTo(c.path).size(), c.serverHits) << c.path;
        for (const auto& event : sink.EventsFor(c.path)) {
            // Checked before the engine is deleted, because a discard carries no user value and
            // would show 0.
            EXPECT_EQ(event.userValue, 7) << c.path;
            if (event.state == 2) {
                EXPECT_EQ(event.data, c.answer) << c.path;
                EXPECT_TRUE(event.zeroAfterData) << c.path;
            }
        }
    }
    delete engine;
    for (const auto& c : cases)
        EXPECT_EQ(sink.DiscardsFor(c.path), 0) << c.path;
}

// What the engine sends equals what `curl -d BODY -H HEADER -b COOKIE` sends;
// a body with a zero byte goes out up to that byte.
TEST(RequestEngine, RequestsMatchTheCurlCommand)
{
    CRecordingSink sink;
    CLogicUploader engine;
    const std::string body = FixtureValue("BODY");
    const std::string base = Url("");
    engine.AddRequest(base.c_str(), &sink, 80, "/rec/engine-post", FixtureValue("COOKIE").c_str(),
                      FixtureValue("HEADER").c_str(), body.data(), static_cast<int>(body.size()), {}, nullptr,
                      NSNET::kTaskTypeWebApi, 0, 0, 0, 1);
    engine.AddRequest(base.c_str(), &sink, 80, "/rec/engine-get", FixtureValue("COOKIE").c_str(), nullptr, nullptr, 0,
                      {}, nullptr, NSNET::kTaskTypeWebApi, 0, 0, 0, 0);
    // Seven bytes without a terminator, passed with their full length. The zero is the fourth, so
    // "a=1" goes out, logged as 613d31.
    const char zeroBody[] = {'a', '=', '1', '\0', 'b', '=', '2'};
    engine.AddRequest(base.c_str(), &sink, 80, "/rec/engine-zero", "", nullptr, zeroBody, sizeof(zeroBody), {}, nullptr,
                      kOtherType, 0, 0, 0, 1);
    // A null body of length 0 with the POST flag must still go out as a POST, not turn into a GET.
    engine.AddRequest(base.c_str(), &sink, 80, "/rec/engine-nobody", "", nullptr, nullptr, 0, {}, nullptr, kOtherType,
                      0, 0, 0, 1);
    for (const char* path : {"/rec/engine-post", "/rec/engine-get", "/rec/engine-zero", "/rec/engine-nobody"})
        ASSERT_TRUE(WaitUntil([&] { return sink.HasFinal(path); }, kWaitMs)) << path;

    const struct {
        const char* curl;
        const char* ours;
    } pairs[] = {{"/rec/curl-post", "/rec/engine-post"}, {"/rec/curl-get", "/rec/engine-get"}};
    for (const auto& p : pairs) {
        // This test does not send the curl requests itself; they must already be in the log, once
        // each.
        const auto curl = nettest::RequestsTo(p.curl);
        const auto ours = nettest::RequestsTo(p.ours);
        ASSERT_EQ(curl.size(), 1u);
        ASSERT_EQ(ours.size(), 1u);
        // Method, headers and body have to match; the path differs on purpose and is left out.
        EXPECT_EQ(ours[0].at(2), curl[0].at(2)) << p.ours;
        EXPECT_EQ(ours[0].at(4), curl[0].at(4)) << p.ours;
        EXPECT_EQ(ours[0].at(5), curl[0].at(5)) << p.ours;
    }
    const auto zero = nettest::RequestsTo("/rec/engine-zero");
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].at(5), nettest::Hex("a=1"));
    const auto empty = nettest::RequestsTo("/rec/engine-nobody");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].at(2), "POST");
    EXPECT_EQ(empty[0].at(5), "");
}

// Type 8 runs on worker 0 only, one at a time in the order added, while other
// types run beside it; duplicates (ignoring case) are dropped unless the
// caller skips the check.
TEST(RequestEngine, SerialWebApiWorkerAndDuplicates)
{
    CRecordingSink sink;
    auto* engine = new CLogicUploader();
    for (const char* name : {"a", "b", "c"})
        AddPost(*engine, sink, std::string("/hold/up8/") + name, NSNET::kTaskTypeWebApi, 0);
    // Dropped because /hold/up8/a is still held when this is added.
    AddPost(*engine, sink, "/HOLD/UP8/A", NSNET::kTaskTypeWebApi, 0);
    AddPost(*engine, sink, "/hold/up5/x", kOtherType, 0);
    // The same path again, this time skipping the duplicate check, so both type-5 workers are busy
    // and inflight reaches 2.
    AddPost(*engine, sink, "/hold/up5/x", kOtherType, 0, 1);

    ASSERT_TRUE(WaitUntil([] { return StatsShow("up8", "inflight=1") && StatsShow("up5", "inflight=2"); }, kWaitMs))
        << nettest::HoldStats("up8") << " / " << nettest::HoldStats("up5");
    std::vector<std::string> order;
    // Lets one request go per round. In round 0 only a has started; once it is released and final,
    // b starts and round 1 sees started=2 while max stays 1. The pause gives a request that
    // wrongly runs alongside time to show up.
    for (int i = 0; i < 3; ++i) {
        Sleep(200);
        EXPECT_EQ(nettest::HoldStats("up8"), "inflight=1 max=1 started=" + std::to_string(i + 1));
        nettest::Release("up8", 1);
        const std::string path = std::string("/hold/up8/") + "abc"[i];
        EXPECT_TRUE(WaitUntil([&] { return sink.HasFinal(path); }, kWaitMs)) << path;
    }
    std::vector<std::string> served;
    // The prefix is 10 characters long, and the log order shows the order in which worker 0 sent
    // the requests.
    for (const auto& line : nettest::ReadLog())
        if (line.at(0) == "REQ" && line.at(3).compare(0, 10, "/hold/up8/") == 0)
            served.push_back(line.at(3));
    EXPECT_EQ(served, (std::vector<std::string>{"/hold/up8/a", "/hold/up8/b", "/hold/up8/c"}));
    EXPECT_TRUE(sink.EventsFor("/HOLD/UP8/A").empty());
    nettest::Release("up5");
    // Both requests share one key and report 1, 2 and 3 each, hence six states; HasFinal would
    // already be true after the first.
    EXPECT_TRUE(WaitUntil([&] { return sink.StatesFor("/hold/up5/x").size() == 6; }, kWaitMs));
    EXPECT_EQ(nettest::RequestsTo("/hold/up5/x").size(), 2u);
    delete engine;
}

// A cancelled request is never reported; at shutdown the waiting and the
// stalled ones are discarded once, the failed one is not, and shutdown ends
// in time although worker 0 is stuck on a stalled server.
TEST(RequestEngine, CancelAndShutdown)
{
    CRecordingSink sink;
    auto* engine = new CLogicUploader();
    AddPost(*engine, sink, "/stall?up", NSNET::kTaskTypeWebApi, 0);
    // Once the server has seen the request, worker 0 is stuck, and the type-8 tasks added next can
    // only wait.
    ASSERT_TRUE(WaitUntil([] { return !nettest::RequestsTo("/stall?up").empty(); }, kWaitMs));
    AddPost(*engine, sink, "/rec/cancelled", NSNET::kTaskTypeWebApi, 0);
    engine->CancelWaiting();
    // Added after the cancel, which drops only what was waiting at that moment, so this one is
    // left for shutdown to discard.
    AddPost(*engine, sink, "/rec/waiting", NSNET::kTaskTypeWebApi, 0);
    AddPost(*engine, sink, "/status/404?up", kOtherType, 0);
    AddPost(*engine, sink, "/rec/failed?empty=1", kOtherType, 0);
    // Both must have ended before shutdown for the test to show that finished tasks get no
    // discard.
    ASSERT_TRUE(
        WaitUntil([&] { return sink.HasFinal("/rec/failed?empty=1") && sink.HasFinal("/status/404?up"); }, kWaitMs));

    EXPECT_LT(TimedDelete(engine), kShutdownBoundMs);
    EXPECT_EQ(sink.DiscardsFor("/stall?up"), 1);
    EXPECT_EQ(sink.DiscardsFor("/rec/waiting"), 1);
    EXPECT_EQ(sink.DiscardsFor("/rec/failed?empty=1"), 0);
    EXPECT_EQ(sink.DiscardsFor("/status/404?up"), 0);
    EXPECT_TRUE(sink.EventsFor("/rec/cancelled").empty());
    EXPECT_TRUE(nettest::RequestsTo("/rec/cancelled").empty());
    // The attempt began but never got an answer, and shutdown adds a discard rather than a failure
    // state.
    EXPECT_EQ(sink.StatesFor("/stall?up"), States({1}));
}

// ---- both engines ----

// Starting and stopping the engines leaves no handle open: worker threads,
// their wake-up events, the stop event and the lock's event are all closed
// once the workers ended (each cycle opens 16). Every tenth cycle also runs a
// request. One cycle first, so the process's lazily opened handles (libcurl,
// sockets, the log file) are counted on both sides. Wine opens and closes a
// few handles of its own meanwhile, so the bound is below one leaked handle
// per cycle rather than exact.
TEST(TransferEngines, CreateDestroyCyclesLeaveNoHandleOpen)
{
    const DWORD kCycles = 100;
    CRecordingSink sink;
    auto cycle = [&sink](int i) {
        CLogicDownloader downloads;
        CLogicUploader requests;
        // Returning here still destroys both facades, so a cycle without a request starts and
        // stops both engines.
        if (i % 10 != 0)
            return;
        // A path per cycle, so that HasFinal cannot be met by an event of an earlier one.
        const std::string path = "/rec/cycle-" + std::to_string(i);
        AddPost(requests, sink, path, kOtherType, 0);
        // A failed ASSERT leaves only the lambda, which ends this cycle but not the test.
        ASSERT_TRUE(WaitUntil([&] { return sink.HasFinal(path); }, kWaitMs));
    };
    cycle(0);
    const DWORD before = vanetest::CountOpenHandles();
    const ULONGLONG start = GetTickCount64();
    for (DWORD i = 1; i <= kCycles; ++i)
        cycle(static_cast<int>(i));
    const ULONGLONG spentMs = GetTickCount64() - start;
    const DWORD after = vanetest::CountOpenHandles();
    printf("%lu create/destroy cycles of both engines in %llu ms; handles before=%lu after=%lu\n",
           static_cast<unsigned long>(kCycles), spentMs, static_cast<unsigned long>(before),
           static_cast<unsigned long>(after));
    // With 100 cycles the limit is 50 handles above the start, while one leaked handle per cycle
    // would add 100.
    EXPECT_LT(after, before + kCycles / 2);

    // The count is real: as many events as cycles show.
    std::vector<HANDLE> extra;
    for (DWORD i = 0; i < kCycles; ++i)
        extra.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // 100 more events are open, and at least 90 must show, which leaves the same kind of room for
    // handles closed elsewhere in the process.
    EXPECT_GE(vanetest::CountOpenHandles(), after + kCycles - kCycles / 10);
    for (HANDLE handle : extra)
        CloseHandle(handle);
}
