// Text conversions of the messaging layer: inside the program its texts are
// narrow text in code page 936, at the service they are UTF-8.
//
// Code page 936 holds only the characters of GBK: a character outside it (an
// emoji, most scripts other than Chinese and Latin) becomes "?" on the way in,
// and that loss is final. ASCII passes both ways unchanged.
#pragma once

#include <string>

// UTF-8 (null taken as empty) to code page 936.
std::string Utf8ToCodePage936(const char* text);
// Code page 936 to UTF-8; also what log lines take.
std::string CodePage936ToUtf8(const std::string& text);
