/*
 * Tests the log through its real file and through the capture hooks. Tests that read the file put
 * a unique marker in their texts and pick their lines out with LogLinesWith, as all tests of the
 * process write to the same file. Tests about the text alone compare what TakeCaptured returns.
 * The case of a log folder that cannot be made needs a fresh process, since a process opens its
 * log only once: a parent test starts a copy of this program that runs only the GLogChild test.
 */
#include "platform/glog/glog.h"
#include "platform/glog/glog_test_hooks.h"

#include <windows.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/peer_process.h"
#include "tests/support/program_copy.h"
#include "tests/support/test_env.h"

namespace {

// time, [pid:tid], level, text
const std::regex
    kLineFormat(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3}) \[(\d+):(\d+)\] (INFO|ERROR) (.*)$)");

// The zeroed buffer makes the result an empty string if the call fails.
std::wstring ExePath()
{
    wchar_t buffer[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    return buffer;
}

// The trailing separator is kept, so a name can be appended directly.
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/") + 1); }

// The lines of this process's log file that contain `marker`.
std::vector<std::string> LogLinesWith(const std::string& marker)
{
    const std::string content = vanetest::ReadFileBytes(GLogTest::LogFilePath());
    std::vector<std::string> lines;
    size_t start = 0;
    // `start` moves past each line break found. After the last one it must equal the file size, or
    // some bytes follow without a line break.
    for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = content.substr(start, end - start);
        if (line.find(marker) != std::string::npos)
            lines.push_back(line);
    }
    EXPECT_EQ(start, content.size()) << "the file ends inside a line";
    return lines;
}

// The process id alone could repeat in a later run; the tick count tells such runs apart.
std::string UniqueMarker(const char* name)
{
    return std::string(name) + "-" + std::to_string(GetTickCount64()) + "-" + std::to_string(GetCurrentProcessId());
}

bool IsValidUtf8(const std::string& text)
{
    // Empty text is accepted up front because MultiByteToWideChar fails on a length of 0.
    // MB_ERR_INVALID_CHARS turns a broken sequence, such as half a character, into a failure.
    return text.empty() ||
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0) > 0;
}

}  // namespace

TEST(GLog, LogFileIsNamedAfterExeDateAndProcess)
{
    // Something must be logged first: LogFilePath alone does not create the file that the last
    // check looks for.
    GLog::InfoLog("opening the log");
    const std::wstring exe = ExePath();
    std::wstring base = exe.substr(exe.find_last_of(L"\\/") + 1);
    base.erase(base.find_last_of(L'.'));
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t suffix[64];
    swprintf(suffix, 64, L"_%04u%02u%02u_%lu.log", static_cast<unsigned>(now.wYear), static_cast<unsigned>(now.wMonth),
             static_cast<unsigned>(now.wDay), static_cast<unsigned long>(GetCurrentProcessId()));
    const std::wstring expected = FolderOf(exe) + L"log\\" + base + suffix;
    EXPECT_EQ(GLogTest::LogFilePath(), expected);
    EXPECT_NE(GetFileAttributesW(expected.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(GLog, EachCallWritesOneFormattedLine)
{
    const std::string marker = UniqueMarker("format");
    GLog::InfoLog((marker + " plain").c_str());
    GLog::ErrorLog((marker + " failed\n").c_str());
    // 1LL << 40 is 1099511627776, too large for 32 bits, so a wrong length for %lld would show.
    // The name is a two-byte UTF-8 character that must arrive unchanged.
    GLog::InfoLogFmt("%s n=%d big=%lld size=%zu name=%s", marker.c_str(), -7, 1LL << 40, static_cast<size_t>(3),
                     "\xC3\xBC");
    GLog::ErrorLogFmt("%s error=%lu what=%s", marker.c_str(), 5ul, "denied");

    const std::vector<std::string> lines = LogLinesWith(marker);
    // An ASSERT, because the loop below indexes `expected` by the number of lines.
    ASSERT_EQ(lines.size(), 4u);
    const struct {
        const char* level;
        std::string text;
    } expected[] = {
        {"INFO", marker + " plain"},
        {"ERROR", marker + " failed"},
        {"INFO", marker + " n=-7 big=1099511627776 size=3 name=\xC3\xBC"},
        {"ERROR", marker + " error=5 what=denied"},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, kLineFormat)) << lines[i];
        // Groups 1 to 7 of kLineFormat are the time, 8 the process id, 9 the thread id, 10 the
        // level and 11 the text.
        EXPECT_EQ(std::stoul(m[8].str()), GetCurrentProcessId());
        EXPECT_EQ(std::stoul(m[9].str()), GetCurrentThreadId());
        EXPECT_EQ(m[10].str(), expected[i].level);
        EXPECT_EQ(m[11].str(), expected[i].text);
    }
}

TEST(GLog, CaptureRecordsTextsInOrderUntilStopped)
{
    GLogTest::StartCapture();
    GLog::InfoLog("first");
    GLog::ErrorLog("second");
    GLog::InfoLogFmt("third %d", 3);
    EXPECT_EQ(GLogTest::TakeCaptured(), (std::vector<std::string>{"first", "second", "third 3"}));
    // The first call took the three texts away, and capturing alone adds none.
    EXPECT_TRUE(GLogTest::TakeCaptured().empty());
    GLogTest::StopCapture();
    GLog::InfoLog("not recorded");
    EXPECT_TRUE(GLogTest::TakeCaptured().empty());
}

TEST(GLog, LineBreaksAndNullTextsKeepOneRecord)
{
    const char* noText = nullptr;
    const struct {
        const char* input;
        const char* recorded;
    } cases[] = {
        {"a\nb\r\nc\n", "a\\nb\\r\\nc"},
        {"ends with crlf\r\n", "ends with crlf"},
        {"\n\n", ""},
        {"", ""},
        {"tab\tstays", "tab\tstays"},
        {noText, ""},
    };
    GLogTest::StartCapture();
    for (const auto& c : cases)
        GLog::InfoLog(c.input);
    const std::vector<std::string> captured = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    ASSERT_EQ(captured.size(), std::size(cases));
    for (size_t i = 0; i < captured.size(); ++i)
        EXPECT_EQ(captured[i], cases[i].recorded) << "case " << i;
}

// A text far above the line limit is cut on a character boundary and stays a
// single line; the next record follows intact.
TEST(GLog, HugeTextIsCutToOneLine)
{
    const std::string marker = UniqueMarker("huge");
    std::string huge = marker + " ";
    // Adds 99900 two-byte characters and 100 line breaks, 199900 bytes in all, about three times
    // the limit. An escaped break also takes two bytes of output, so the length of the marker
    // decides whether the limit falls inside a character.
    for (int i = 0; i < 100000; ++i)
        huge += (i % 1000 == 999) ? "\n" : "\xC3\xA9";  // é, with line breaks between
    GLogTest::StartCapture();
    GLog::InfoLog(huge.c_str());
    GLog::InfoLog((marker + " after").c_str());
    const std::vector<std::string> captured = GLogTest::TakeCaptured();
    GLogTest::StopCapture();

    ASSERT_EQ(captured.size(), 2u);
    // The 64 bytes leave room for the "...(cut, N more bytes)" note, which is added after the cut.
    // The lower bound allows for the bytes of a character given up at the limit.
    EXPECT_LE(captured[0].size(), 64u * 1024 + 64);
    EXPECT_GE(captured[0].size(), 64u * 1024 - 4);
    EXPECT_EQ(captured[0].compare(0, marker.size(), marker), 0);
    EXPECT_NE(captured[0].find("more bytes)"), std::string::npos);
    EXPECT_TRUE(IsValidUtf8(captured[0]));
    const std::vector<std::string> lines = LogLinesWith(marker);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[1], kLineFormat));
    EXPECT_EQ(lines[1].substr(lines[1].size() - 6), " after");
}

// Each line must reach the file whole and in its thread's order, whatever
// other threads log at the same time.
TEST(GLog, ConcurrentCallsProduceWholeLines)
{
    const std::string marker = UniqueMarker("threads");
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 300;
    std::vector<DWORD> threadIds(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread writes only its own element, and the vector is read after the joins, so
            // no lock is needed.
            threadIds[t] = GetCurrentThreadId();
            for (int n = 0; n < kLinesPerThread; ++n) {
                // Lengths vary from line to line: t=1, n=100 gives 3801 % 3000 = 801 letters "b".
                // Each thread has its own letter, so a piece of another thread's line would stand
                // out.
                const std::string pad(static_cast<size_t>((n * 37 + t * 101) % 3000), 'a' + t);
                GLog::InfoLogFmt("%s t=%d n=%d %s|", marker.c_str(), t, n, pad.c_str());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    const std::vector<std::string> lines = LogLinesWith(marker);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesPerThread));
    std::map<int, int> nextLine;
    // The marker holds only letters, digits and hyphens, so it needs no escaping here. The closing
    // "|" proves that the padding was not cut short, and one digit is enough for 8 threads.
    const std::regex text(marker + R"( t=(\d) n=(\d+) ([a-h]*)\|)");
    for (const std::string& line : lines) {
        std::smatch m, t;
        ASSERT_TRUE(std::regex_match(line, m, kLineFormat)) << line.substr(0, 200);
        const std::string body = m[11].str();
        ASSERT_TRUE(std::regex_match(body, t, text)) << body.substr(0, 200);
        const int thread = std::stoi(t[1].str());
        // A missing map entry starts at 0, so every thread's lines must count 0, 1, 2 and so on
        // without a gap.
        EXPECT_EQ(std::stoi(t[2].str()), nextLine[thread]++) << "lines of one thread out of order";
        EXPECT_EQ(std::stoul(m[9].str()), threadIds[thread]);
        EXPECT_EQ(t[3].str().find_first_not_of(static_cast<char>('a' + thread)), std::string::npos);
    }
}

// Runs only as the child of UnusableLogFolderDoesNotStopTheProgram, from a copy
// of this program whose log folder is blocked by a file named "log".
TEST(GLogChild, LogsWithoutUsableFolder)
{
    if (!std::getenv("VANE_GLOG_CHILD"))
        GTEST_SKIP() << "runs only as a child process";
    const std::wstring logPath = GLogTest::LogFilePath();
    // rfind with position 0 tests only the start of the path: the file would lie in the "log"
    // folder beside this copy.
    EXPECT_EQ(logPath.rfind(FolderOf(ExePath()) + L"log\\", 0), 0u);
    GLogTest::StartCapture();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int n = 0; n < 50; ++n)
                GLog::InfoLogFmt("child t=%d n=%d", t, n);
        });
    for (auto& thread : threads)
        thread.join();
    GLog::ErrorLog("child error");
    // Four threads with 50 lines each and the error line make 201. They are recorded although the
    // file could not be opened.
    EXPECT_EQ(GLogTest::TakeCaptured().size(), 201u);
    EXPECT_EQ(GetFileAttributesW(logPath.c_str()), INVALID_FILE_ATTRIBUTES);
}

namespace {

// Runs the program with `args`; its exit code, or -1 when it did not start or end in time.
long RunChild(const std::wstring& exe, const std::wstring& args)
{
    const vanetest::RunResult run = vanetest::RunProgram(exe, args, 60000);
    return run.started && run.finished ? static_cast<long>(run.exitCode) : -1;
}

}  // namespace

TEST(GLog, UnusableLogFolderDoesNotStopTheProgram)
{
    vanetest::CProgramCopy folder;
    const std::wstring self = ExePath();
    ASSERT_TRUE(folder.Make(self.substr(self.find_last_of(L"\\/") + 1), {}, L"glog_child.exe")) << folder.Error();
    const std::wstring childExe = folder.ExePath();
    const std::string blocker = "a file where the log folder would be";
    // With a plain file of that name the folder cannot be created, and a path below it cannot be
    // opened.
    ASSERT_TRUE(folder.WriteFile(L"log", blocker));

    // Without this variable the child would skip its test and still end with 0, so the check of
    // `code` would prove nothing. It is removed right after the run, so that later child processes
    // do not get it.
    SetEnvironmentVariableW(L"VANE_GLOG_CHILD", L"1");
    const long code = RunChild(childExe, L"--gtest_filter=GLogChild.LogsWithoutUsableFolder");
    SetEnvironmentVariableW(L"VANE_GLOG_CHILD", nullptr);

    EXPECT_EQ(code, 0);
    // The unchanged content shows that the child neither replaced the blocking file nor wrote its
    // log into it.
    EXPECT_EQ(vanetest::ReadFileBytes(folder.Folder() + L"log"), blocker);
}
