// AES-128 block cipher (FIPS-197): 16-byte key, 10 rounds, blocks encrypted one
// by one without chaining. The local data files use it; see local_data.h.
#pragma once

#include <cstddef>

class AES {
public:
    static constexpr size_t kBlockBytes = 16;

    // Expands the 16 bytes at `key`.
    explicit AES(const unsigned char* key);
    virtual ~AES();

    void KeyExpansion(const unsigned char* key);
    // One 16-byte block in place; bytes fill the state column by column.
    void Cipher(unsigned char* block) const;
    void InvCipher(unsigned char* block) const;

    // Encrypts in place every block that starts before `length`; the last block
    // is whole, so the buffer must reach the next multiple of 16. A length of 0
    // means the text's length with its terminating zero.
    unsigned char* Encrypt(unsigned char* buffer, size_t length = 0) const;
    // Decrypts in place the whole blocks within `length`; bytes of an
    // incomplete last block are left as they are and nothing past `length` is
    // touched.
    unsigned char* Decrypt(unsigned char* buffer, size_t length) const;

private:
    unsigned char m_roundKeys[11][4][4];  // [round][row][column]
};
