#include "common/time_utils.h"

#include <windows.h>

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"
#include "tests/support/test_env.h"

// Expected texts come from Python's email.utils.formatdate(t, usegmt=True):
// leap days, the 32-bit limit, 2100 (not a leap year) and random times.
TEST(FormatHttpDate, MatchesPythonFormatdate)
{
    std::istringstream lines(vanetest::ReadFileBytes(vanetest::FixtureFile("dates.txt")));
    int checked = 0;
    for (std::string line; std::getline(lines, line); ++checked) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const int64_t seconds = std::stoll(line.substr(0, tab));
        EXPECT_EQ(FormatHttpDate(seconds), line.substr(tab + 1)) << seconds;
    }
    EXPECT_GE(checked, 20) << "run through the fixture step";
    EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

// Expected values come from the host's `stat -c %Y` of the same files.
TEST(GetFileModifyTime, MatchesHostStat)
{
    for (const char* name : {"past", "y2100", "now"}) {
        const std::string expected = vanetest::FixtureValue(std::string("MTIME_") + name);
        ASSERT_FALSE(expected.empty()) << "run through the fixture step";
        int64_t seconds = -1;
        EXPECT_TRUE(GetFileModifyTime(vanetest::FixtureFile(std::string("mtime_") + name + ".txt"), seconds));
        EXPECT_EQ(std::to_string(seconds), expected) << name;
    }
    int64_t untouched = 7;
    EXPECT_FALSE(GetFileModifyTime(vanetest::FixtureFile("no_such_file.txt"), untouched));
    EXPECT_EQ(untouched, 7);
}
