#include "tests/support/process_figures.h"

#include <psapi.h>
#include <winternl.h>

#include <cstddef>
#include <cstdio>
#include <vector>

namespace vanetest {

namespace {

const NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
const ULONG kSystemHandleInformation = 16;

// The system's list of open handles: one entry a handle, with its owner.
struct SHandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
};
struct SHandleList {
    ULONG count;
    SHandleEntry entries[1];
};

// How many entries of the system's handle list `pid` owns, or 0.
DWORD HandlesFromSystemList(DWORD pid)
{
    std::vector<BYTE> buffer(1 << 20);
    ULONG needed = 0;
    NTSTATUS status;
    while ((status = NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(kSystemHandleInformation),
                                              buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
               kInfoLengthMismatch &&
           buffer.size() < (256u << 20))
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return 0;
    const auto* list = reinterpret_cast<const SHandleList*>(buffer.data());
    const size_t room = (buffer.size() - offsetof(SHandleList, entries)) / sizeof(SHandleEntry);
    DWORD owned = 0;
    for (size_t i = 0; i < list->count && i < room; ++i)
        owned += list->entries[i].ownerPid == pid ? 1 : 0;
    return owned;
}

// One entry of a process's GDI handle table (the PEB's GdiSharedHandleTable),
// the same size in 32- and 64-bit processes.
#pragma pack(push, 1)
struct SGdiTableEntry {
    unsigned long long object;
    ULONG owner;
    USHORT unique;
    UCHAR type;  // 0: a free entry
    UCHAR flags;
    unsigned long long user;
};
#pragma pack(pop)
static_assert(sizeof(SGdiTableEntry) == 24, "GDI table entries are 24 bytes");
const size_t kGdiTableEntries = 0x10000;
const size_t kPebGdiTableOffset = sizeof(void*) == 8 ? 0xF8 : 0x94;

// The entries in use of the process's own GDI handle table, or 0 when it
// cannot be read.
DWORD GdiObjectsFromTable(HANDLE process)
{
    PROCESS_BASIC_INFORMATION basic = {};
    ULONG got = 0;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof(basic), &got) != 0 ||
        !basic.PebBaseAddress)
        return 0;
    void* table = nullptr;
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<const BYTE*>(basic.PebBaseAddress) + kPebGdiTableOffset, &table,
                           sizeof(table), &read) ||
        !table)
        return 0;
    std::vector<SGdiTableEntry> entries(kGdiTableEntries);
    if (!ReadProcessMemory(process, table, entries.data(), entries.size() * sizeof(SGdiTableEntry), &read))
        return 0;
    DWORD used = 0;
    for (const SGdiTableEntry& entry : entries)
        used += entry.type != 0 ? 1 : 0;
    return used;
}

struct SWindowCount {
    DWORD pid;
    DWORD count;
};

BOOL CALLBACK CountChild(HWND hwnd, LPARAM lp)
{
    auto* count = reinterpret_cast<SWindowCount*>(lp);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    count->count += owner == count->pid ? 1 : 0;
    return TRUE;
}

BOOL CALLBACK CountTop(HWND hwnd, LPARAM lp)
{
    CountChild(hwnd, lp);
    EnumChildWindows(hwnd, CountChild, lp);  // every descendant
    return TRUE;
}

// The windows of `pid`: top-level, message-only and every descendant.
DWORD WindowsOf(DWORD pid)
{
    SWindowCount count = {pid, 0};
    EnumWindows(CountTop, reinterpret_cast<LPARAM>(&count));
    for (HWND found = nullptr; (found = FindWindowExW(HWND_MESSAGE, found, nullptr, nullptr)) != nullptr;)
        CountTop(found, reinterpret_cast<LPARAM>(&count));
    return count.count;
}

// A GUI resource count, or `fallback()` where the system has no such count.
template <typename F>
DWORD GuiResources(HANDLE process, DWORD which, F fallback)
{
    SetLastError(0);
    const DWORD count = GetGuiResources(process, which);
    return count == 0 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED ? fallback() : count;
}

std::string Megabytes(unsigned long long bytes)
{
    char text[32];
    snprintf(text, sizeof(text), "%.1f MB", bytes / (1024.0 * 1024.0));
    return text;
}

}  // namespace

bool ReadProcessFigures(DWORD pid, SProcessFigures& figures)
{
    figures = SProcessFigures();
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        return false;
    if (!GetProcessHandleCount(process, &figures.handles) || figures.handles == 0)
        figures.handles = HandlesFromSystemList(pid);
    figures.gdiObjects = GuiResources(process, GR_GDIOBJECTS, [&] { return GdiObjectsFromTable(process); });
    figures.userObjects = GuiResources(process, GR_USEROBJECTS, [&] { return WindowsOf(pid); });
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof(memory);
    const bool memoryRead =
        GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory)) != FALSE;
    CloseHandle(process);
    // The private usage and the page file usage are both the commit charge.
    figures.privateBytes = memory.PrivateUsage ? memory.PrivateUsage : memory.PagefileUsage;
    figures.workingSetBytes = memory.WorkingSetSize;
    return memoryRead && figures.handles > 0 && figures.privateBytes > 0;
}

std::string DescribeFigures(const SProcessFigures& figures)
{
    return "handles " + std::to_string(figures.handles) + ", GDI " + std::to_string(figures.gdiObjects) + ", USER " +
        std::to_string(figures.userObjects) + ", private " + Megabytes(figures.privateBytes) + ", working set " +
        Megabytes(figures.workingSetBytes);
}

}  // namespace vanetest
