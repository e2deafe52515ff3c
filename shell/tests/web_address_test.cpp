// Which addresses the programs' page windows take, and what their logs say of
// the others.
#include "shell/web_address.h"

#include <gtest/gtest.h>

TEST(WebAddress, OnlyHttpAndHttpsWithSomethingAfterTheSlashes)
{
    // The long scheme is refused for its 23 characters, and "token=s3cr3t:x" for the "=" before
    // its colon. "HTTPS" shows that the scheme keeps its case.
    const struct {
        const char* url;
        bool web;
        const char* scheme;
    } cases[] = {
        {"http://example.com/lesson?id=1", true, "http"},
        {"HTTPS://Example.com", true, "HTTPS"},
        {"http://", false, "http"},
        {"https://", false, "https"},
        {"javascript:alert(1)", false, "javascript"},
        {"file:///C:/Windows/system32/calc.exe", false, "file"},
        {" http://example.com", false, "(none)"},
        {"httpx://example.com", false, "httpx"},
        // what is no scheme is never logged as one
        {"C:\\secret folder\\x.exe", false, "C"},
        {"token=s3cr3t:x", false, "(none)"},
        {"averyveryverylongscheme://x", false, "(none)"},
        {":no-scheme", false, "(none)"},
        {"calc.exe", false, "(none)"},
        {"", false, "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string url = c.url;
        // Widening character by character is enough because every address in the table is plain
        // ASCII.
        const std::wstring wide(url.begin(), url.end());
        EXPECT_EQ(c.web, TAVIX::IsWebAddress(url));
        EXPECT_EQ(c.web, TAVIX::IsWebAddress(wide));
        EXPECT_EQ(c.scheme, TAVIX::SchemeOf(url));
        EXPECT_EQ(c.scheme, TAVIX::SchemeOf(wide));
    }
}
