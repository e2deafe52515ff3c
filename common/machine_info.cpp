/*
 * Asks Windows for the processor architecture, the adapter list and the identify data of physical
 * drive 0, and turns the answers into short texts. The system calls are kept apart from the
 * formatting: GetMacAddress passes raw bytes to FormatMacAddress, and GetDiskModelAndSerial passes
 * the identify block to IdentifyText. A failed query for the address or the disk leaves empty
 * text.
 */
#include "common/machine_info.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/scoped_handle.h"

namespace {

// ATA command codes: ordinary disks answer the first, ATAPI (packet) devices the second.
const BYTE kIdentifyDevice = 0xEC;
const BYTE kIdentifyPacketDevice = 0xA1;
// The bit of bIDEDeviceMap that marks the first drive as an ATAPI device.
const BYTE kAtapiDeviceMapBit = 0x10;
const size_t kIdentifyBytes = 512;

}  // namespace

CMachineInfo::CMachineInfo() = default;

CMachineInfo::~CMachineInfo() = default;

int CMachineInfo::GetSystemBitsNumber()
{
    using GetNativeSystemInfoFunc = void(WINAPI*)(SYSTEM_INFO*);
    SYSTEM_INFO info = {};
    // Looked up at run time, with GetSystemInfo as the fallback; that call describes the emulated
    // 32-bit processor to a 32-bit program on 64-bit Windows.
    const auto native = reinterpret_cast<GetNativeSystemInfoFunc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "GetNativeSystemInfo")));
    if (native)
        native(&info);
    else
        GetSystemInfo(&info);
    const WORD arch = info.wProcessorArchitecture;
    return (arch == PROCESSOR_ARCHITECTURE_AMD64 || arch == PROCESSOR_ARCHITECTURE_IA64) ? 64 : 32;
}

std::wstring CMachineInfo::GetSystemBits() { return GetSystemBitsNumber() == 64 ? L"64" : L"32"; }

std::wstring CMachineInfo::FormatMacAddress(const unsigned char* address, size_t length)
{
    if (!address || length < 6)
        return std::wstring();
    wchar_t text[32];
    // %X adds no leading zeros: the bytes 00 1A 2B 03 04 FF give "0-1A-2B-3-4-FF". The longest
    // result is 17 characters, well within the buffer.
    swprintf(text, 32, L"%X-%X-%X-%X-%X-%X", address[0], address[1], address[2], address[3], address[4], address[5]);
    return text;
}

std::wstring CMachineInfo::GetMacAddress()
{
    // Ask for the size the list needs, so that machines with many (virtual)
    // adapters still get an answer.
    ULONG size = 10368;
    std::vector<unsigned char> buffer;
    DWORD status = ERROR_BUFFER_OVERFLOW;
    // On overflow the call stores the needed size in `size`, and the next pass allocates that
    // much. The list can grow between two calls, hence a third attempt, and the limit keeps the
    // loop finite.
    for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.assign(size, 0);
        status = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    }
    if (status != ERROR_SUCCESS)
        return std::wstring();
    const auto* first = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data());
    return FormatMacAddress(first->Address, 6);
}

void CMachineInfo::IdentifyText(const unsigned char* identify, int firstWord, int lastWord, wchar_t* text)
{
    int length = 0;
    for (int word = firstWord; word <= lastWord; ++word) {
        // Identify texts hold two characters per word with the first in the high byte, so in
        // memory each pair is swapped: the bytes "BA" are read as "AB".
        text[length++] = identify[2 * word + 1];
        text[length++] = identify[2 * word];
    }
    // Trailing blanks go first, so an all-blank field is already empty when the leading scan
    // starts, and that scan stops at the terminator.
    while (length > 0 && text[length - 1] == L' ')
        --length;
    text[length] = L'\0';
    int start = 0;
    while (text[start] == L' ')
        ++start;
    // The ranges overlap, hence memmove; the extra character carries the terminator along.
    if (start > 0)
        std::memmove(text, text + start, (length - start + 1) * sizeof(wchar_t));
}

bool CMachineInfo::GetDiskModelAndSerial(wchar_t* model, wchar_t* serial)
{
    // Each buffer that was given is emptied before anything can fail, even when the other one is
    // null.
    if (model)
        model[0] = L'\0';
    if (serial)
        serial[0] = L'\0';
    if (!model || !serial)
        return false;
    // The SMART requests below need a handle with both read and write access.
    CScopedHandle drive(CreateFileW(L"\\\\.\\PHYSICALDRIVE0", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!drive.IsValid())
        return false;

    GETVERSIONINPARAMS version = {};
    DWORD returned = 0;
    if (!DeviceIoControl(drive.Get(), SMART_GET_VERSION, nullptr, 0, &version, sizeof(version), &returned, nullptr))
        return false;

    SENDCMDINPARAMS command = {};
    command.cBufferSize = kIdentifyBytes;
    command.irDriveRegs.bCommandReg =
        (version.bIDEDeviceMap & kAtapiDeviceMapBit) ? kIdentifyPacketDevice : kIdentifyDevice;
    // The identify data begins at bBuffer, the last member of the output structure, so its 512
    // bytes need room beyond the structure itself.
    std::vector<unsigned char> answer(sizeof(SENDCMDOUTPARAMS) + kIdentifyBytes, 0);
    if (!DeviceIoControl(drive.Get(), SMART_RCV_DRIVE_DATA, &command, sizeof(command), answer.data(),
                         static_cast<DWORD>(answer.size()), &returned, nullptr))
        return false;
    const unsigned char* identify = reinterpret_cast<const SENDCMDOUTPARAMS*>(answer.data())->bBuffer;
    // Words 27 to 46 are 20 words, so 40 characters and a terminator fill kModelChars; words 10 to
    // 19 give 20 characters for kSerialChars.
    IdentifyText(identify, 27, 46, model);
    IdentifyText(identify, 10, 19, serial);
    return true;
}
