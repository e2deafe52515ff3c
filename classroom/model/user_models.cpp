/*
 * Answers whether a teacher or student is present and streaming by combining the model's own
 * switches with its two participant models. The first participant model decides channel presence,
 * the second the high meter and screen share. A null participant model gives false.
 */
#include "classroom/model/user_models.h"

#include <utility>

namespace {

bool InChannel(const std::shared_ptr<CRtcUserModel>& user) { return user && user->IsInChannel(); }

bool HighmeterStarted(bool wanted, const std::shared_ptr<CRtcUserModel>& user2)
{
    // The switch alone is not enough: with it on, a reported state of 1 still gives false, and
    // state 2 gives false once the switch is off.
    return wanted && user2 && user2->GetHighmeterState() == kHelperStreamStarted;
}

bool ShareStarted(bool wanted, const std::shared_ptr<CRtcUserModel>& user2)
{
    return wanted && user2 && user2->GetShareScreenState() == kHelperStreamStarted;
}

}  // namespace

CTeacherModel::CTeacherModel(const ClassUserInfo& user, std::shared_ptr<CRtcUserModel> rtcUser,
                             std::shared_ptr<CRtcUserModel> rtcUser2)
    : m_user(user), m_rtcUser(std::move(rtcUser)), m_rtcUser2(std::move(rtcUser2))
{
}

bool CTeacherModel::IsInChannel() const { return InChannel(m_rtcUser); }

bool CTeacherModel::IsHighmeterRunning() const { return HighmeterStarted(m_showHighmeter, m_rtcUser2); }

bool CTeacherModel::IsShareScreenRunning() const { return ShareStarted(m_shareScreen, m_rtcUser2); }

CStudentModel::CStudentModel(const ClassUserInfo& user, std::shared_ptr<CRtcUserModel> rtcUser,
                             std::shared_ptr<CRtcUserModel> rtcUser2)
    : m_user(user), m_rtcUser(std::move(rtcUser)), m_rtcUser2(std::move(rtcUser2))
{
}

// Leaves both participant models untouched, so IsInChannel gives the same answer before and after.
void CStudentModel::ResetStates()
{
    m_micphoneEnabled = false;
    m_micphoneState = kDeviceClosed;
    m_cameraState = kDeviceClosed;
    m_volume = 0;
    m_networkQuality = 0;
}

bool CStudentModel::IsInChannel() const { return InChannel(m_rtcUser); }

bool CStudentModel::IsHighmeterRunning() const { return HighmeterStarted(m_showHighmeter, m_rtcUser2); }

bool CStudentModel::IsShareScreenRunning() const { return ShareStarted(m_shareScreen, m_rtcUser2); }
