// Roomvane's launch line: what Hubvane writes is what Roomvane reads, and the
// log never shows the class's or the login's token.
#include "shell/launch_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every key with a value of its own; the class's text holds what would end
// a pair, start a key or change under a second decoding.
SLaunchLine HostileLine()
{
    SLaunchLine line;
    line.fileVersion = L"5.2.0.12";
    line.identity = 1;
    line.liveInfo = L"{\"token\":\"t,o=k&e+n %41\",\"x\":\"a,b=c&d+e f\u00dc\u4e2d\"}";
    line.logFilePrefix = L"pre";
    line.loginToken = L"L0GIN";
    line.lsStartTime = L"1700000000";
    line.osBit = L"64";
    line.osName = L"Windows 10 Pro";
    line.regMacAddr = L"00:1A:2B:3C:4D:5E";
    line.userKey = L"k 1";
    return line;
}

void ExpectSame(const SLaunchLine& expected, const SLaunchLine& read)
{
    EXPECT_EQ(expected.fileVersion, read.fileVersion);
    EXPECT_EQ(expected.identity, read.identity);
    EXPECT_EQ(expected.liveInfo, read.liveInfo);
    EXPECT_EQ(expected.logFilePrefix, read.logFilePrefix);
    EXPECT_EQ(expected.loginToken, read.loginToken);
    EXPECT_EQ(expected.lsStartTime, read.lsStartTime);
    EXPECT_EQ(expected.osBit, read.osBit);
    EXPECT_EQ(expected.osName, read.osName);
    EXPECT_EQ(expected.regMacAddr, read.regMacAddr);
    EXPECT_EQ(expected.startType, read.startType);
    EXPECT_EQ(expected.userKey, read.userKey);
}

}  // namespace

TEST(LaunchLine, ElevenKeysInOrderAndOnlyTheClassEncoded)
{
    SLaunchLine line;
    line.liveInfo = L"a,b=c&d+e f\u00dc\u4e2d";
    line.osName = L"Win 10";
    EXPECT_EQ(L"fileVersion=,identity=0,liveInfo=a%2Cb=c%26d%2Be+f%C3%9C%E4%B8%AD,logFilePrefix=,loginToken=,"
              L"lsStartTime=,osBit=,osName=Win 10,regMacAddr=,startType=mainstartup,userKey=,",
              line.ToCommandLine());
}

TEST(LaunchLine, ReadsBackEveryKeyAsWritten)
{
    const SLaunchLine hostile = HostileLine();
    ExpectSame(hostile, SLaunchLine::Parse(hostile.ToCommandLine()));

    // Empty values and no class at all read back empty, identity 0.
    SLaunchLine empty;
    ExpectSame(empty, SLaunchLine::Parse(empty.ToCommandLine()));

    // A line without some keys, or with keys it does not know: the others
    // still read, the missing ones are empty.
    const SLaunchLine partial = SLaunchLine::Parse(L"identity=1,extra=x,osBit=32");
    EXPECT_EQ(1, partial.identity);
    EXPECT_EQ(L"32", partial.osBit);
    EXPECT_EQ(L"", partial.loginToken);
    EXPECT_EQ(L"", partial.startType);
    EXPECT_EQ(L"", SLaunchLine::Parse(L"").liveInfo);
}

TEST(LaunchLine, LogLeavesOutBothTokensWhereverTheyStand)
{
    const struct {
        const wchar_t* line;
        const char* logged;
    } cases[] = {
        {L"fileVersion=1.0,identity=0,liveInfo=%7B%22token%22%3A%22s3cr3t%22%7D,loginToken=L0GIN,"
         L"startType=mainstartup,",
         "fileVersion=1.0,identity=0,liveInfo=,loginToken=,startType=mainstartup,"},
        // first in the line, after the program path, without a closing comma
        {L"\"C:\\a b\\Roomvane.exe\" liveInfo=abc,loginToken=xyz", "\"C:\\a b\\Roomvane.exe\" liveInfo=,loginToken="},
        // only those keys: a key that merely ends alike keeps its value
        {L"myliveInfo=keep,loginTokens=keep2,", "myliveInfo=keep,loginTokens=keep2,"},
        {L"--type=renderer --lang=en", "--type=renderer --lang=en"},
        {L"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.logged, SLaunchLine::ForLog(c.line));

    // The whole line as written: no piece of either token survives, every
    // other value does.
    const SLaunchLine hostile = HostileLine();
    const std::string logged = SLaunchLine::ForLog(L"\"C:\\Vane\\Roomvane.exe\" " + hostile.ToCommandLine());
    for (const char* secret : {"L0GIN", "t%2Co", "%2541", "token"})
        EXPECT_EQ(std::string::npos, logged.find(secret)) << secret << " in " << logged;
    EXPECT_NE(std::string::npos, logged.find(",liveInfo=,logFilePrefix=pre,loginToken=,lsStartTime=1700000000,"))
        << logged;
    EXPECT_NE(std::string::npos, logged.find("userKey=k 1,")) << logged;
}
