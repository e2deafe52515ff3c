/*
 * Gives these CRoomUILogic members bodies with no effect: GetLiveDlg yields a null window handle,
 * GetWindowScale and OnCommand yield 0 and _PostUIEvent yields false, so a caller must cope with
 * those values.
 */
#include "classroom/room_commands.h"

HWND CRoomUILogic::GetLiveDlg() { return 0; }
int CRoomUILogic::GetWindowScale() { return 0; }
void CRoomUILogic::ShowToast(const std::wstring& text) {}
void CRoomUILogic::PostToast(ToastInfo* record) {}
void CRoomUILogic::HideMessage(const std::wstring& text) {}
void CRoomUILogic::_ShowErrorMessage(const std::wstring& errorId, const std::wstring& message) {}
void CRoomUILogic::ShowError(const std::wstring& errorId, const std::wstring& message) {}
bool CRoomUILogic::_PostUIEvent(unsigned id, INT_PTR param) { return false; }
void CRoomUILogic::_SendUIEvent(unsigned id, INT_PTR param) {}

int CRoomUILogic::OnCommand(unsigned id, INT_PTR param) { return 0; }
