// Base of the encrypted local data files ("config.dat", "plugins.dat",
// "temp.dat"): one UTF-8 JSON text, followed by 1 to 16 zero bytes, encrypted
// block by block with AES-128 under the local-data key (a build setting shared
// by every program, so each program reads the others' files). There is no IV
// and no integrity check: these files must never hold tokens or passwords.
//
// A subclass turns its fields into the text and back; the base does the file
// work. One thread uses an object at a time.
#pragma once

#include <string>

#include "common/aes.h"

class CLocalData {
public:
    // Larger files are not local data files and are not read.
    static constexpr long long kMaxFileBytes = 16LL * 1024 * 1024;

    CLocalData();
    virtual ~CLocalData();

    // Remembers the path (also when the file is missing, so that a later Save
    // creates it), then reads, decrypts and hands the text to _ParseUserData,
    // whose result it returns. False when the file cannot be opened or read.
    bool Load(const wchar_t* path);
    bool Reload();
    // Writes the serialized text to the remembered path: first to "<path>.tmp"
    // beside it, then renamed over the file, so a failed serialization or write
    // leaves the stored file as it was. True when the file was written.
    bool Save();

    const std::wstring& GetPath() const { return m_path; }

protected:
    // Fill the object from a NUL-terminated UTF-8 text; the base returns false.
    virtual bool _ParseUserData(const char* text);
    // Hand over the text to store in a buffer from malloc (Save frees it with
    // free); the base returns false.
    virtual bool _SerializeUserData(char** text);

private:
    std::wstring m_path;
    AES m_cipher;
};
