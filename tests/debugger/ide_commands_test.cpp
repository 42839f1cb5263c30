// The IDE command decoder: commands come out only once complete, in order, however the bytes
// are split.
#include "debugger/ide_commands.h"

#include "support/wire_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QELTest::UInt32Bytes;

// Builds a string payload as the test stream carries it: the 32-bit length from UInt32Bytes, then
// the bytes, so "x" becomes a count of 1 followed by 'x'.
std::string Str(const std::string& text) {
    return UInt32Bytes(static_cast<uint32_t>(text.size())) + text;
}

struct Decoded {
    uint32_t code;
    std::string text;
    std::string text2;
    int32_t number;
    bool operator==(const Decoded& o) const {
        return code == o.code && text == o.text && text2 == o.text2 && number == o.number;
    }
};

std::ostream& operator<<(std::ostream& out, const Decoded& d) {
    return out << d.code << " '" << d.text << "' '" << d.text2 << "' " << d.number;
}

// Pulls every complete command the decoder holds until Next answers false; fields a command does
// not carry come out as empty text or 0.
std::vector<Decoded> Drain(QEL::IdeCommandDecoder& decoder) {
    std::vector<Decoded> out;
    QEL::IdeCommand command;
    while (decoder.Next(command))
        out.push_back({command.code, command.text.GetText(), command.text2.GetText(), command.number});
    return out;
}

TEST(IdeCommands, EveryPayloadFormDecodesWhateverTheSplit) {
    // Each code is followed by its own payload: 5 a string and a number, 6 and 14 a number, 12 and
    // 13 a string, 15 two strings, and 0, 1, 42 and 99 nothing; -3 travels as its unsigned bit
    // pattern and decodes back to -3.
    const std::string stream = UInt32Bytes(0) + UInt32Bytes(1) + UInt32Bytes(5) + Str("lib\\a.qel") +
                               UInt32Bytes(12) + UInt32Bytes(6) + Str("") +
                               UInt32Bytes(static_cast<uint32_t>(-3)) + UInt32Bytes(12) + Str("arr[1]") +
                               UInt32Bytes(13) + Str("x") + UInt32Bytes(14) + UInt32Bytes(2) +
                               UInt32Bytes(15) + Str("x") + Str("a:b") + UInt32Bytes(42) + UInt32Bytes(99);
    const std::vector<Decoded> expected = {
        {0, "", "", 0},   {1, "", "", 0},  {5, "lib\\a.qel", "", 12}, {6, "", "", -3}, {12, "arr[1]", "", 0},
        {13, "x", "", 0}, {14, "", "", 2}, {15, "x", "a:b", 0},       {42, "", "", 0}, {99, "", "", 0},
    };
    // Feeding the whole stream at once, then in 1-, 3- and 7-byte pieces, splits codes, length
    // prefixes and text at different offsets, and every split must give the same list with no
    // bytes left pending.
    for (size_t piece : {stream.size(), size_t(1), size_t(3), size_t(7)}) {
        SCOPED_TRACE(piece);
        QEL::IdeCommandDecoder decoder;
        std::vector<Decoded> got;
        for (size_t at = 0; at < stream.size(); at += piece) {
            decoder.Feed(stream.data() + at, std::min(piece, stream.size() - at));
            for (const Decoded& d : Drain(decoder)) got.push_back(d);
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(decoder.Pending(), 0u);
        EXPECT_FALSE(decoder.Failed());
    }
}

TEST(IdeCommands, AnIncompleteCommandWaitsAndAnOverlongStringFailsTheStream) {
    QEL::IdeCommandDecoder decoder;
    const std::string watch = UInt32Bytes(12) + Str("score");
    // All but the last byte of the watch command is fed, so its payload is still incomplete.
    decoder.Feed(watch.data(), watch.size() - 1);
    EXPECT_TRUE(Drain(decoder).empty()) << "no command acts before its payload has arrived";
    decoder.Feed(watch.data() + watch.size() - 1, 1);
    EXPECT_EQ(Drain(decoder), (std::vector<Decoded>{{12, "score", "", 0}}));

    // The declared length of 100000001 fails the stream at once, without waiting for that many
    // bytes; Reset then clears the failure and the buffered bytes.
    const std::string overlong = UInt32Bytes(13) + UInt32Bytes(100000001) + "abc";
    decoder.Feed(overlong.data(), overlong.size());
    EXPECT_TRUE(Drain(decoder).empty());
    EXPECT_TRUE(decoder.Failed());
    decoder.Reset();
    EXPECT_FALSE(decoder.Failed());
    EXPECT_EQ(decoder.Pending(), 0u);
}

} // namespace
