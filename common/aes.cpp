/*
 * Encrypts and decrypts buffers in place with AES and a 128-bit key, each 16-byte block on its own
 * with no chaining between blocks. The constructor expands the key into eleven round keys, which
 * both directions then only read. Encrypt and Decrypt walk the buffer and hand each block to
 * Cipher or InvCipher, which load it into a 4 by 4 state, run the rounds and write it back. The
 * two directions share the step functions, which take the table or a flag for the direction.
 */
#include "common/aes.h"

#include <cstring>

namespace {

// Used by the rounds and by the key expansion. Each byte value must occur exactly once, because
// the inverse table is filled from this one and a duplicate would leave one of its entries unset.
const unsigned char kSBox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76, 0xca, 0x82, 0xc9,
    0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0, 0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f,
    0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15, 0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07,
    0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75, 0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3,
    0x29, 0xe3, 0x2f, 0x84, 0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58,
    0xcf, 0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8, 0x51, 0xa3,
    0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2, 0xcd, 0x0c, 0x13, 0xec, 0x5f,
    0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73, 0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88,
    0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb, 0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac,
    0x62, 0x91, 0x95, 0xe4, 0x79, 0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a,
    0xae, 0x08, 0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a, 0x70,
    0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e, 0xe1, 0xf8, 0x98, 0x11,
    0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf, 0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42,
    0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// One entry for each round key after the first; KeyExpansion reads index 0 at word 4 and index 9
// at word 40.
const unsigned char kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// The inverse S-box, computed once from the forward one.
struct InverseSBox {
    unsigned char table[256];
    InverseSBox()
    {
        for (int i = 0; i < 256; ++i)
            table[kSBox[i]] = static_cast<unsigned char>(i);
    }
};

const unsigned char* InvSBox()
{
    // Built on the first call and kept for the life of the process.
    static const InverseSBox inverse;
    return inverse.table;
}

unsigned char XTime(unsigned char value)
{
    // Doubles the value in the field: when the shift pushes out the top bit, 0x1b is folded in. So
    // 0x40 gives 0x80, and 0x80 gives 0x1b.
    return static_cast<unsigned char>((value << 1) ^ ((value & 0x80) ? 0x1b : 0x00));
}

// Multiplication in GF(2^8) with the AES polynomial.
unsigned char Multiply(unsigned char a, unsigned char b)
{
    unsigned char product = 0;
    // Adds a doubled copy of a for each set bit of b. With b = 3 the first turn adds a and the
    // second adds twice a, and XOR joins them.
    while (b) {
        if (b & 1)
            product ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return product;
}

using State = unsigned char[4][4];  // [row][column]

// The block fills the state column by column: byte 1 lands in row 1 of column 0, byte 4 in row 0
// of column 1. StoreState must use the same order.
void LoadState(State state, const unsigned char* block)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            state[r][c] = block[r + 4 * c];
}

void StoreState(const State state, unsigned char* block)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            block[r + 4 * c] = state[r][c];
}

// XOR undoes itself, so encryption and decryption both use this step unchanged.
void AddRoundKey(State state, const unsigned char key[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            state[r][c] ^= key[r][c];
}

void SubBytes(State state, const unsigned char* box)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            state[r][c] = box[state[r][c]];
}

// Row r moves left by r places (right for the inverse).
void ShiftRows(State state, bool inverse)
{
    // Row 0 never moves. The shifted row is built in a copy because its source cells would
    // otherwise be overwritten while still needed. In row 1, column 0 takes column 1 going forward
    // and column 3 in the inverse.
    for (int r = 1; r < 4; ++r) {
        unsigned char row[4];
        for (int c = 0; c < 4; ++c)
            row[c] = state[r][inverse ? (c + 4 - r) % 4 : (c + r) % 4];
        std::memcpy(state[r], row, 4);
    }
}

void MixColumns(State state, bool inverse)
{
    static const unsigned char kForward[4] = {2, 3, 1, 1};
    static const unsigned char kInverse[4] = {14, 11, 13, 9};
    const unsigned char* m = inverse ? kInverse : kForward;
    for (int c = 0; c < 4; ++c) {
        unsigned char column[4];
        // All four new cells depend on the old column, so it is copied before the first is
        // written.
        for (int r = 0; r < 4; ++r)
            column[r] = state[r][c];
        for (int r = 0; r < 4; ++r) {
            // Each row uses the same four factors, turned one place further right. Forward, row 0
            // uses 2, 3, 1, 1 and row 1 uses 1, 2, 3, 1.
            state[r][c] = Multiply(column[0], m[(4 - r) % 4]) ^ Multiply(column[1], m[(5 - r) % 4]) ^
                Multiply(column[2], m[(6 - r) % 4]) ^ Multiply(column[3], m[(7 - r) % 4]);
        }
    }
}

}  // namespace

// The key must point to 16 readable bytes; it is not read again after the expansion.
AES::AES(const unsigned char* key) { KeyExpansion(key); }

AES::~AES() = default;

void AES::KeyExpansion(const unsigned char* key)
{
    // Eleven round keys of four words each make 44 words; the first four are the key itself.
    unsigned char words[44][4];
    std::memcpy(words, key, 16);
    for (int i = 4; i < 44; ++i) {
        unsigned char temp[4];
        std::memcpy(temp, words[i - 1], 4);
        if (i % 4 == 0) {
            // Every fourth word is rotated left by one byte and substituted. The first byte is
            // saved because temp[0] is overwritten before temp[3] needs it.
            const unsigned char first = temp[0];
            temp[0] = kSBox[temp[1]] ^ kRcon[i / 4 - 1];
            temp[1] = kSBox[temp[2]];
            temp[2] = kSBox[temp[3]];
            temp[3] = kSBox[first];
        }
        for (int j = 0; j < 4; ++j)
            words[i][j] = words[i - 4][j] ^ temp[j];
    }
    // Word c of round k is column c of that round's key.
    for (int k = 0; k < 11; ++k)
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                m_roundKeys[k][r][c] = words[4 * k + c][r];
}

void AES::Cipher(unsigned char* block) const
{
    State state;
    LoadState(state, block);
    AddRoundKey(state, m_roundKeys[0]);
    for (int round = 1; round <= 10; ++round) {
        SubBytes(state, kSBox);
        ShiftRows(state, false);
        // The last round has no column mixing, and InvCipher relies on this by mixing only after
        // round keys 9 to 1.
        if (round != 10)
            MixColumns(state, false);
        AddRoundKey(state, m_roundKeys[round]);
    }
    StoreState(state, block);
}

void AES::InvCipher(unsigned char* block) const
{
    State state;
    LoadState(state, block);
    AddRoundKey(state, m_roundKeys[10]);
    // Undoes the rounds from the last to the first. The round key is removed before the columns
    // are unmixed because Cipher mixes first and adds the key afterwards; swapping the two would
    // need different round keys.
    for (int round = 9; round >= 0; --round) {
        ShiftRows(state, true);
        SubBytes(state, InvSBox());
        AddRoundKey(state, m_roundKeys[round]);
        if (round != 0)
            MixColumns(state, true);
    }
    StoreState(state, block);
}

unsigned char* AES::Encrypt(unsigned char* buffer, size_t length) const
{
    // A length of 0 means a C string, encrypted with its terminating zero, so "hello" counts as 6
    // bytes. Binary data needs its real length.
    if (length == 0)
        length = std::strlen(reinterpret_cast<const char*>(buffer)) + 1;
    // A last partial block is processed as a full one, so the buffer must have room up to the next
    // multiple of 16: a length of 20 changes 32 bytes.
    for (size_t offset = 0; offset < length; offset += kBlockBytes)
        Cipher(buffer + offset);
    return buffer;
}

unsigned char* AES::Decrypt(unsigned char* buffer, size_t length) const
{
    // Only whole blocks are decrypted: of 20 bytes the last 4 stay as they are. Unlike in Encrypt,
    // a length of 0 does nothing.
    for (size_t offset = 0; offset + kBlockBytes <= length; offset += kBlockBytes)
        InvCipher(buffer + offset);
    return buffer;
}
