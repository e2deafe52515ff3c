// Command lines, values and the reference counting that clients rely on.
#include "platform/cef/cef.h"

#include <gtest/gtest.h>

namespace {

// A client shaped like the program's browser client: many handler bases, one count.
class CCountingClient : public CefClient,
                        public CefLifeSpanHandler,
                        public CefRenderHandler,
                        public CefFocusHandler,
                        public CefDisplayHandler,
                        public CefContextMenuHandler,
                        public CefDownloadHandler,
                        public CefRequestHandler,
                        public CefLoadHandler,
                        public CefKeyboardHandler,
                        public CefJSDialogHandler,
                        public CefResourceRequestHandler {
public:
    // The counter belongs to the test and has to outlive the last reference, because the
    // destructor writes through this pointer.
    explicit CCountingClient(int* deleted) : m_deleted(deleted) {}
    ~CCountingClient() override { ++*m_deleted; }
    // Returning this as another handler type takes a new reference through that base, which is the
    // conversion the test below exercises.
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
    void GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override { rect = CefRect(0, 0, 1, 1); }
    void OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t, const RectList&, const void*, int, int) override {}
    void OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString&,
                          CefRefPtr<CefBeforeDownloadCallback>) override
    {
    }

private:
    int* m_deleted;
    // The macro stands once in the most derived class, so a reference taken through one of the
    // handler bases has to land on the same count as one taken through CefClient.
    IMPLEMENT_REFCOUNTING(CCountingClient);
};

// Takes references through three different bases and drops them again. With a separate count per
// base, HasOneRef would already be true while the others were held, or a release through a base
// would delete the object early.
TEST(CefRefCount, OneCountAcrossHandlerBases)
{
    // Declared outside the inner block, so it can still be read after the client is gone.
    int deleted = 0;
    {
        CefRefPtr<CCountingClient> client = new CCountingClient(&deleted);
        CefRefPtr<CefLoadHandler> load = client->GetLoadHandler();
        CefRefPtr<CefRenderHandler> render = client->GetRenderHandler();
        CefRefPtr<CefClient> asClient = client;
        // Four references exist here: client, load, render and asClient.
        EXPECT_FALSE(client->HasOneRef());
        load = nullptr;
        render = nullptr;
        asClient = nullptr;
        EXPECT_TRUE(client->HasOneRef());
        // Three releases through base pointers must not have run the destructor while client still
        // holds the object.
        EXPECT_EQ(0, deleted);
    }
    // Leaving the block drops the last reference. A count of 0 would mean a leak, 2 a double
    // deletion.
    EXPECT_EQ(1, deleted);
}

// Switches are listed in the order they were appended and with their names as given, while lookup
// ignores leading dashes and letter case.
TEST(CefCommandLine, SwitchesKeepOrderAndRawNames)
{
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->AppendSwitch("enable-webgl");
    line->AppendSwitchWithValue("autoplay-policy", "no-user-gesture-required");
    // The dashes are given on purpose: the list must show them, yet the lookups below must find
    // the switch without them.
    line->AppendSwitchWithValue("--force-device-scale-factor", "1.000000");
    const std::vector<CefCommandLine::Switch>& list = line->GetSwitchList();
    // ASSERT rather than EXPECT, since the lines below index up to list[2] and would read past a
    // shorter list.
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(L"enable-webgl", list[0].name);
    EXPECT_FALSE(list[0].hasValue);
    EXPECT_EQ(L"--force-device-scale-factor", list[2].name);

    // Either spelling of a name finds the switch, whichever was given.
    const struct {
        const char* name;
        bool has;
        const wchar_t* value;
    } cases[] = {
        {"enable-webgl", true, L""},
        {"--enable-webgl", true, L""},
        {"force-device-scale-factor", true, L"1.000000"},
        {"--force-device-scale-factor", true, L"1.000000"},
        {"AUTOPLAY-policy", true, L"no-user-gesture-required"},
        {"enable-quic", false, L""},
        {"", false, L""},
    };
    // A switch without a value and an absent switch both give an empty value, so each row checks
    // HasSwitch as well to tell them apart.
    for (const auto& c : cases) {
        EXPECT_EQ(c.has, line->HasSwitch(c.name)) << c.name;
        EXPECT_EQ(std::wstring(c.value), line->GetSwitchValue(c.name).ToWString()) << c.name;
    }
}

TEST(CefCommandLine, ParsesAndQuotesRoundTrip)
{
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromString(
        L"\"C:\\my app\\a.exe\" --type=renderer --flag \"--path=C:\\a b\\\\\" plain -- --not-a-switch");
    EXPECT_EQ(L"C:\\my app\\a.exe", line->GetProgram().ToWString());
    EXPECT_EQ(L"renderer", line->GetSwitchValue("type").ToWString());
    EXPECT_TRUE(line->HasSwitch("flag"));
    EXPECT_EQ(L"C:\\a b\\", line->GetSwitchValue("path").ToWString());
    std::vector<CefString> args;
    line->GetArguments(args);
    // The bare -- ends the switches and is not an argument itself, so what follows it is kept as
    // text even though it starts with dashes.
    ASSERT_EQ(2u, args.size());
    EXPECT_EQ(L"plain", args[0].ToWString());
    EXPECT_EQ(L"--not-a-switch", args[1].ToWString());

    CefRefPtr<CefCommandLine> again = CefCommandLine::CreateCommandLine();
    // Writing the line out again has to double the trailing backslash of the path. Left single, it
    // would escape the closing quote and the path would swallow the text after it.
    again->InitFromString(line->GetCommandLineString());
    EXPECT_EQ(L"C:\\a b\\", again->GetSwitchValue("path").ToWString());
    EXPECT_EQ(L"C:\\my app\\a.exe", again->GetProgram().ToWString());
}

TEST(CefValues, ListAndMessageCopyTheirValues)
{
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("openPages");
    // This is the message's own list, not a copy: the values set through args below turn up in
    // message->Copy().
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    args->SetSize(1);
    EXPECT_EQ(VTYPE_NULL, args->GetType(0));
    args->SetString(0, L"{\"a\":\"\u00e9\u4e2d\"}");
    // Setting index 2 in a list of size 1 grows it to 3. An index past the end reads as
    // VTYPE_INVALID, unlike an existing but unset slot, which is VTYPE_NULL.
    args->SetInt(2, 7);
    EXPECT_EQ(3u, args->GetSize());
    EXPECT_EQ(VTYPE_INVALID, args->GetType(3));
    EXPECT_EQ(L"", args->GetString(2).ToWString());  // not a string
    EXPECT_EQ(7, args->GetInt(2));

    CefRefPtr<CefProcessMessage> copy = message->Copy();
    // Changes the original after copying; if the copy shared its list, the check of the old text
    // below would fail.
    args->SetString(0, "changed");
    EXPECT_EQ(L"openPages", copy->GetName().ToWString());
    EXPECT_EQ(L"{\"a\":\"\u00e9\u4e2d\"}", copy->GetArgumentList()->GetString(0).ToWString());
    // ToString gives UTF-8: U+00E9 becomes the bytes C3 A9 and U+4E2D becomes E4 B8 AD.
    EXPECT_EQ(std::string("{\"a\":\"\xc3\xa9\xe4\xb8\xad\"}"), copy->GetArgumentList()->GetString(0).ToString());
}

}  // namespace

#include "platform/cef/cef_fetch.h"

namespace {

// A server names a download; the name must never lead out of the folder the
// client chose (no separators, no "..", no drive) whatever it says.
TEST(CefDownloadName, SuggestedNamesAreMadeSafe)
{
    // Separators, colons and double dots are dropped and the rest is joined, so ../../etc/passwd
    // becomes etcpasswd. Percent escapes are decoded before that, otherwise %2F..%2F would slip
    // through as text. Without a filename the last path segment of the URL is used, decoded and
    // without its query. When nothing usable remains, the name is download.
    const struct {
        const char* disposition;
        const char* url;
        const wchar_t* name;
    } cases[] = {
        {"attachment; filename=\"report.pdf\"", "http://h/x", L"report.pdf"},
        {"attachment; filename=plain.txt; size=3", "http://h/x", L"plain.txt"},
        {"attachment; filename=\"../../etc/passwd\"", "http://h/x", L"etcpasswd"},
        {"attachment; filename=\"..\\..\\Windows\\evil.dll\"", "http://h/x", L"Windowsevil.dll"},
        {"attachment; filename=\"C:evil.exe\"", "http://h/x", L"Cevil.exe"},
        {"attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A%2F..%2Fx.txt", "http://h/x", L"\u62a5\u544ax.txt"},
        {"attachment; filename=\"..\"", "http://h/x", L"download"},
        {"attachment; filename=\"...\"", "http://h/x", L"download"},
        {"attachment", "http://h/dir/file%20name.zip?x=1", L"file name.zip"},
        {"attachment", "http://h/dir/", L"download"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(c.name), cefimpl::SuggestedFileName(c.disposition, c.url)) << c.disposition;
}

TEST(CefUrl, RelativeAddressesResolveAgainstThePage)
{
    // A relative address replaces what follows the last slash of the base path: from /a/b.html,
    // ../up.html climbs out of /a/ to /up.html. An address starting with // keeps just the scheme
    // of the base, and one with its own scheme is returned as it is, apart from the blanks around
    // it.
    const struct {
        const char* base;
        const char* url;
        const char* resolved;
    } cases[] = {
        {"http://127.0.0.1:8/a/b.html", "c.html", "http://127.0.0.1:8/a/c.html"},
        {"http://127.0.0.1:8/a/b.html", "/root.html", "http://127.0.0.1:8/root.html"},
        {"http://127.0.0.1:8/a/b.html", "../up.html?q=1", "http://127.0.0.1:8/up.html?q=1"},
        {"https://127.0.0.1:8/a/b.html", "//other:9/x", "https://other:9/x"},
        {"http://127.0.0.1:8/a/b.html", "mailto:x@y", "mailto:x@y"},
        {"http://127.0.0.1:8/a/b.html", "  HTTP://H/x ", "HTTP://H/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.resolved, cefimpl::ResolveUrl(c.base, c.url)) << c.url;
    EXPECT_EQ("mailto", cefimpl::SchemeOf("MailTo:x"));
    // A colon after a slash belongs to the path, so there is no scheme to report.
    EXPECT_EQ("", cefimpl::SchemeOf("/path:with-colon"));
}

}  // namespace
