/*
 * Loads 7z.dll, opens the archive on the caller's handle and plans all entries before the first
 * write, then lets 7-Zip drive the extraction through callbacks. One SExtractState runs through it
 * all: PlanExtraction fills its entries by archive index, CExtractCallback opens a temporary file
 * per entry, COutFileStream counts the bytes into it, and _Finish renames the file over its
 * target. The first failure is kept in that state and outranks 7-Zip's own result. RollBack works
 * from the lists kept there, so a file or folder has to be recorded as soon as it is made.
 */
#include "client/archive_extractor.h"

// The COM and property types that 7-Zip's headers use (the project builds
// with WIN32_LEAN_AND_MEAN, which leaves them out of windows.h).
#include <objbase.h>
#include <oleauto.h>
#include <propidl.h>

// 7-Zip's interface ids are defined in this file (and only here).
#include "Common/MyInitGuid.h"

#include "7zip/Archive/IArchive.h"
#include "7zip/IPassword.h"
#include "Common/MyCom.h"

#include <exception>
#include <string>
#include <vector>

#include "client/install_rules.h"
#include "common/path_manager.h"
#include "common/string_utils.h"
#include "platform/glog/glog.h"

namespace {

// The handler class ids as 7-Zip defines them: {23170F69-40C1-278A-1000-000110xx0000}.
#define VANE_DEFINE_ARCHIVE_CLSID(name, id)                                                                            \
    Z7_DEFINE_GUID(name, 0x23170F69, 0x40C1, 0x278A, 0x10, 0x00, 0x00, 0x01, 0x10, id, 0x00, 0x00);
VANE_DEFINE_ARCHIVE_CLSID(kClsid7z, 0x07)
VANE_DEFINE_ARCHIVE_CLSID(kClsidZip, 0x01)

typedef HRESULT(WINAPI* CreateObjectFunc)(const GUID* clsid, const GUID* iid, void** object);

// Unix file types in POSIX mode bits.
const UInt32 kUnixTypeMask = 0170000;
const UInt32 kUnixSymLink = 0120000;
// 7-Zip's flag for Unix mode bits kept in the high word of the attributes.
const UInt32 kAttribUnixExtension = 0x8000;

// A property value, cleared when it goes.
class CPropValue {
public:
    // The value starts as VT_EMPTY, so the destructor has something valid to clear even when a
    // property query fails without writing.
    CPropValue() { PropVariantInit(&m_value); }
    ~CPropValue() { PropVariantClear(&m_value); }
    // A copy would hold the same BSTR, and both destructors would free it.
    CPropValue(const CPropValue&) = delete;
    CPropValue& operator=(const CPropValue&) = delete;
    // Lets `&value` be passed straight as an out parameter. What the object already holds is not
    // cleared first, so each query here uses a fresh CPropValue.
    PROPVARIANT* operator&() { return &m_value; }
    const PROPVARIANT& Get() const { return m_value; }

private:
    PROPVARIANT m_value;
};

class CItemProps {
public:
    // The archive pointer is borrowed without a reference; these objects live no longer than the
    // check or log line that makes them.
    CItemProps(IInArchive* archive, UInt32 index) : m_archive(archive), m_index(index) {}

    bool Has(PROPID id) const
    {
        CPropValue value;
        return m_archive->GetProperty(m_index, id, &value) == S_OK && value.Get().vt != VT_EMPTY;
    }
    // A failed query, a missing property and a value of another type all read as false.
    bool Flag(PROPID id) const
    {
        CPropValue value;
        return m_archive->GetProperty(m_index, id, &value) == S_OK && value.Get().vt == VT_BOOL &&
            value.Get().boolVal != VARIANT_FALSE;
    }
    // The length comes from the BSTR itself, so a null character inside a name stays in the string
    // and is judged with the rest of the path instead of cutting it short.
    std::wstring Text(PROPID id) const
    {
        CPropValue value;
        if (m_archive->GetProperty(m_index, id, &value) != S_OK || value.Get().vt != VT_BSTR || !value.Get().bstrVal)
            return std::wstring();
        return std::wstring(value.Get().bstrVal, SysStringLen(value.Get().bstrVal));
    }
    // Takes the unsigned widths from 8 to 64 bits. With any other type, or a failed query, it
    // returns false and leaves `number` as it was.
    bool Number(PROPID id, UInt64& number) const
    {
        CPropValue value;
        if (m_archive->GetProperty(m_index, id, &value) != S_OK)
            return false;
        switch (value.Get().vt) {
        case VT_UI1:
            number = value.Get().bVal;
            return true;
        case VT_UI2:
            number = value.Get().uiVal;
            return true;
        case VT_UI4:
            number = value.Get().ulVal;
            return true;
        case VT_UI8:
            number = value.Get().uhVal.QuadPart;
            return true;
        default:
            return false;
        }
    }

private:
    IInArchive* m_archive;
    UInt32 m_index;
};

// The permission bits are masked off first: 0120777 & 0170000 gives 0120000, a link, while 0100644
// gives 0100000, which is not.
bool IsUnixLink(UInt64 mode) { return (mode & kUnixTypeMask) == kUnixSymLink; }

// Our reading stream over the caller's handle.
class CInFileStream final : public IInStream, public CMyUnknownImp {
    Z7_IFACES_IMP_UNK_1(IInStream)
    Z7_IFACE_COM7_IMP(ISequentialInStream)

public:
    // The handle is borrowed: no destructor closes it, and each read or seek moves the file
    // position that the caller sees too.
    explicit CInFileStream(HANDLE file) : m_file(file) {}

private:
    HANDLE m_file;
};

// The end of the file is no error: ReadFile succeeds with 0 bytes, and S_OK with a processed size
// of 0 is how the stream interface reports the end.
Z7_COM7F_IMF(CInFileStream::Read(void* data, UInt32 size, UInt32* processedSize))
{
    if (processedSize)
        *processedSize = 0;
    DWORD got = 0;
    if (size > 0 && !ReadFile(m_file, data, size, &got, nullptr))
        return HRESULT_FROM_WIN32(GetLastError());
    if (processedSize)
        *processedSize = got;
    return S_OK;
}

Z7_COM7F_IMF(CInFileStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition))
{
    // Indexed by the stream origins 0, 1 and 2 (start, current, end); the check below keeps any
    // other origin from reading past the table.
    static const DWORD kMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    if (seekOrigin >= 3)
        return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(m_file, distance, &position, kMethods[seekOrigin]))
        return HRESULT_FROM_WIN32(GetLastError());
    if (newPosition)
        *newPosition = static_cast<UInt64>(position.QuadPart);
    return S_OK;
}

// Open callback: there is no password, so an archive whose headers are
// encrypted does not open.
class COpenCallback final : public IArchiveOpenCallback, public ICryptoGetTextPassword, public CMyUnknownImp {
    Z7_IFACES_IMP_UNK_2(IArchiveOpenCallback, ICryptoGetTextPassword)

public:
    // Read by OpenArchive after a failed Open, to tell encrypted headers from a file of another
    // format.
    bool passwordAsked = false;
};

Z7_COM7F_IMF(COpenCallback::SetTotal(const UInt64*, const UInt64*)) { return S_OK; }
Z7_COM7F_IMF(COpenCallback::SetCompleted(const UInt64*, const UInt64*)) { return S_OK; }
Z7_COM7F_IMF(COpenCallback::CryptoGetTextPassword(BSTR* password))
{
    passwordAsked = true;
    *password = nullptr;
    // Aborting makes Open fail instead of going on with an empty password.
    return E_ABORT;
}

// One entry as checked before extraction.
struct SPlannedEntry {
    // The parts of the path below the destination, outermost folder first; for a file the last one
    // is the file's own name.
    std::vector<std::wstring> names;
    std::wstring target;
    bool isDir = false;
    // The size the archive declares. It stays 0 for a folder, so folders add nothing to the
    // planned total.
    UInt64 size = 0;
    // Set by _Finish once the entry is in place; RunExtraction accepts the result only if it is
    // set for every entry.
    bool done = false;
};

// What the extraction shares between the callback and its output streams.
struct SExtractState {
    std::wstring dest;  // with a trailing backslash
    // Same order and count as the archive's items, so the index 7-Zip passes to GetStream finds
    // its plan directly.
    std::vector<SPlannedEntry> entries;
    // The sum of the declared sizes, set at the end of planning, and not the caller's maxBytes.
    UInt64 totalLimit = 0;
    UInt64 totalWritten = 0;
    // Holds just the targets that did not exist before the rename, so a rollback does not delete a
    // path that was there before the extraction.
    std::vector<std::wstring> createdFiles;
    // A parent comes before its children, which RollBack relies on when it walks the list
    // backwards.
    std::vector<std::wstring> createdDirs;
    std::wstring pendingTemp;  // a temporary file not yet renamed
    int failure = kExtractOk;

    // The first code wins, because later errors are often its consequences: a write stopped as
    // kExtractTooLarge also makes the decoder fail, and the caller should still see the first
    // cause.
    void Fail(int code)
    {
        if (failure == kExtractOk)
            failure = code;
    }
};

// Writes one entry into its temporary file, counting against the entry's
// size and the total.
class COutFileStream final : public ISequentialOutStream, public CMyUnknownImp {
    Z7_IFACES_IMP_UNK_1(ISequentialOutStream)

public:
    // Takes over the file handle; `state` is borrowed and has to outlive the stream.
    COutFileStream(HANDLE file, UInt64 expected, SExtractState* state)
        : m_file(file), m_expected(expected), m_state(state)
    {
    }
    // Covers an extraction that stops before SetOperationResult. The file is open without sharing,
    // so it has to be closed before RollBack can delete it.
    ~COutFileStream() { Close(); }
    // False when the file could not be completed on disk.
    bool Close()
    {
        if (m_file == INVALID_HANDLE_VALUE)
            return true;
        const bool ok = CloseHandle(m_file) != FALSE;
        // Marks the handle as gone, so the destructor's call after an explicit Close does nothing.
        m_file = INVALID_HANDLE_VALUE;
        return ok;
    }
    UInt64 Written() const { return m_written; }

private:
    HANDLE m_file;
    UInt64 m_expected;
    UInt64 m_written = 0;
    SExtractState* m_state;
};

Z7_COM7F_IMF(COutFileStream::Write(const void* data, UInt32 size, UInt32* processedSize))
{
    if (processedSize)
        *processedSize = 0;
    // Both counters stay at or below their limits, so the subtractions cannot wrap, whereas adding
    // `size` first could. With 10 bytes declared and 8 written, a block of 3 exceeds the remaining
    // 2 and is refused whole, before any of it reaches the disk.
    if (size > m_expected - m_written || size > m_state->totalLimit - m_state->totalWritten) {
        GLog::ErrorLogFmt("CArchiveExtractor: an entry gives more bytes than it declared, written=%llu, declared=%llu",
                          static_cast<unsigned long long>(m_written), static_cast<unsigned long long>(m_expected));
        m_state->Fail(kExtractTooLarge);
        return E_FAIL;
    }
    const char* bytes = static_cast<const char*>(data);
    UInt32 done = 0;
    while (done < size) {
        DWORD wrote = 0;
        // WriteFile may take less than asked, hence the loop; a success with 0 bytes counts as an
        // error, as the loop would otherwise not end.
        if (!WriteFile(m_file, bytes + done, size - done, &wrote, nullptr) || wrote == 0) {
            GLog::ErrorLogFmt("CArchiveExtractor: cannot write, error=%lu", GetLastError());
            m_state->Fail(kExtractWriteError);
            return E_FAIL;
        }
        done += wrote;
    }
    m_written += size;
    m_state->totalWritten += size;
    if (processedSize)
        *processedSize = size;
    return S_OK;
}

// Creates the folders of `names` (the first `count`) below the destination,
// remembering those it made; an existing one must be a plain folder.
bool MakeFolders(SExtractState& state, const std::vector<std::wstring>& names, size_t count)
{
    std::wstring path = state.dest;
    for (size_t i = 0; i < count; ++i) {
        path += names[i];
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (!CreateDirectoryW(path.c_str(), nullptr)) {
                GLog::ErrorLogFmt("CArchiveExtractor: cannot create folder=%s, error=%lu", WStringToUtf8(path).c_str(),
                                  GetLastError());
                state.Fail(kExtractWriteError);
                return false;
            }
            // Recorded at once, so that a failure at a deeper level still has this folder removed.
            state.createdDirs.push_back(path);
        } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            // A reparse point is refused although it looks like a folder, since files written
            // below it could land outside the destination.
            GLog::ErrorLogFmt("CArchiveExtractor: folder=%s is a file or a link", WStringToUtf8(path).c_str());
            state.Fail(kExtractWriteError);
            return false;
        }
        path += L'\\';
    }
    return true;
}

// For each entry 7-Zip calls GetStream, writes to the stream it got and then calls
// SetOperationResult. The members carry the current entry from the first call to the last.
class CExtractCallback final : public IArchiveExtractCallback, public ICryptoGetTextPassword, public CMyUnknownImp {
    Z7_IFACES_IMP_UNK_2(IArchiveExtractCallback, ICryptoGetTextPassword)
    Z7_IFACE_COM7_IMP(IProgress)

public:
    explicit CExtractCallback(SExtractState* state) : m_state(state) {}

private:
    HRESULT _Finish(Int32 opRes);

    SExtractState* m_state;
    UInt32 m_index = 0;
    // True from a GetStream call that really extracts until _Finish; without it, the result of a
    // skipped item would be booked on the entry before it.
    bool m_active = false;
    // The same object as m_stream, kept by its own type to reach Close and Written. It holds no
    // reference, so it is valid only while m_stream does.
    COutFileStream* m_streamSpec = nullptr;
    CMyComPtr<ISequentialOutStream> m_stream;
};

Z7_COM7F_IMF(CExtractCallback::SetTotal(UInt64)) { return S_OK; }
Z7_COM7F_IMF(CExtractCallback::SetCompleted(const UInt64*)) { return S_OK; }
Z7_COM7F_IMF(CExtractCallback::CryptoGetTextPassword(BSTR* password))
{
    *password = nullptr;
    GLog::ErrorLog("CArchiveExtractor: the archive asks for a password; there is none");
    m_state->Fail(kExtractDataError);
    return E_ABORT;
}

Z7_COM7F_IMF(CExtractCallback::GetStream(UInt32 index, ISequentialOutStream** outStream, Int32 askExtractMode))
{
    *outStream = nullptr;
    // Cleared before any early return, so a skipped item leaves nothing for _Finish to act on.
    m_active = false;
    // 7-Zip may pass over items it decodes without extracting; they get no stream and count as
    // success.
    if (askExtractMode != NArchive::NExtract::NAskMode::kExtract)
        return S_OK;
    if (index >= m_state->entries.size()) {
        m_state->Fail(kExtractDataError);
        return E_FAIL;
    }
    SPlannedEntry& entry = m_state->entries[index];
    m_index = index;
    m_active = true;
    if (entry.isDir)
        return MakeFolders(*m_state, entry.names, entry.names.size()) ? S_OK : E_FAIL;
    // Leaves out the last name, the file itself. The parents are made here because an archive need
    // not list its folders, or may list them after their files.
    if (!MakeFolders(*m_state, entry.names, entry.names.size() - 1))
        return E_FAIL;
    // For target D:\x\a.txt and index 3 this is D:\x\a.txt.vane-3.part. The index keeps two
    // entries with the same target apart, and CREATE_NEW fails rather than overwrite a file of
    // that name.
    const std::wstring temp = entry.target + L".vane-" + std::to_wstring(index) + L".part";
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        GLog::ErrorLogFmt("CArchiveExtractor: cannot create file=%s, error=%lu", WStringToUtf8(temp).c_str(),
                          GetLastError());
        m_state->Fail(kExtractWriteError);
        return E_FAIL;
    }
    // Set only once the file exists by our own doing; set earlier, a failed CREATE_NEW would have
    // RollBack delete a file that was already there.
    m_state->pendingTemp = temp;
    m_streamSpec = new COutFileStream(file, entry.size, m_state);
    // m_stream keeps one reference and the AddRef below gives 7-Zip its own, so the object
    // outlives whichever lets go first.
    m_stream = m_streamSpec;
    *outStream = m_stream;
    (*outStream)->AddRef();
    return S_OK;
}

Z7_COM7F_IMF(CExtractCallback::PrepareOperation(Int32)) { return S_OK; }

Z7_COM7F_IMF(CExtractCallback::SetOperationResult(Int32 opRes)) { return _Finish(opRes); }

// Closes the temporary file, judges the decoder's result and the size, and then renames. The entry
// is marked done as the last step, so each early return leaves it unfinished.
HRESULT CExtractCallback::_Finish(Int32 opRes)
{
    if (!m_active)
        return S_OK;
    m_active = false;
    SPlannedEntry& entry = m_state->entries[m_index];
    bool closed = true;
    UInt64 written = 0;
    if (m_streamSpec) {
        // Closed explicitly, as 7-Zip may still hold its reference and an open, unshared file
        // cannot be renamed. Written is read before m_stream is released, while the object is sure
        // to exist.
        closed = m_streamSpec->Close();
        written = m_streamSpec->Written();
        m_streamSpec = nullptr;
        m_stream.Release();
    }
    if (opRes != NArchive::NExtract::NOperationResult::kOK) {
        GLog::ErrorLogFmt("CArchiveExtractor: entry=%u failed to decode, result=%d", m_index, static_cast<int>(opRes));
        m_state->Fail(kExtractDataError);
        return E_ABORT;
    }
    if (entry.isDir) {
        entry.done = true;
        return S_OK;
    }
    // Catches the short entry, say 60 bytes of a declared 100; one that is too long was already
    // stopped in Write.
    if (!closed || written != entry.size) {
        GLog::ErrorLogFmt("CArchiveExtractor: entry=%u incomplete, written=%llu, declared=%llu", m_index,
                          static_cast<unsigned long long>(written), static_cast<unsigned long long>(entry.size));
        m_state->Fail(closed ? kExtractDataError : kExtractWriteError);
        return E_ABORT;
    }
    // Has to be asked before the move, after which the target exists in either case.
    const bool existed = GetFileAttributesW(entry.target.c_str()) != INVALID_FILE_ATTRIBUTES;
    // The temporary file lies in the target's own folder, so this is a rename within one volume
    // and no half-written target appears.
    if (!MoveFileExW(m_state->pendingTemp.c_str(), entry.target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        GLog::ErrorLogFmt("CArchiveExtractor: cannot put file=%s in place, error=%lu",
                          WStringToUtf8(entry.target).c_str(), GetLastError());
        m_state->Fail(kExtractWriteError);
        return E_ABORT;
    }
    // Cleared only after the rename; until then RollBack still has to delete the temporary file.
    m_state->pendingTemp.clear();
    if (!existed)
        m_state->createdFiles.push_back(entry.target);
    entry.done = true;
    return S_OK;
}

// Removes what a failed extraction made, newest first.
void RollBack(SExtractState& state)
{
    // Files go before folders, and inner folders before outer ones, because RemoveDirectoryW
    // removes only empty folders. One that holds anything else stays.
    if (!state.pendingTemp.empty())
        DeleteFileW(state.pendingTemp.c_str());
    for (auto it = state.createdFiles.rbegin(); it != state.createdFiles.rend(); ++it)
        DeleteFileW(it->c_str());
    for (auto it = state.createdDirs.rbegin(); it != state.createdDirs.rend(); ++it)
        RemoveDirectoryW(it->c_str());
}

// Stops at the largest value instead of wrapping: 2^64 - 10 plus 20 would wrap to 10 and pass the
// limits, but here it gives 2^64 - 1.
UInt64 AddBounded(UInt64 a, UInt64 b) { return a > ~UInt64(0) - b ? ~UInt64(0) : a + b; }

// 7-Zip hands characters that Windows does not allow in names (a "\" inside
// a zip name written on Unix, for example) over as U+F000 plus the character;
// they are judged as the characters they stand for.
std::wstring WithCharactersRestored(std::wstring path)
{
    for (wchar_t& c : path) {
        // 0xF05C becomes 0x5C, the backslash, which then counts in the path check. 0xF000 itself
        // is left alone, as it would turn into a null character.
        if (c > 0xF000 && c < 0xF080)
            c = static_cast<wchar_t>(c - 0xF000);
    }
    return path;
}

// Why entry `index` may not be extracted, or null when it may.
const char* RefusalOf(IInArchive* archive, UInt32 index, const std::wstring& dest,
                      const CArchiveExtractor::PathCheck& pathCheck, SPlannedEntry& entry)
{
    const CItemProps props(archive, index);
    // Read first, since both the path check and the size rule depend on it. The rules run in
    // order, and the first one broken gives the reason that is logged.
    entry.isDir = props.Flag(kpidIsDir);
    if (!SplitPlainPath(WithCharactersRestored(props.Text(kpidPath)), entry.isDir, entry.names))
        return "its path is not made of plain names";
    if (props.Flag(kpidIsAltStream))
        return "it is an alternate stream";
    if (props.Flag(kpidIsAnti))
        return "it is an anti item";
    if (props.Flag(kpidEncrypted))
        return "it is encrypted";
    if (!props.Text(kpidSymLink).empty() || !props.Text(kpidHardLink).empty() || !props.Text(kpidCopyLink).empty() ||
        props.Has(kpidNtReparse))
        return "it is a link";
    UInt64 attributes = 0;
    // The attributes can show a link in two ways: the Windows reparse bit, or a Unix mode in the
    // high word when the extension flag is set. For 0xA1FF8000 the flag is there and the high word
    // 0xA1FF is 0120777, a link.
    if (props.Number(kpidAttrib, attributes)) {
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            ((attributes & kAttribUnixExtension) && IsUnixLink(attributes >> 16)))
            return "it is a link";
    }
    UInt64 mode = 0;
    if (props.Number(kpidPosixAttrib, mode) && IsUnixLink(mode))
        return "it is a link";
    // Without a declared size neither the total nor the byte count in Write would have a bound to
    // hold to.
    if (!entry.isDir && !props.Number(kpidSize, entry.size))
        return "its size is unknown";
    entry.target = dest;
    for (size_t i = 0; i < entry.names.size(); ++i)
        entry.target += (i ? L"\\" : L"") + entry.names[i];
    // Comes last because it needs the complete target, destination included.
    if (pathCheck && !pathCheck(entry.target))
        return "its path lies in a protected folder";
    return nullptr;
}

// Checks every entry and the limits; fills state.entries.
int PlanExtraction(IInArchive* archive, const SExtractLimits& limits, const CArchiveExtractor::PathCheck& pathCheck,
                   SExtractState& state)
{
    UInt32 count = 0;
    if (archive->GetNumberOfItems(&count) != S_OK)
        return kExtractNotArchive;
    // Checked before the resize below, so the archive's own count cannot make us allocate an
    // unlimited number of entries.
    if (count > limits.maxEntries) {
        GLog::ErrorLogFmt("CArchiveExtractor: %u entries, more than the limit of %llu", count,
                          static_cast<unsigned long long>(limits.maxEntries));
        return kExtractTooLarge;
    }
    UInt64 total = 0;
    state.entries.resize(count);
    for (UInt32 i = 0; i < count; ++i) {
        SPlannedEntry& entry = state.entries[i];
        // One refused entry refuses the whole archive; at this point nothing has been written.
        if (const char* why = RefusalOf(archive, i, state.dest, pathCheck, entry)) {
            GLog::ErrorLogFmt("CArchiveExtractor: entry=%u refused: %s, path=%s", i, why,
                              WStringToUtf8(CItemProps(archive, i).Text(kpidPath)).c_str());
            return kExtractEntryRefused;
        }
        total = AddBounded(total, entry.size);
    }
    ULARGE_INTEGER available = {};
    // The figure asked for is the space available to the calling user, which a disk quota can make
    // smaller than the volume's free space.
    if (!GetDiskFreeSpaceExW(state.dest.c_str(), &available, nullptr, nullptr)) {
        GLog::ErrorLogFmt("CArchiveExtractor: no free space figure for the destination, error=%lu", GetLastError());
        return kExtractWriteError;
    }
    if (total > limits.maxBytes || total > available.QuadPart) {
        GLog::ErrorLogFmt("CArchiveExtractor: entries hold %llu bytes; limit=%llu, free=%llu",
                          static_cast<unsigned long long>(total), static_cast<unsigned long long>(limits.maxBytes),
                          static_cast<unsigned long long>(available.QuadPart));
        return kExtractTooLarge;
    }
    state.totalLimit = total;
    return kExtractOk;
}

// Opens the archive with the 7z handler, then the zip handler.
int OpenArchive(CreateObjectFunc createObject, HANDLE file, CMyComPtr<IInArchive>& archive)
{
    static const GUID* const kHandlers[] = {&kClsid7z, &kClsidZip};
    CMyComPtr<IInStream> stream = new CInFileStream(file);
    for (const GUID* handler : kHandlers) {
        LARGE_INTEGER start = {};
        // Both handlers read through the same handle, and a failed attempt leaves its position
        // anywhere, so each one starts from the beginning again.
        if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
            return kExtractNotArchive;
        CMyComPtr<IInArchive> candidate;
        if (createObject(handler, &IID_IInArchive, reinterpret_cast<void**>(&candidate)) != S_OK || !candidate)
            continue;
        // The plain pointer is for reading passwordAsked; the smart pointer below owns the object
        // and keeps it alive until then.
        COpenCallback* callbackSpec = new COpenCallback;
        CMyComPtr<IArchiveOpenCallback> callback = callbackSpec;
        // With 0 the archive has to begin at the first byte; the handler does not search further
        // on for one placed behind other data.
        const UInt64 maxStart = 0;
        if (candidate->Open(stream, &maxStart, callback) != S_OK) {
            if (callbackSpec->passwordAsked)
                GLog::ErrorLog("CArchiveExtractor: the archive's headers are encrypted; there is no password");
            candidate->Close();
            continue;
        }
        CPropValue errors;
        // A handler can open an archive and still report errors in it. The format is settled by
        // then, so this ends the search instead of trying the next handler.
        if (candidate->GetArchiveProperty(kpidErrorFlags, &errors) == S_OK && errors.Get().vt == VT_UI4 &&
            errors.Get().ulVal != 0) {
            GLog::ErrorLogFmt("CArchiveExtractor: the archive is damaged, flags=0x%lx",
                              static_cast<unsigned long>(errors.Get().ulVal));
            candidate->Close();
            return kExtractDataError;
        }
        archive = candidate;
        return kExtractOk;
    }
    GLog::ErrorLog("CArchiveExtractor: the file is neither a 7z nor a zip archive");
    return kExtractNotArchive;
}

// Frees the library when it goes; objects made by it are released before.
struct SLibrary {
    HMODULE module = nullptr;
    ~SLibrary()
    {
        if (module)
            FreeLibrary(module);
    }
};

int RunExtraction(CreateObjectFunc createObject, HANDLE file, SExtractState& state, const SExtractLimits& limits,
                  const CArchiveExtractor::PathCheck& pathCheck)
{
    // Released when this function returns, while the library that holds its code is still loaded
    // by Extract.
    CMyComPtr<IInArchive> archive;
    int result = OpenArchive(createObject, file, archive);
    if (result != kExtractOk)
        return result;
    result = PlanExtraction(archive, limits, pathCheck, state);
    if (result != kExtractOk) {
        archive->Close();
        return result;
    }
    CMyComPtr<IArchiveExtractCallback> callback = new CExtractCallback(&state);
    // A null index list with the count -1 asks for all items, and 0 selects extracting rather than
    // testing.
    const HRESULT hr = archive->Extract(nullptr, static_cast<UInt32>(-1), 0, callback);
    archive->Close();
    // Asked before `hr`, which would merely show the E_FAIL or E_ABORT that our own callbacks
    // returned.
    if (state.failure != kExtractOk)
        return state.failure;
    if (hr != S_OK) {
        GLog::ErrorLogFmt("CArchiveExtractor: extraction failed, hr=0x%lx", static_cast<unsigned long>(hr));
        return kExtractDataError;
    }
    // S_OK alone does not prove that each item was delivered, so an entry 7-Zip passed over still
    // fails the extraction.
    for (size_t i = 0; i < state.entries.size(); ++i) {
        if (!state.entries[i].done) {
            GLog::ErrorLogFmt("CArchiveExtractor: entry=%u was not extracted", static_cast<unsigned>(i));
            return kExtractDataError;
        }
    }
    return kExtractOk;
}

}  // namespace

CArchiveExtractor::CArchiveExtractor(const std::wstring& dllPath) : m_dllPath(dllPath) {}

std::wstring CArchiveExtractor::DefaultDllPath()
{
    // The name is appended as it is, so the program path has to end with a separator.
    return std::wstring(CPathManager::GetInstance().GetAppPath()) + L"7z.dll";
}

int CArchiveExtractor::Extract(HANDLE archive, const std::wstring& destFolder, const SExtractLimits& limits,
                               const PathCheck& pathCheck) const
{
    // Declared first and so destroyed last, after everything made from the library.
    SLibrary library;
    // With this flag and a full path, the DLL's own dependencies are looked for in its folder
    // instead of the program's.
    library.module = LoadLibraryExW(m_dllPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library.module) {
        GLog::ErrorLogFmt("CArchiveExtractor: cannot load %s, error=%lu", WStringToUtf8(m_dllPath).c_str(),
                          GetLastError());
        return kExtractNoLibrary;
    }
    const auto createObject =
        reinterpret_cast<CreateObjectFunc>(reinterpret_cast<void*>(GetProcAddress(library.module, "CreateObject")));
    if (!createObject) {
        GLog::ErrorLogFmt("CArchiveExtractor: %s has no CreateObject", WStringToUtf8(m_dllPath).c_str());
        return kExtractNoLibrary;
    }
    // Lives outside the try block, so after an exception RollBack still knows what had been
    // created.
    SExtractState state;
    state.dest = destFolder;
    // Later steps append names directly: D:\x becomes D:\x\, and a path that already ends in
    // either slash is kept.
    if (state.dest.empty() || (state.dest.back() != L'\\' && state.dest.back() != L'/'))
        state.dest += L'\\';
    int result;
    try {
        result = RunExtraction(createObject, archive, state, limits, pathCheck);
    } catch (const std::exception& error) {
        GLog::ErrorLogFmt("CArchiveExtractor: extraction ended by exception = %s", error.what());
        result = kExtractDataError;
    } catch (...) {
        GLog::ErrorLog("CArchiveExtractor: extraction ended by an unknown exception");
        result = kExtractDataError;
    }
    // RunExtraction has returned or been unwound by now, which released the callback and its
    // stream.
    if (result != kExtractOk)
        RollBack(state);
    return result;
}
