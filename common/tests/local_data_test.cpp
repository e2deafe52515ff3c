#include "common/local_data.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/aes.h"
#include "common/config_ini.h"
#include "platform/glog/glog_test_hooks.h"
#include "tests/support/test_env.h"

namespace {

std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

std::string Bytes(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

// A local data file whose content is one text, kept as it stands.
class CTextData : public CLocalData {
public:
    std::string text;
    bool parsed = false;
    bool serializeFails = false;

protected:
    bool _ParseUserData(const char* data) override
    {
        text = data;
        parsed = true;
        return true;
    }
    bool _SerializeUserData(char** out) override
    {
        if (serializeFails)
            return false;
        *out = static_cast<char*>(malloc(text.size() + 1));
        std::memcpy(*out, text.c_str(), text.size() + 1);
        return true;
    }
};

class ConfigIniForTest : public CConfigIni {
public:
    using CConfigIni::_ParseUserData;
};

std::wstring WorkFolder(const wchar_t* name)
{
    std::wstring folder = vanetest::FixtureFile("") + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\";
}

}  // namespace

// FIPS-197 appendices C.1 and B, and the four ECB-AES128 blocks of SP 800-38A F.1.1.
TEST(AES, MatchesPublishedVectors)
{
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } vectors[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
        {"2b7e151628aed2a6abf7158809cf4f3c",
         "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
         "f69f2445df4f9b17ad2b417be66c3710",
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed030688"
         "7b0c785e27e8ad3f8223207104725dd4"},
    };
    for (const auto& v : vectors) {
        const AES aes(FromHex(v.key).data());
        std::vector<unsigned char> block = FromHex(v.plain);
        if (block.size() == AES::kBlockBytes) {
            aes.Cipher(block.data());
            EXPECT_EQ(Bytes(block), Bytes(FromHex(v.cipher))) << v.plain;
            aes.InvCipher(block.data());
            EXPECT_EQ(Bytes(block), Bytes(FromHex(v.plain)));
        }
        block = FromHex(v.plain);
        aes.Encrypt(block.data(), block.size());
        EXPECT_EQ(Bytes(block), Bytes(FromHex(v.cipher))) << v.plain;
        aes.Decrypt(block.data(), block.size());
        EXPECT_EQ(Bytes(block), Bytes(FromHex(v.plain)));
    }
}

TEST(AES, LengthRules)
{
    const AES aes(FromHex("000102030405060708090a0b0c0d0e0f").data());
    // Length 0 means the text with its terminator: 16 characters + NUL reach a second block.
    unsigned char text[48] = "0123456789abcdef";
    std::memset(text + 32, 0x5A, 16);
    unsigned char expected[48];
    std::memcpy(expected, text, sizeof(text));
    aes.Encrypt(expected, 32);
    aes.Encrypt(text, 0);
    EXPECT_EQ(0, std::memcmp(text, expected, sizeof(text)));

    // Decrypting 17 bytes touches only the first block: the 17th byte and the
    // bytes after it keep their values (the old rule decrypted a whole second block).
    unsigned char buffer[32];
    std::memset(buffer, 0x5A, sizeof(buffer));
    unsigned char reference[32];
    std::memcpy(reference, buffer, sizeof(buffer));
    aes.InvCipher(reference);
    aes.Decrypt(buffer, 17);
    EXPECT_EQ(0, std::memcmp(buffer, reference, 16));
    for (int i = 16; i < 32; ++i)
        EXPECT_EQ(0x5A, buffer[i]) << i;
}

// Save must give exactly what openssl gives for the zero-padded text, and a
// file made by openssl must load back to the text.
TEST(CLocalData, MatchesOpensslFiles)
{
    const std::wstring folder = WorkFolder(L"format");
    const char* names[] = {"empty", "len15", "len16", "len33", "config_default", "unicode"};
    const size_t sizes[] = {16, 16, 32, 48, 240, 64};
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        const std::string name = names[i];
        const std::string text = vanetest::ReadFileBytes(vanetest::FixtureFile(name + ".txt"));
        const std::string reference = vanetest::ReadFileBytes(vanetest::FixtureFile(name + ".dat"));
        ASSERT_FALSE(reference.empty()) << name;

        CTextData reader;
        EXPECT_TRUE(reader.Load(vanetest::FixtureFile(name + ".dat").c_str())) << name;
        EXPECT_EQ(reader.text, text) << name;

        CTextData writer;
        const std::wstring path = folder + std::wstring(name.begin(), name.end()) + L".dat";
        writer.Load(path.c_str());
        writer.text = text;
        EXPECT_TRUE(writer.Save()) << name;
        const std::string saved = vanetest::ReadFileBytes(path);
        EXPECT_EQ(saved, reference) << name;
        EXPECT_EQ(saved.size(), sizes[i]) << name;
        EXPECT_EQ(GetFileAttributesW((path + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES) << name;
    }
}

TEST(CLocalData, OddFiles)
{
    const std::wstring folder = WorkFolder(L"odd");
    // A missing file: false, but the path is kept and the next Save creates it.
    CTextData missing;
    const std::wstring created = folder + L"created.dat";
    EXPECT_FALSE(missing.Load(created.c_str()));
    EXPECT_FALSE(missing.parsed);
    missing.text = "{\"a\":1}";
    EXPECT_TRUE(missing.Save());
    CTextData reread;
    EXPECT_TRUE(reread.Load(created.c_str()));
    EXPECT_EQ(reread.text, "{\"a\":1}");
    reread.text.clear();
    EXPECT_TRUE(reread.Reload());
    EXPECT_EQ(reread.text, "{\"a\":1}");

    // A file of 0 bytes hands over the empty text.
    const std::wstring empty = folder + L"zero.dat";
    ASSERT_TRUE(WriteBytes(empty, ""));
    CTextData zero;
    EXPECT_TRUE(zero.Load(empty.c_str()));
    EXPECT_TRUE(zero.parsed);
    EXPECT_EQ(zero.text, "");

    // 17 bytes: the whole first block is read, the incomplete block is dropped.
    const std::string block = vanetest::ReadFileBytes(vanetest::FixtureFile("len15.dat"));
    const std::wstring odd = folder + L"odd.dat";
    ASSERT_TRUE(WriteBytes(odd, block + "\x7f"));
    CTextData partial;
    EXPECT_TRUE(partial.Load(odd.c_str()));
    EXPECT_EQ(partial.text, std::string(15, 'x'));

    // No path, or a folder that does not exist: nothing is written.
    CTextData nowhere;
    nowhere.text = "{}";
    EXPECT_FALSE(nowhere.Save());
    EXPECT_FALSE(nowhere.Load((folder + L"no\\such\\file.dat").c_str()));
    EXPECT_FALSE(nowhere.Save());
}

// The old Save truncated the file before asking for the text.
TEST(CLocalData, FailedSaveKeepsTheStoredFile)
{
    const std::wstring path = WorkFolder(L"keep") + L"kept.dat";
    CTextData data;
    data.Load(path.c_str());
    data.text = "{\"kept\":true}";
    ASSERT_TRUE(data.Save());
    const std::string before = vanetest::ReadFileBytes(path);

    data.text = "{\"kept\":false}";
    data.serializeFails = true;
    EXPECT_FALSE(data.Save());
    EXPECT_EQ(vanetest::ReadFileBytes(path), before);

    // A temporary file that cannot be created (a folder stands in its place).
    data.serializeFails = false;
    ASSERT_TRUE(CreateDirectoryW((path + L".tmp").c_str(), nullptr));
    EXPECT_FALSE(data.Save());
    EXPECT_EQ(vanetest::ReadFileBytes(path), before);
    RemoveDirectoryW((path + L".tmp").c_str());

    // Both failures are logged at error level, with their texts unchanged.
    const std::string log = vanetest::ReadFileBytes(GLogTest::LogFilePath());
    EXPECT_NE(log.find("] ERROR CLocalData::Save: nothing to write, the file stays as it was"), std::string::npos);
    EXPECT_NE(log.find("] ERROR CLocalData::Save: cannot create the temporary file, errno="), std::string::npos);
}

TEST(CConfigIni, DefaultsAreSavedInFixedOrder)
{
    const std::wstring folder = WorkFolder(L"saved");
    CConfigIni config;
    config.Load((folder + L"config.dat").c_str());
    ASSERT_TRUE(config.Save());
    // Checked once more after the test by decrypting with openssl (see the prep script).
    EXPECT_EQ(vanetest::ReadFileBytes(folder + L"config.dat"),
              vanetest::ReadFileBytes(vanetest::FixtureFile("config_default.dat")));

    // Another kind of local data file reads it as JSON: the key is shared.
    CTextData text;
    EXPECT_TRUE(text.Load((folder + L"config.dat").c_str()));
    EXPECT_EQ(text.text, vanetest::ReadFileBytes(vanetest::FixtureFile("config_default.txt")));
}

TEST(CConfigIni, ParsesLeniently)
{
    const struct {
        const char* json;
        bool webgl;
    } flags[] = {
        {"{\"webglCompatible\":true}", true},   {"{\"webglCompatible\":1}", true},
        {"{\"webglCompatible\":false}", false}, {"{\"webglCompatible\":0}", false},
        {"{\"webglCompatible\":2}", false},     {"{\"webglCompatible\":\"1\"}", false},
        {"{\"WEBGLCOMPATIBLE\":1}", true},
    };
    for (const auto& c : flags) {
        ConfigIniForTest config;
        config.SetWebglCompatible(!c.webgl);
        EXPECT_TRUE(config._ParseUserData(c.json));
        EXPECT_EQ(config.GetWebglCompatible(), c.webgl) << c.json;
    }

    // Only "cameradev": everything else keeps its value.
    ConfigIniForTest config;
    config.SetMicphoneDev("mic");
    config.SetClearCacheNextStart(true);
    config.SetLastUpdateFile(L"C:\\old.exe");
    EXPECT_TRUE(config._ParseUserData("{\"cameradev\":\"cam-1\"}"));
    EXPECT_EQ(config.GetCameraDev(), "cam-1");
    EXPECT_EQ(config.GetMicphoneDev(), "mic");
    EXPECT_EQ(config.GetCamera2Dev(), "");
    EXPECT_TRUE(config.GetClearCacheNextStart());
    EXPECT_EQ(config.GetLastUpdateFile(), L"C:\\old.exe");

    // Values of the wrong type are ignored, never crash; text that is not JSON changes nothing.
    EXPECT_TRUE(config._ParseUserData("{\"cameradev\":5,\"cameradev2\":null,\"macphonedev\":{},\"lastUpdateFile\":[1],"
                                      "\"clearCacheNextStart\":\"yes\"}"));
    EXPECT_EQ(config.GetCameraDev(), "cam-1");
    EXPECT_EQ(config.GetMicphoneDev(), "mic");
    EXPECT_EQ(config.GetLastUpdateFile(), L"C:\\old.exe");
    EXPECT_FALSE(config.GetClearCacheNextStart());
    for (const char* bad : {"", "not json", "[1,2]", "{\"cameradev\":"}) {
        EXPECT_FALSE(config._ParseUserData(bad)) << bad;
        EXPECT_EQ(config.GetCameraDev(), "cam-1");
    }
}

TEST(CConfigIni, LogsDeviceIdsInReadOrder)
{
    ConfigIniForTest config;
    GLogTest::StartCapture();
    config._ParseUserData("{\"speakerdev\":\"spk\",\"cameradev\":\"cam\",\"macphonedev\":\"mic\"}");
    GLogTest::StopCapture();
    const std::vector<std::string> expected = {
        "CConfigIni::_ParseUserData: camera id",     "cam", "CConfigIni::_ParseUserData: camera2 id", "",
        "CConfigIni::_ParseUserData: microphone id", "mic", "CConfigIni::_ParseUserData: speaker id", "spk",
    };
    EXPECT_EQ(GLogTest::TakeCaptured(), expected);
}

TEST(CConfigIni, NonAsciiSurvivesSaveAndLoad)
{
    const std::wstring path = WorkFolder(L"unicode") + L"config.dat";
    const std::wstring update = L"C:\\\u4e0b\u8f7d\\\U0001F600\\setup.exe";
    {
        CConfigIni config;
        config.Load(path.c_str());
        config.SetLastUpdateFile(update.c_str());
        config.SetCameraDev("\xe6\x91\x84\xe5\x83\x8f");
        config.SetDisableMediaFoundationVideoCapture(true);
        ASSERT_TRUE(config.Save());
    }
    CConfigIni config;
    EXPECT_TRUE(config.Load(path.c_str()));
    EXPECT_EQ(config.GetLastUpdateFile(), update);
    EXPECT_EQ(config.GetCameraDev(), "\xe6\x91\x84\xe5\x83\x8f");
    EXPECT_TRUE(config.GetDisableMediaFoundationVideoCapture());
    EXPECT_FALSE(config.GetWebglCompatible());

    // A file made by openssl with a non-ASCII name reads the same way.
    CConfigIni fromOpenssl;
    EXPECT_TRUE(fromOpenssl.Load(vanetest::FixtureFile("unicode.dat").c_str()));
    EXPECT_EQ(fromOpenssl.GetLastUpdateFile(), L"C:\\\u4e0b\u8f7d\\\U0001F600.exe");
    EXPECT_EQ(fromOpenssl.GetCameraDev(), "cam");
}

TEST(CConfigIni, OneInstancePerProcess)
{
    const auto first = CConfigIni::GetInstance();
    const auto second = CConfigIni::GetInstance();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    first->SetCamera2Dev("second-camera");
    EXPECT_EQ(second->GetCamera2Dev(), "second-camera");
    EXPECT_TRUE(first->GetPath().empty());
}
