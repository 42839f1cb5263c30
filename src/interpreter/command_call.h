#pragma once
// How a command opcode calls its handler, derived from the handler's own C++ signature: the
// arguments are popped last first (int and float from the value stack, const char* from the string
// stack, as a pointer into the popped object), the handler is called, and its result is pushed (a
// string result is copied onto the string stack and freed; a pointer result is dropped).

#include "interpreter/script_program.h"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace QEL {

namespace CommandCallDetail {

template <class T>
T PopArgument(ScriptProgram& program);
template <>
inline int PopArgument<int>(ScriptProgram& program) {
    return program.PopInt();
}
template <>
inline float PopArgument<float>(ScriptProgram& program) {
    return program.PopFloat();
}
template <>
inline const char* PopArgument<const char*>(ScriptProgram& program) {
    return program.PopString().GetText();
}

template <class R>
void PushResult(ScriptProgram& program, R result) {
    if constexpr (std::is_same_v<R, int>) {
        program.PushInt(result);
    } else if constexpr (std::is_same_v<R, float>) {
        program.PushFloat(result);
    } else if constexpr (std::is_same_v<R, char*>) {
        Utf8String& slot = program.stringStack[program.stringStackPointer++];
        if (result)
            slot.AssignUnchecked(result);
        else
            slot.Clear();
        delete[] result;
    } else {
        static_assert(std::is_same_v<R, void*>, "command results are void, int, float, char* or void*");
    }
}

template <class Signature>
struct Caller;

template <class R, class... Args>
struct Caller<R (*)(Args...)> {
    using Arguments = std::tuple<Args...>;
    template <R (*Handler)(Args...), std::size_t... I>
    static void Call(ScriptProgram& program, std::index_sequence<I...>) {
        constexpr std::size_t n = sizeof...(Args);
        std::tuple<Args...> args;
        // The comma fold runs left to right, so index n - 1 (the last argument) is popped first.
        ((std::get<n - 1 - I>(args) =
              PopArgument<std::tuple_element_t<n - 1 - I, std::tuple<Args...>>>(program)),
         ...);
        if constexpr (std::is_void_v<R>) {
            std::apply(Handler, args);
        } else {
            PushResult<R>(program, std::apply(Handler, args));
        }
    }
};

} // namespace CommandCallDetail

// One command opcode's whole work for the handler given as the template argument.
template <auto Handler>
void CallCommand(ScriptProgram& program) {
    using C = CommandCallDetail::Caller<decltype(Handler)>;
    C::template Call<Handler>(program, std::make_index_sequence<std::tuple_size_v<typename C::Arguments>>());
}

// The thunk type of the opcode dispatch table.
using CommandThunk = void (*)(ScriptProgram& program);

// CallCommand of every command opcode, indexed by opcode (176 to 2295); null elsewhere.
extern const CommandThunk* const kCommandThunks;

// A command whose report threw (error mode 2) leaves with its arguments popped and nothing pushed.
// A debugged run goes on after it: this pushes what the command gives when refused in the other
// modes (0, 0.0 or an empty string), so the instructions after it find the stack they expect.
// The failed instruction is the one before the program counter; nothing is pushed when that is no
// command or one without a result.
void PushRefusedResult(ScriptProgram& program);

} // namespace QEL
