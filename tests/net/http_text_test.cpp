/*
 * Tests the URL text-encoding command handlers and the upload-body helpers by calling them
 * directly. Encode and Decode wrap the handlers, which return new[] buffers that the caller must
 * free. A case table pins exact outputs, including inputs the decoder refuses with an empty
 * result. A loop over codes 1 to 127 checks which characters get escaped, and the upload test
 * checks file-name extraction and the multipart text.
 */
#include "commands/command_handlers.h"
#include "net/http_connection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QEL;

std::string Encode(const std::string& text) {
    char* out = HTTPENCODE_S_S(text.c_str());
    // Copies the text before delete[], because the handler hands over ownership of its buffer.
    std::string copy(out);
    delete[] out;
    return copy;
}

std::string Decode(const std::string& text) {
    char* out = HTTPDECODE_S_S(text.c_str());
    std::string copy(out);
    delete[] out;
    return copy;
}

TEST(HttpText, EncodesAndDecodesAsTheTablesSay) {
    struct Case {
        bool encode;
        const char* input;
        const char* expected;
    };
    // As the table shows, decoding yields "" for lower-case hex, %7F, %0B and any byte of 128 or
    // more. A lone "%", a short escape and "+" are left as they are.
    const Case cases[] = {
        {true, "a b", "a%20b"},
        {true, "50%", "50%25"},
        {true, "file-name_1.txt", "file%2Dname%5F1%2Etxt"},
        {true, "\xC3\xA9", "\xC3\xA9"},
        {true, "a\tb", "a%09b"},
        {true, "\x01\x7F", "\x01\x7F"},
        {true, "a\xC3z", "az"}, // a malformed sequence is dropped
        {true, "", ""},
        {false, "a%20b", "a b"},
        {false, "%2F", "/"},
        {false, "%2f", ""},
        {false, "100%", "100%"},
        {false, "%4", "%4"},
        {false, "%7F", ""},
        {false, "%0B", ""},
        {false, "%C3%A9", ""},
        {false, "\xC3\xA9", ""},
        {false, "a+b", "a+b"},
        {false, "%0A%0D%09", "\n\r\t"},
        {false, "%7E%7A", "~z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.encode ? Encode(c.input) : Decode(c.input), c.expected) << c.input;
    }
}

TEST(HttpText, EscapesExactlyPunctuationAndWhitespaceAndRoundTripsPrintableAscii) {
    // Python's string.punctuation plus tab, LF, CR and space.
    const std::string escaped = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\t\n\r ";
    std::string all;
    // Starts at 1 because a 0 byte would end the C string. For c = 45 ('-'), hex is "%2D", and '-'
    // is in escaped, so "%2D" is expected.
    for (int c = 1; c < 128; ++c) {
        const std::string one(1, static_cast<char>(c));
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%%%02X", c);
        EXPECT_EQ(Encode(one), escaped.find(one) != std::string::npos ? hex : one) << c;
        // Other control codes are checked only on encoding, since decoding their escapes yields
        // "".
        if (c == 9 || c == 10 || c == 13 || (c >= 32 && c < 127)) {
            // What urllib.parse.unquote gives for an upper-case escape.
            EXPECT_EQ(Decode(hex), one) << c;
            all += one;
        }
    }
    EXPECT_EQ(Decode(Encode(all)), all);
}

TEST(HttpUploadBody, FileNamesAndFields) {
    EXPECT_EQ(HttpUpload::FileNameOf("C:\\data\\save.zip"), "save.zip");
    EXPECT_EQ(HttpUpload::FileNameOf("media/a/b.bin"), "b.bin");
    EXPECT_EQ(HttpUpload::FileNameOf("plain.zip"), "plain.zip");
    EXPECT_EQ(HttpUpload::BuildClosing("B"), "\r\n--B--\r\n");
    // Only "a=1" becomes a field; the empty pairs, "=" and "b" (which has no '=') produce nothing.
    // The file part takes only the name after the last backslash.
    EXPECT_EQ(HttpUpload::BuildPreamble("a=1&&=&b", "x\\y.zip", "B"),
              "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"myfile\"; filename=\"y.zip\"\r\n"
              "Content-Type: application/x-zip-compressed\r\n\r\n");
}

} // namespace
