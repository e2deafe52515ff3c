// Machine facts that the programs report: the system's native bitness, the
// first network adapter's hardware address and the first disk's identity.
// No state; each question is answered afresh.
#pragma once

#include <cstddef>
#include <string>

class CMachineInfo {
public:
    static constexpr size_t kModelChars = 41;
    static constexpr size_t kSerialChars = 21;

    CMachineInfo();
    ~CMachineInfo();

    // "64" or "32": the native processor architecture, also for a 32-bit
    // program on 64-bit Windows.
    std::wstring GetSystemBits();
    int GetSystemBitsNumber();
    // The first adapter's address as "%X-%X-%X-%X-%X-%X"; "" when the adapters
    // cannot be listed.
    std::wstring GetMacAddress();
    // The first physical disk's model and serial (buffers of at least 41 and 21
    // characters). False, with both texts empty, when the disk cannot be opened
    // or does not answer the identify request (it needs administrator rights).
    bool GetDiskModelAndSerial(wchar_t* model, wchar_t* serial);

    // The formatting parts, apart from the system calls.
    static std::wstring FormatMacAddress(const unsigned char* address, size_t length);
    // Words [firstWord, lastWord] of a 512-byte identify block, high byte of
    // each word first, with trailing and then leading blanks removed, into
    // `text` (room for 2 * words + 1 characters).
    static void IdentifyText(const unsigned char* identify, int firstWord, int lastWord, wchar_t* text);
};
