/*
 * Checks the starting values of the device and user models and how setters move the changed and
 * selected flags. Each test builds its own models and reads them back through getters, so the
 * tests share no model and need no order.
 */
#include "media/device_models.h"

#include <gtest/gtest.h>

TEST(DeviceModel, NewModelIsChangedAndUnselected)
{
    CCameraModel camera;
    CMicphoneModel microphone;
    EXPECT_TRUE(camera.IsChanged());
    EXPECT_FALSE(camera.IsSelected());
    EXPECT_TRUE(camera.GetCurrentDevice().empty());
    EXPECT_FALSE(camera.GetVideoOption());
    EXPECT_EQ(50, microphone.GetVolume());
    EXPECT_TRUE(microphone.IsChanged());
}

TEST(DeviceModel, SetDeviceIdTracksChangeAndSelection)
{
    struct Step {
        const wchar_t* id;
        bool changed;
    };
    // Same id again: not changed but still selected; an empty id is stored
    // like any other.
    const Step steps[] = {
        {L"cam-1", true}, {L"cam-1", false}, {L"\u6444\u50cf\u5934", true}, {L"", true}, {L"", false}};
    CCameraModel camera;
    for (const Step& step : steps) {
        // Presets the flag to the opposite of the expected value, so the check passes only if
        // SetDeviceId itself writes it, in both directions. The second step starts from true and
        // must end at false, because cam-1 is already stored.
        camera.SetChanged(!step.changed);
        camera.SetDeviceId(step.id);
        EXPECT_EQ(step.changed, camera.IsChanged()) << "id=" << testing::PrintToString(std::wstring(step.id));
        EXPECT_TRUE(camera.IsSelected());
        EXPECT_EQ(step.id, camera.GetCurrentDevice());
    }
}

TEST(RtcUserModel, NewModelHasOnlyItsUid)
{
    // A uid of 2^31 and above keeps its bits through the signed member.
    CRtcUserModel user(static_cast<int>(3000000000u));
    // 3000000000 is held as -1294967296 in a 32-bit int, and the cast back restores it.
    EXPECT_EQ(3000000000u, static_cast<uint32_t>(user.GetUid()));
    EXPECT_FALSE(user.HasFirstLocalVideoFrame());
    EXPECT_FALSE(user.HasFirstRemoteVideoFrame());
    EXPECT_FALSE(user.IsInChannel());
    EXPECT_FALSE(user.IsHelperJoined());
    EXPECT_FALSE(user.IsWaitingFirstFrame());
    EXPECT_EQ(0, user.GetVideoDeviceState());
    EXPECT_EQ(0, user.GetLocalVideoState());
    EXPECT_EQ(0, user.GetShareScreenState());
    EXPECT_EQ(0, user.GetHighmeterState());
    // Set before the uid, so the check below shows that SetUid leaves the state alone.
    user.SetShareScreenState(2);
    user.SetUid(7);
    EXPECT_EQ(2, user.GetShareScreenState());
    EXPECT_EQ(7, user.GetUid());
}
