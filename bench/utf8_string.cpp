// The engine string on the interpreter's hot paths, with std::string doing the same work beside it
// where it can: assignment and copies, appends, walking a non-ASCII string by character index,
// substring search and replacement, case mapping.
#include "foundation/utf8_string.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string AsciiText(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    return text;
}

// Mixed 1- to 3-byte characters.
std::string MixedText(size_t characters) {
    // Each six-character cycle of the pool takes 1, 2, 1, 3, 1 and 2 bytes in UTF-8, so 16
    // characters make 27 bytes: two full cycles of 10 bytes, plus 'a', 0xE9, 'b' and 0x20AC for 7.
    // The copy uses the byte length, not a terminator.
    QEL::Utf8String s;
    const int pool[] = {'a', 0xE9, 'b', 0x20AC, ' ', 0x3A9};
    for (size_t i = 0; i < characters; ++i) s.AppendCodepoint(pool[i % 6]);
    return std::string(s.GetText(), s.GetByteLength());
}

void Assign(benchmark::State& state) {
    const std::string text = AsciiText(static_cast<size_t>(state.range(0)));
    QEL::Utf8String s;
    for (auto _ : state) {
        s.Assign(text.c_str());
        benchmark::DoNotOptimize(s.GetText());
    }
    // ASCII text has one byte per character, so range(0) is also the byte count.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(Assign)->Arg(16)->Arg(256)->Arg(65536);

void AssignMixed(benchmark::State& state) {
    const std::string text = MixedText(static_cast<size_t>(state.range(0)));
    QEL::Utf8String s;
    for (auto _ : state) {
        s.Assign(text.c_str());
        benchmark::DoNotOptimize(s.GetText());
    }
    // The argument counts characters, not bytes, so the rate uses the encoded size: 27 bytes for
    // 16 characters.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(AssignMixed)->Arg(16)->Arg(65536);

void StdStringAssign(benchmark::State& state) {
    const std::string text = AsciiText(static_cast<size_t>(state.range(0)));
    std::string s;
    for (auto _ : state) {
        s.assign(text.c_str());
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(StdStringAssign)->Arg(16)->Arg(256)->Arg(65536);

// The string stack copies values from variables.
void AssignString(benchmark::State& state) {
    // The source is built once, outside the timed loop, so each iteration measures only the copy
    // from one engine string into another.
    const QEL::Utf8String source(AsciiText(static_cast<size_t>(state.range(0))).c_str());
    QEL::Utf8String s;
    for (auto _ : state) {
        s.AssignString(source);
        benchmark::DoNotOptimize(s.GetText());
    }
}
BENCHMARK(AssignString)->Arg(16)->Arg(256);

void AppendPieces(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh string each iteration makes every run grow from empty to 6,000 bytes, so growth
        // is part of the cost.
        QEL::Utf8String s;
        for (int i = 0; i < 1000; ++i) s.Append("piece ");
        benchmark::DoNotOptimize(s.GetText());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(AppendPieces);

void StdStringAppendPieces(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < 1000; ++i) s.append("piece ");
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(StdStringAppendPieces);

// A script loop over every character of a non-ASCII string: the cache turns each lookup into a
// short walk; PeekCharAt shows the cost without it.
void CharAtSequential(benchmark::State& state) {
    // This string is left non-const, while PeekCharAtSequential reads a const one, so the two
    // loops differ only in the lookup they call.
    QEL::Utf8String s(MixedText(static_cast<size_t>(state.range(0))).c_str());
    for (auto _ : state) {
        int sum = 0;
        // GetLength is in characters, so the loop runs range(0) times, matching the items reported
        // below.
        for (int i = 0; i < s.GetLength(); ++i) sum += s.CharAt(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(CharAtSequential)->Arg(1000)->Arg(20000);

void PeekCharAtSequential(benchmark::State& state) {
    const QEL::Utf8String s(MixedText(static_cast<size_t>(state.range(0))).c_str());
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < s.GetLength(); ++i) sum += s.PeekCharAt(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(PeekCharAtSequential)->Arg(1000)->Arg(20000);

void FindString(benchmark::State& state) {
    std::string text = AsciiText(65536);
    text += "needle in the haystack";
    const QEL::Utf8String s(text.c_str());
    // The needle sits after 65,536 bytes of letters, so every search walks the whole prefix before
    // it matches.
    for (auto _ : state) benchmark::DoNotOptimize(s.FindString("needle in", false, 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(FindString);

void StdStringFind(benchmark::State& state) {
    std::string text = AsciiText(65536);
    text += "needle in the haystack";
    for (auto _ : state) benchmark::DoNotOptimize(text.find("needle in"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(StdStringFind);

void FindStringCaseless(benchmark::State& state) {
    // 4,096 characters are 682 full cycles (6,820 bytes) plus 7 bytes, and the needle adds 6 more,
    // for 6,833 bytes in all.
    std::string text = MixedText(4096);
    text += "Needle";
    const QEL::Utf8String s(text.c_str());
    // The needle is upper case while the text has "Needle", so a match needs the flag that is true
    // here and false in FindString.
    for (auto _ : state) benchmark::DoNotOptimize(s.FindString("NEEDLE", true, 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(FindStringCaseless);

void Replace(benchmark::State& state) {
    const std::string text = MixedText(4096);
    QEL::Utf8String s;
    for (auto _ : state) {
        // Replace and Upper change the string in place, so it is reset each iteration; otherwise
        // later runs would work on text already changed.
        s.AssignUnchecked(text.c_str());
        // The pool holds one space per six characters, so 4,096 characters give 682 spaces, each
        // growing by six bytes.
        s.Replace(" ", "<space>");
        benchmark::DoNotOptimize(s.GetText());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Replace);

void UpperMixed(benchmark::State& state) {
    const std::string text = MixedText(4096);
    QEL::Utf8String s;
    for (auto _ : state) {
        s.AssignUnchecked(text.c_str());
        // The text mixes ASCII letters with 0xE9 and 0x3A9, so both one-byte and multi-byte
        // characters go through the case mapping.
        s.Upper();
        benchmark::DoNotOptimize(s.GetText());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(UpperMixed);

} // namespace

// The generated main runs every benchmark registered above, each at all of its arguments.
BENCHMARK_MAIN();
