/*
 * Checks the kit's basic value, ownership and event types without creating a window or an
 * application. The scale and size tests run tables of inputs through one conversion, with rows
 * chosen at rounding and failure edges. The ownership and event tests instead depend on the order
 * of their steps, since each expectation counts what earlier steps left behind. No state passes
 * between tests.
 */
#include "platform/soui/core.h"
#include "platform/soui/events.h"
#include "platform/soui/layout_size.h"
#include "platform/soui/skin_pool.h"

#include <gtest/gtest.h>

using namespace SOUI;

TEST(SkinPool, NormalizeScaleTakesLargestStepNotAbove)
{
    // Input between steps falls to the lower one, so 349 gives 300; anything below 100 gives 100
    // and anything above 600 gives 600.
    struct {
        int in, out;
    } cases[] = {
        {0, 100},   {-50, 100}, {99, 100},  {100, 100}, {124, 100}, {125, 125}, {149, 125}, {150, 150},   {175, 175},
        {199, 175}, {200, 200}, {300, 300}, {349, 300}, {350, 350}, {600, 600}, {601, 600}, {10000, 600},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.out, SSkinPool::NormalizeScale(c.in)) << "scale " << c.in;
}

TEST(LayoutSize, ParsesUnitsAndScalesDp)
{
    // Only dp follows the scale, rounded to nearest: 10dp at 125 is 12.5, giving 13, while 10px
    // stays 10 at 200. Rejected text must leave a size of 0.
    struct {
        const wchar_t* text;
        bool ok;
        int scale;
        int px;
    } cases[] = {
        {L"10dp", true, 100, 10},   {L"10dp", true, 125, 13}, {L"10dp", true, 150, 15}, {L"1dp", true, 125, 1},
        {L"-10dp", true, 150, -15}, {L"3dp", true, 150, 5},   {L"10", true, 200, 10},   {L"10px", true, 200, 10},
        {L" 7 dp", true, 200, 14},  {L"abc", false, 100, 0},  {L"5em", false, 100, 0},  {L"", false, 100, 0},
    };
    for (auto& c : cases) {
        SLayoutSize s;
        EXPECT_EQ(c.ok, s.parse(c.text)) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(c.px, s.toPixelSize(c.scale)) << testing::PrintToString(std::wstring(c.text));
    }
}

TEST(StringW, FormatGrowsAndHelpersWork)
{
    SStringW s;
    s.Format(L"%s-%d", L"abc", 42);
    EXPECT_EQ(s, L"abc-42");
    std::wstring big(5000, L'x');
    s.Format(L"[%s]", big.c_str());
    EXPECT_EQ(s.GetLength(), 5002);
    EXPECT_EQ(0, SStringW(L"Hello").CompareNoCase(L"hELLO"));
    EXPECT_EQ(SStringW(L"  a b \r\n").Trim(), L"a b");
    SStringW r(L"a.b.c");
    // Inserted text is not searched again, otherwise replacing a dot with two would never end.
    EXPECT_EQ(2, r.Replace(L".", L".."));
    EXPECT_EQ(r, L"a..b..c");
    EXPECT_EQ(SStringW(L"abcdef").Mid(4), L"ef");
    EXPECT_EQ(SStringW(L"abcdef").Mid(10), L"");
    EXPECT_EQ(S_CW2A(S_CA2W("\xC3\xA9t\xC3\xA9")), "\xC3\xA9t\xC3\xA9");
}

namespace {
// The counter lives outside the object, so it can still be read after the last release.
struct Counted : TObjRefImpl<IObjRef> {
    explicit Counted(int* alive) : alive(alive) { ++*alive; }
    ~Counted() override { --*alive; }
    int* alive;
};
}  // namespace

TEST(RefCount, AutoPtrReleasesOnceOnEveryPath)
{
    int alive = 0;
    {
        Counted* raw = new Counted(&alive);
        SAutoRefPtr<Counted> a;
        // Attach takes over the reference from new without adding one. The copy to b makes two,
        // and the move to c keeps two.
        a.Attach(raw);
        SAutoRefPtr<Counted> b = a;
        SAutoRefPtr<Counted> c(std::move(b));
        EXPECT_EQ(2, raw->GetRefCount());
        a = raw;  // self-assignment through the raw pointer keeps it alive
        EXPECT_EQ(2, raw->GetRefCount());
        c = nullptr;
        EXPECT_EQ(1, alive);
    }
    EXPECT_EQ(0, alive);
}

TEST(EventSet, CountsHandledAndToleratesUnsubscribeDuringFire)
{
    SEventSet set;
    int calls = 0;
    // Captured by reference because the first handler is subscribed before this id exists.
    int second = 0;
    set.subscribeEvent(EVT_CMD, [&](EventArgs*) {
        ++calls;
        set.unsubscribeEvent(EVT_CMD, second);
        return true;
    });
    second = set.subscribeEvent(EVT_CMD, [&](EventArgs*) {
        ++calls;
        return false;
    });
    set.subscribeEvent(EVT_CB_SELCHANGE, [&](EventArgs*) {
        ADD_FAILURE() << "wrong id";
        return true;
    });
    EventCmd e(nullptr);
    set.FireEvent(&e);
    EXPECT_EQ(2, calls);  // the copy still calls the one removed during the walk
    EXPECT_EQ(1, e.handled);
    EventCmd e2(nullptr);
    set.FireEvent(&e2);
    // Only the first handler is left, so 2 + 1 = 3; its repeated unsubscribe finds nothing to
    // remove.
    EXPECT_EQ(3, calls);
}
