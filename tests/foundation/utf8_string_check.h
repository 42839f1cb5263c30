#pragma once
// Checks shared by the engine string tests.
#include "foundation/utf8_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace QELTest {

inline std::string Bytes(const QEL::Utf8String& s) {
    return std::string(s.GetText(), s.GetByteLength());
}
inline std::string Bytes(const char* text) {
    return std::string(text);
}

// The invariants every operation must keep: byte length, character count, UTF-8 form, a true
// cache pair and room for the terminator.
inline void ExpectConsistent(const QEL::Utf8String& s) {
    const char* text = s.GetText();
    EXPECT_EQ(s.GetByteLength(), strlen(text));
    EXPECT_EQ(s.GetLength(), QEL::CountUtf8Chars(text));
    EXPECT_TRUE(QEL::Utf8String::IsValidUtf8(text));
    if (!s.IsNull()) {
        EXPECT_GT(s.GetCapacity(), s.GetByteLength());
    }
    const unsigned index = s.GetCachedCharIndex();
    if (index != 0 || s.GetCachedByteOffset() != 0) {
        unsigned offset = 0;
        for (unsigned i = 0; i < index && offset < s.GetByteLength(); ++i) {
            do {
                ++offset;
            } while ((static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80);
        }
        EXPECT_EQ(s.GetCachedByteOffset(), offset) << "cached index " << index;
    }
}

} // namespace QELTest
