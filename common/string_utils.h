// Text helpers shared by every program: UTF-16 <-> UTF-8, hexadecimal texts
// (window handles travel between processes in this form), GUID texts, splitting,
// paths and dotted version numbers. All are stateless and thread-safe.
#pragma once

#include <string>
#include <vector>

// The UTF-16 <-> UTF-8 conversions live one floor down, with the other pieces
// that need only the log.
#include "common/utf8.h"

// "%X" of the value: upper case, no prefix, negative values as 32-bit two's
// complement (-1 gives FFFFFFFF). A window handle is written from
// (int)(INT_PTR)hwnd and read back as (HWND)(INT_PTR)value.
std::wstring IntToHexString(int value);
// Reads a text as hexadecimal unless it begins with "0" (then decimal unless it
// begins with "0x"); returns the low 32 bits, 0 when nothing can be read.
int HexStringToInt(const wchar_t* text);

// Upper-case hexadecimal digit pairs of the bytes, each byte shifted by a fixed
// offset; DecodeHexText reverses it and gives "" for an empty text, a text of
// odd length or one with a character that is not a hexadecimal digit.
std::string EncodeHexText(const std::string& bytes);
std::string DecodeHexText(const std::string& text);

// A new GUID as 36 upper-case characters without braces; "" when the system
// cannot make one.
std::string CreateGuidString();

// Appends to `pieces` the non-empty pieces of `text` between occurrences of the
// whole separator and returns the list's size. An empty separator does not
// split: a non-empty text is one piece.
int SplitString(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& pieces);
// Appends "\" to a non-empty path that ends neither in "\" nor in "/".
void AddPathBackslash(std::wstring& path);

// Compares dotted versions part by part as decimal numbers: -1 when the part
// counts differ, 1 when the first is newer, 2 when the second is, 0 when equal.
// A part that is not a number (an empty one included) counts as 0.
int CompareVersion(const std::wstring& first, const std::wstring& second);
// "a.b.c.d" (four decimal parts) to a*1000000 + b*10000 + c*100 + d; -1 for
// any other text or a value that does not fit an int.
int VersionStringToNumber(const wchar_t* text);
// The reverse: "%d.%d.%d.%d" of n/1000000, n%1000000/10000, n%10000/100, n%100.
std::wstring VersionNumberToString(int number);
// Decimal text to int (leading blanks and a sign allowed, reading stops at the
// first non-digit); false when no digit can be read or the value is out of range.
bool StringToInt(const wchar_t* text, int& value);
// The leading decimal number of a text as atoi reads it (leading blanks, an
// optional sign, digits up to the first other character; 0 without digits),
// but with a value beyond the int range clamped to it instead of undefined.
int LeadingDecimalInt(const char* text);
