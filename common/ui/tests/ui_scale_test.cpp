// The interface scale on the test display: 1600 x 1200 pixels at 96 DPI leave
// more than 1600 x 900 logical pixels unscaled, so the kit runs at 100 %.
#include "common/ui/ui_scale.h"

#include <windows.h>

#include <gtest/gtest.h>

TEST(UiScale, TestDisplayRunsUnscaled)
{
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1600) << "the test display changed size";
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 1200);
    EXPECT_EQ(GetUIScaleFactor(), 100);
}
