/*
 * Checks SplitCommandLine word by word against a table of lines.
 */
#include "platform/processes.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, SplitsByTheSystemsQuotingRules) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Backslashes are literal unless a quote follows them. Two backslashes and a quote give one
    // backslash and toggle quoting. Three give one backslash and a literal quote. An unclosed
    // quote runs to the end of the line.
    const Case cases[] = {
        {"\"/p/x\" a \"b c\" d", {"/p/x", "a", "b c", "d"}},
        {"  a\t b  ", {"a", "b"}},
        {"", {}},
        {"\"\" x", {"", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"a\\b \\\\server", {"a\\b", "\\\\server"}},
        {"\\\"quoted\\\"", {"\"quoted\""}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"open quote", {"open quote"}},
        {"; rm -rf x", {";", "rm", "-rf", "x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(QEL::SplitCommandLine(c.line), c.words) << c.line;
}

} // namespace
