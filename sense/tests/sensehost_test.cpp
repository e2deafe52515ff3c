// sensehost.exe as a tester runs it: the real program in a child process,
// against the loopback fixtures, with its standard output read over a pipe and
// its exit code checked.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

#include "common/md5.h"
#include "common/scoped_handle.h"
#include "common/string_utils.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_env.h"

namespace {

using vanetest::FixtureFile;
using vanetest::FixtureValue;

// Limit for one whole run of the child process. It must stay above the longest --wait-ms passed
// below (60000), so that the host's own wait ends first and its exit code can be checked.
const DWORD kDeadlineMs = 90000;

using vanetest::RunResult;

using vanetest::ProgramFolder;

// Runs sensehost.exe with `args`, reads its standard output until it ends and
// waits for it up to the deadline (then ends it and reports it unfinished).
RunResult RunHost(const std::wstring& args)
{
    return vanetest::RunProgram(ProgramFolder() + L"sensehost.exe", args, kDeadlineMs);
}

// The function returns void because ASSERT_NE needs that. A failed assertion leaves just this
// function, so SetUp carries on, but gtest then skips the test body.
void WriteText(const std::string& name, const std::string& text)
{
    // Binary mode writes the text as given; text mode would turn the \r\n of the ini file into
    // \r\r\n.
    FILE* file = _wfopen(FixtureFile(name).c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Turns the first six hex digits of the file's MD5 into a number, so "0000ff..." gives 255. Six
// digits reach at most 16777215, which fits a positive int. The test expects this number as the
// face count, which ties the printed result to the exact bytes of the JPEG.
int TagOfJpeg(const std::wstring& path)
{
    const std::string bytes = vanetest::ReadFileBytes(path);
    wchar_t text[CMD5::kTextChars] = {};
    CMD5().GetBufferMD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text);
    return static_cast<int>(std::wcstol(std::wstring(text, 6).c_str(), nullptr, 16));
}

// SetUp runs before each test and rebuilds the whole deployment: the DLL copy, its ini file and
// both service configurations, whose URLs point at the loopback ports given by the fixture.
class SenseHostProgram : public testing::Test {
protected:
    void SetUp() override
    {
        // A copy of the DLL in the fixture folder, with deployment settings beside it.
        m_dll = FixtureFile("Sensevane.dll");
        // FALSE allows overwriting, which is needed because the copy from the previous test may
        // still be there.
        ASSERT_TRUE(CopyFileW((ProgramFolder() + L"Sensevane.dll").c_str(), m_dll.c_str(), FALSE));
        WriteText("Sensevane.ini", "[Sensevane]\r\nRequestTimeoutSec=20\r\nInputWaitMs=5000\r\n");
        // The JSON is built from raw strings with fixture values between them. In :")" the first
        // quote belongs to the JSON and the )" after it closes the raw string. The provider number
        // is a plain number here and a string in speech.json, so both forms are used.
        WriteText("face.json",
                  R"({"data":{"CurrentConfing":1,"AliConfigdata":{"AccessKeyId":"kid","AccessKeySecret":")" +
                      FixtureValue("SECRET") + R"(","Url":"https://127.0.0.1:)" + FixtureValue("FACE_PORT") +
                      R"(/face/ok","path":"/face/detect"}},
                                   "timestamp":1700000000000})");
        WriteText("speech.json",
                  R"({"data":{"CurrentConfing":"1","AliConfigdata":{"AppKey":")" + FixtureValue("APP_KEY") +
                      R"(","AppToken":")" + FixtureValue("TOKEN") + R"(","Url":"https://127.0.0.1:)" +
                      FixtureValue("SPEECH_PORT") + R"(/asr/hello"}}})");
    }

    // Full path of the copied DLL. The tests pass it through Quoted because the folder name may
    // contain spaces.
    std::wstring m_dll;
};

TEST_F(SenseHostProgram, PrintsTheResultOfEveryItemAndSucceeds)
{
    const std::wstring jpeg = FixtureFile("host_frame.jpg");
    const RunResult run =
        RunHost(Quoted(m_dll) + L" --face-config " + Quoted(FixtureFile("face.json")) + L" --speech-config " +
                Quoted(FixtureFile("speech.json")) + L" --frame 16 16 60 100 150 " + Quoted(jpeg) + L" --wav " +
                Quoted(FixtureFile("speech.wav")) + L" " + Quoted(FixtureFile("host_16k.wav")) + L" --wait-ms 60000");
    // This comes before the exit code check, since a child ended at the deadline did not choose
    // its own exit code.
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    // Both results are searched for anywhere in the output, so the order in which they are printed
    // does not matter.
    const std::string face = "error=0 faces=" + std::to_string(TagOfJpeg(jpeg)) + " left=0";
    EXPECT_NE(run.output.find(face), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("recognised=1 text=hello"), std::string::npos) << run.output;
}

TEST_F(SenseHostProgram, FailuresEndWithTheirExitCodes)
{
    // Exit code 2 means the command line was not understood; 1 means the arguments were accepted
    // but the run failed. The last row still expects the one recognised text in the output,
    // because results that did arrive are printed before the wait runs out.
    const struct {
        const char* name;
        std::wstring args;
        DWORD exitCode;
        std::string output;
    } cases[] = {
        {"no arguments", L"", 2, "usage: sensehost DLL"},
        {"unknown argument", Quoted(m_dll) + L" --bogus", 2, "sensehost: unknown argument --bogus"},
        {"no such DLL", Quoted(FixtureFile("missing.dll")), 1, "sensehost: LoadLibrary failed"},
        // One item, three results expected: the wait runs out.
        {"fewer results than expected",
         Quoted(m_dll) + L" --speech-config " + Quoted(FixtureFile("speech.json")) + L" --wav " +
             Quoted(FixtureFile("speech.wav")) + L" " + Quoted(FixtureFile("short_16k.wav")) +
             L" --expect 3 --wait-ms 3000",
         1, "recognised=1 text=hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunHost(c.args);
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    }
}

}  // namespace
