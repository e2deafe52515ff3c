/*
 * Takes one item from download to installed on a background thread and reports to the dialog by
 * posted messages. Start gives the thread its own share of the worker, and Run then goes through
 * Download, WaitTurn, the derived class's Install and Finish in that order. Download leaves the
 * files open in m_file and m_batFile, and Install works from there: it starts a program, runs a
 * script through the command interpreter or extracts an archive. The UI thread asks for an end
 * through m_running and m_abort, which are polled; no thread or process is killed.
 */
#include "client/install_item_worker.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <vector>

#include "client/archive_extractor.h"
#include "client/file_digest.h"
#include "client/install_destination.h"
#include "client/trust_checks.h"
#include "common/child_process.h"
#include "common/deploy_settings.h"
#include "common/net/http_transfer.h"
#include "common/path_manager.h"
#include "common/thread_utils.h"
#include "common/utf8.h"
#include "platform/glog/glog.h"

namespace {

// Counts worker objects, not threads. It is atomic because the last share of a worker may be
// dropped on the UI thread or on the worker's own.
std::atomic<int> g_liveWorkers{0};

const wchar_t kScriptLogName[] = L"cmd_script_log_temp.txt";

std::string SystemMessage(DWORD error)
{
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // The text stays null when the system has no message for the code; error 5 would then read
    // "error 5". LocalFree accepts null, so both cases share the clean-up.
    std::string message = text ? WideToUtf8(text) : std::string("error ") + std::to_string(error);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

// The folders of `folder` (with a trailing backslash) that do not exist yet,
// deepest first.
std::vector<std::wstring> MissingFolders(const std::wstring& folder)
{
    // With only "C:\" existing, "C:\A\B\" gives "C:\A\B" and then "C:\A"; the path is then cut to
    // "C:\", whose three characters end the loop. Deepest first lets a caller remove the folders
    // in list order, since a folder must be empty to be removed.
    std::vector<std::wstring> missing;
    std::wstring path = folder;
    while (path.size() > 3) {
        if (path.back() == L'\\')
            path.pop_back();
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            break;
        missing.push_back(path);
        path.resize(path.find_last_of(L'\\') + 1);
    }
    return missing;
}

}  // namespace

SInstallWorkerSetup SInstallWorkerSetup::FromSettings()
{
    CDeploySettings& settings = CDeploySettings::GetInstance();
    SInstallWorkerSetup setup;
    setup.downloadFolder = CPathManager::GetInstance().GetDownloadPath();
    // The paths are built by plain joining, so the folder has to end with a backslash.
    if (!setup.downloadFolder.empty() && setup.downloadFolder.back() != L'\\')
        setup.downloadFolder += L'\\';
    setup.requireDigests = settings.GetBool("install", "require_digests");
    const int64_t mib = 1024 * 1024;
    // Widened before the multiplication: 4096 MB is 4294967296 bytes, which no longer fits in 32
    // bits.
    setup.maxDownloadBytes = static_cast<int64_t>(settings.GetInt("install", "max_download_mb")) * mib;
    setup.maxExtractEntries = static_cast<uint64_t>(settings.GetInt("install", "max_extract_entries"));
    setup.maxExtractBytes = static_cast<uint64_t>(settings.GetInt("install", "max_extract_mb")) * mib;
    return setup;
}

CInstallWorker::CInstallWorker(const CSoftwareItemInfo& item, HWND target, const SInstallWorkerSetup& setup)
    : m_item(item), m_target(target), m_setup(setup)
{
    ++g_liveWorkers;
}

CInstallWorker::~CInstallWorker() { --g_liveWorkers; }

int CInstallWorker::LiveCount() { return g_liveWorkers.load(); }

std::wstring CInstallWorker::GetFilePath() const
{
    return m_item.filename.empty() ? std::wstring() : m_setup.downloadFolder + Utf8ToWide(m_item.filename.c_str());
}

std::wstring CInstallWorker::GetBatPath() const
{
    return m_item.batname.empty() ? std::wstring() : m_setup.downloadFolder + Utf8ToWide(m_item.batname.c_str());
}

// The thread gets a heap-allocated share, so the worker stays alive even when the dialog is
// destroyed first. If no thread starts, nobody else would free that share, so it is deleted here,
// and the posted failure closes the dialog.
bool CInstallWorker::Start(const std::shared_ptr<CInstallWorker>& self, CScopedHandle& thread)
{
    self->PostState(kStateStarted);
    auto* reference = new std::shared_ptr<CInstallWorker>(self);  // freed in _WorkerThread
    thread = StartThread(&CInstallWorker::_WorkerThread, reference, "CInstallWorker");
    if (thread)
        return true;
    delete reference;
    self->PostState(kStateFailed);
    return false;
}

// Sets flags and returns at once. m_running ends the process wait and the steps that test it,
// while m_abort is handed to the transfer.
void CInstallWorker::Stop()
{
    m_running = false;
    m_abort = true;
}

unsigned __stdcall CInstallWorker::_WorkerThread(void* context)
{
    // Frees the thread's share on every way out of this function. It can be the last one, in which
    // case the worker is destroyed on this thread.
    std::unique_ptr<std::shared_ptr<CInstallWorker>> reference(static_cast<std::shared_ptr<CInstallWorker>*>(context));
    // An exception that left the thread function would end the whole process.
    try {
        (*reference)->Run();
    } catch (...) {
        GLog::ErrorLog("CInstallWorker::_WorkerThread: the worker ended by an exception");
    }
    return 0;
}

void CInstallWorker::Run()
{
    // The range test relies on the item types being numbered consecutively from kItemExe to
    // kItem7z.
    if (m_item.type < kItemExe || m_item.type > kItem7z)
        return;
    // False means failed, with the state already posted, or stopped, where no further state is
    // needed because the dialog is closing.
    if (!Download())
        return;
    WaitTurn();
    const bool installed = Install();
    Finish(installed);
}

// Fetches the item's file and then its script; an item that lacks one of the names skips that
// part. The first failure ends it. A Stop during the last transfer is caught by the value returned
// at the end, so no install step begins after it.
bool CInstallWorker::Download()
{
    PostState(kStateDownloading);
    SHCreateDirectoryExW(nullptr, m_setup.downloadFolder.c_str(), nullptr);
    const std::wstring filePath = GetFilePath();
    if (!filePath.empty() && !DownloadOne(m_item.filedownloadUrl, m_item.filename, m_item.sha256, filePath, m_file)) {
        PostState(kStateFailed);
        return false;
    }
    const std::wstring batPath = GetBatPath();
    if (!batPath.empty() && !DownloadOne(m_item.batdownloadUrl, m_item.batname, m_item.batsha256, batPath, m_batFile)) {
        PostState(kStateFailed);
        return false;
    }
    PostState(kStateDownloaded);
    return m_running.load();
}

bool CInstallWorker::DownloadOne(const std::string& url, const std::string& name, const std::string& digest,
                                 const std::wstring& path, CScopedHandle& opened)
{
    // Asked before any traffic, so a refused item leaves nothing on disk.
    if (!IsItemFileAcceptable(url, name, digest, m_setup.requireDigests)) {
        GLog::ErrorLogFmt("CInstallWorker::Download: refused before downloading, file=%s, url=%s, digest given=%d",
                          name.c_str(), url.c_str(), digest.empty() ? 0 : 1);
        return false;
    }
    PostProgress(0);
    // The transfer can be ended in two ways: by this flag and by the result of the progress
    // callback.
    TransferAbortFlags flags;
    flags.abort = &m_abort;
    HttpDownloadOptions options;
    options.httpsOnly = true;
    options.maxBytes = m_setup.maxDownloadBytes;
    options.flags = &flags;
    const int result = HttpDownloadToFile(url, "", path, this, &CInstallWorker::OnDownloadProgress, options);
    if (result != 0) {
        GLog::ErrorLogFmt("CInstallWorker::Download: failed, file=%s, result=%d", name.c_str(), result);
        return false;
    }
    // Read only and shared for reading only: nobody changes or replaces the
    // bytes between their check and their use.
    opened.Reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
    if (!opened) {
        GLog::ErrorLogFmt("CInstallWorker::Download: cannot open the downloaded file=%s, error=%lu", name.c_str(),
                          GetLastError());
        return false;
    }
    // An item without a digest skips the comparison; IsItemFileAcceptable has already been given
    // the digest and the requireDigests setting. The hash is taken through the open handle, so it
    // covers the very bytes that the handle keeps from being changed.
    if (!digest.empty()) {
        std::string computed;
        if (!Sha256OfFile(opened.Get(), computed) || !DigestMatches(digest, computed)) {
            GLog::ErrorLogFmt("CInstallWorker::Download: digest mismatch, file=%s, given=%s, computed=%s", name.c_str(),
                              digest.c_str(), computed.c_str());
            // Closed before the delete: the handle does not share deletion, so DeleteFileW would
            // fail while it is open.
            opened.Reset();
            DeleteFileW(path.c_str());
            return false;
        }
    }
    PostProgress(100);
    return true;
}

int CInstallWorker::OnDownloadProgress(int64_t total, int64_t now, const char*, void* user)
{
    auto* self = static_cast<CInstallWorker*>(user);
    int percent = 0;
    // An unknown total, given as 0, shows 0 percent. Otherwise 50 of 200 bytes give 25, and 999 of
    // 1000 give 99 because the fraction is cut off; 100 appears once all bytes are there.
    if (total > 0 && now > 0)
        percent = now >= total ? 100 : static_cast<int>(static_cast<double>(now) / static_cast<double>(total) * 100.0);
    self->PostProgress(percent);
    // Returns 1 once Stop has run and 0 to go on.
    return self->m_running.load() ? 0 : 1;
}

// Does not block: it posts both states one after the other, and Run ignores the result.
bool CInstallWorker::WaitTurn()
{
    PostState(kStateWaitTurn);
    PostState(kStateInstalling);
    return true;
}

void CInstallWorker::Finish(bool installed) { PostState(installed ? kStateSucceeded : kStateFailed); }

void CInstallWorker::PostProgress(int percent) const
{
    percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    PostMessageW(m_target, UM_INSTALL_PROGRESS, 0, percent);
}

// The state travels in lParam, where the dialog's handler reads it. The result of the post is
// ignored, as the window may be gone by now.
void CInstallWorker::PostState(int state) const { PostMessageW(m_target, UM_INSTALL_STATE, 0, state); }

void CInstallWorker::PostInstallStarted() const { PostMessageW(m_target, UM_INSTALL_STARTED, 0, 0); }

void CInstallWorker::SetScriptOutput(std::string output)
{
    // The worker's thread writes and the UI thread takes, so both go through the lock. m_hasOutput
    // is kept apart from the text so that a script without output still counts as having
    // delivered.
    std::lock_guard<std::mutex> lock(m_outputLock);
    m_output = std::move(output);
    m_hasOutput = true;
}

bool CInstallWorker::TakeScriptOutput(std::string& output)
{
    std::lock_guard<std::mutex> lock(m_outputLock);
    if (!m_hasOutput)
        return false;
    output.swap(m_output);
    m_output.clear();
    m_hasOutput = false;
    return true;
}

// Waits in slices of 100 ms so that a Stop is noticed within about that time. The process itself
// is left running. A wait that fails also ends the loop, since it goes on only for WAIT_TIMEOUT.
void CInstallWorker::WaitForProcess(HANDLE process) const
{
    while (m_running.load() && WaitForSingleObject(process, 100) == WAIT_TIMEOUT) {
    }
}

// Verifies the signature on the file Download left open, then starts it hidden. Success means that
// the program was started: its exit code is not read, and a Stop during the wait does not change
// the result.
bool CAppInstallWorker::Install()
{
    const std::wstring path = GetFilePath();
    if (path.empty() || !m_file) {
        GLog::ErrorLogFmt("CAppInstallDlg::Install: no file to run, filename=%s", m_item.filename.c_str());
        return false;
    }
    CTrustChecks trust;
    if (!trust.VerifySignature(m_file.Get(), path, nullptr)) {
        GLog::ErrorLogFmt("CAppInstallDlg::Install: the signature of %s does not verify", m_item.filename.c_str());
        return false;
    }
    const std::wstring parameters = Utf8ToWide(m_item.installparam.c_str());
    // ShellExecuteExW may hand the start to shell extensions that need COM on this thread.
    // CoUninitialize below is paired with a successful call only, which includes S_FALSE for a
    // thread that was already initialized.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = path.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_HIDE;
    const BOOL started = ShellExecuteExW(&info);
    // Read at once, because closing the file handle next could overwrite the error.
    const DWORD error = GetLastError();
    // Started or not, the checked file is no longer needed open.
    m_file.Reset();
    if (!started) {
        GLog::ErrorLogFmt("CAppInstallDlg::Install: %s did not start: %s", m_item.filename.c_str(),
                          SystemMessage(error).c_str());
    } else {
        PostInstallStarted();
        // The shell can succeed without giving a process handle; there is then nothing to wait
        // for.
        if (info.hProcess) {
            WaitForProcess(info.hProcess);
            CloseHandle(info.hProcess);
        }
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return started != FALSE;
}

// Sends the script's output to a file, reads it back and hands it to the dialog. The file is read
// even when the script did not start, so the dialog gets its log message, with an empty text if
// need be, before the failure state.
bool CCmdScriptWorker::Install()
{
    const std::wstring logPath = m_setup.downloadFolder + kScriptLogName;
    // Emptied when opened: a longer output of an earlier run never shows. Not
    // inheritable: the script's start hands it over, and no other child of
    // ours gets it.
    CScopedHandle output(CreateFileW(logPath.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    bool started = false;
    if (!output)
        GLog::ErrorLogFmt("CmdScriptDlg::Install: cannot open the output file, error=%lu", GetLastError());
    else
        started = _RunScript(output.Get());
    output.Reset();

    std::string text;
    FILE* file = _wfopen(logPath.c_str(), L"rb");
    if (!file) {
        GLog::ErrorLogFmt("CmdScriptDlg::Install: cannot read the output: %s", SystemMessage(GetLastError()).c_str());
    } else {
        char chunk[65536];
        size_t got = 0;
        while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
            text.append(chunk, got);
        fclose(file);
    }
    // The handle above shares deletion, so the file can be deleted even while a script left
    // running by a Stop still holds it.
    if (GetFileAttributesW(logPath.c_str()) != INVALID_FILE_ATTRIBUTES)
        DeleteFileW(logPath.c_str());
    // Stored before the message is posted, so the dialog's handler finds it. Run posts the final
    // state after this, and the dialog therefore handles the output first.
    SetScriptOutput(std::move(text));
    PostMessageW(m_target, UM_INSTALL_SCRIPTLOG, 0, 0);
    if (!started) {
        PostState(kStateFailed);
        return false;
    }
    return true;
}

bool CCmdScriptWorker::_RunScript(HANDLE output)
{
    const std::wstring script = GetBatPath();
    if (script.empty() || !m_batFile) {
        GLog::ErrorLogFmt("CmdScriptDlg::Install: no script to run, batname=%s", m_item.batname.c_str());
        return false;
    }
    // The command interpreter reads "%" as the start of a variable even
    // inside quotes: a name with one would run another file than the one
    // downloaded.
    if (script.find(L'%') != std::wstring::npos) {
        GLog::ErrorLogFmt("CmdScriptDlg::Install: the script's path holds a %%, batname=%s", m_item.batname.c_str());
        return false;
    }
    // Run by the system's command interpreter, as the system runs a script
    // named as a program; "/s" keeps the quoted path one name whatever it
    // holds. The script gets its output file and nothing else of ours: no
    // pipe, download or other file that Hubvane holds open (a script named
    // as the program is started with every inheritable handle under some
    // systems). It is in no job: an installer it starts may run on after the
    // script, this dialog and Hubvane have ended, as a Stop leaves the script
    // itself running.
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // A result of MAX_PATH or more is the size that would have been needed, with no usable path in
    // the buffer.
    if (length == 0 || length >= MAX_PATH) {
        GLog::ErrorLogFmt("CmdScriptDlg::Install: no system folder, error=%lu", GetLastError());
        return false;
    }
    ChildProcessStart start;
    start.program = std::wstring(system) + L"\\cmd.exe";
    // For the script "C:\D\a b.bat" the part after "/c" is ""C:\D\a b.bat"". With "/s" the
    // interpreter strips the first and the last quote, which leaves the path in one pair of
    // quotes.
    start.commandLine = L"\"" + start.program + L"\" /s /c \"\"" + script + L"\"\"";
    start.inherit = {output};
    start.useStdHandles = true;
    // Both streams share one handle, so errors appear among the normal output in the order they
    // were written.
    start.stdOutput = output;
    start.stdError = output;
    start.showWindow = SW_HIDE;
    start.lifetime = kChildRunsOn;
    start.who = "CmdScriptDlg::Install";
    ChildProcess process;
    if (!StartChildProcess(start, process)) {
        GLog::ErrorLogFmt("CmdScriptDlg::Install: %s did not start", m_item.batname.c_str());
        return false;
    }
    m_batFile.Reset();
    PostInstallStarted();
    WaitForProcess(process.process.Get());
    DWORD code = 0;
    GetExitCodeProcess(process.process.Get(), &code);  // read, not used: a failing script still counts as run
    return true;
}

bool CDownloadFileWorker::Install()
{
    // Reported before the extraction, which is itself the install step here.
    PostInstallStarted();
    if ((m_item.type == kItemZip || m_item.type == kItem7z) && !_ExtractZipFile()) {
        PostState(kStateFailed);
        return false;
    }
    return true;
}

bool CDownloadFileWorker::_ExtractZipFile()
{
    if (!m_file) {
        GLog::ErrorLogFmt("CDownloadFileDlg::ExtractZipFile: no archive, filename=%s", m_item.filename.c_str());
        return false;
    }
    const CInstallDestinationRules rules = CInstallDestinationRules::FromSettings();
    const std::wstring installdir = Utf8ToWide(m_item.installdir.c_str());
    std::wstring folder;
    // Resolve creates nothing, so the folders still missing can be listed before Prepare makes
    // them. After Prepare that list would be empty and a failed extraction could not be undone.
    if (!rules.Resolve(installdir, m_item.defualtInstallToSystemDrive, folder))
        return false;
    // A failed extraction leaves no folders behind that it made for itself.
    const std::vector<std::wstring> created = MissingFolders(folder);
    if (!rules.Prepare(installdir, m_item.defualtInstallToSystemDrive, folder))
        return false;
    GLog::InfoLogFmt("Extract file to \"%s\"\n", WStringToUtf8(folder).c_str());
    SExtractLimits limits;
    limits.maxEntries = m_setup.maxExtractEntries;
    limits.maxBytes = m_setup.maxExtractBytes;
    // The extractor reads from the open handle, not from the path. The function passed in returns
    // true for a path outside the protected folders.
    const int result = CArchiveExtractor(CArchiveExtractor::DefaultDllPath())
                           .Extract(m_file.Get(), folder, limits,
                                    [&rules](const std::wstring& path) { return !rules.IsProtected(path); });
    m_file.Reset();
    if (result != kExtractOk) {
        GLog::ErrorLogFmt("CDownloadFileDlg::ExtractZipFile extract file failed: err=%d", result);
        // RemoveDirectoryW removes empty folders only, so one that still holds files stays, as do
        // its parents. Folders that existed before are not in the list.
        for (const std::wstring& path : created)
            RemoveDirectoryW(path.c_str());
        return false;
    }
    return true;
}

// Tries strict UTF-8 over the whole text and falls back to the system's OEM code page, which
// console programs commonly write. A lone byte 0x82 is not valid UTF-8, for example, but is "é" in
// code page 437.
std::wstring DecodeScriptOutput(const std::string& bytes)
{
    if (bytes.empty())
        return std::wstring();
    // The conversion takes an int length, so anything beyond 0x7FFFFFFF bytes is cut off.
    const int size = static_cast<int>(bytes.size() > 0x7FFFFFFF ? 0x7FFFFFFF : bytes.size());
    UINT codePage = CP_UTF8;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0) <= 0)
        codePage = GetOEMCP();
    // The first call measures and the second fills; with an explicit input length no terminator is
    // counted, so the string has exactly the size of the text.
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, &text[0], length);
    return text;
}
