// The plugin-call instruction: arguments from the stacks by the command record's parameter types,
// the call through the platform's native convention, the result back onto the stacks.
#include "interpreter/bytecode_format.h"
#include "interpreter/script_program.h"
#include "platform/plugin_library.h"

namespace QEL {

bool ScriptProgram::CallPluginCommand(int32_t pluginIndex, int32_t commandIndex) {
    const PluginInfo* plugin =
        (pluginIndex >= 0 && static_cast<uint32_t>(pluginIndex) < pluginCount && plugins)
            ? &plugins[pluginIndex]
            : nullptr;
    const PluginCommand* command =
        (plugin && plugin->commands && commandIndex >= 0 && commandIndex < plugin->commandCount)
            ? &plugin->commands[commandIndex]
            : nullptr;
    if (!command || !command->function) {
        // Never call through a record the loader did not resolve (absent, or its plugin failed).
        RuntimeErrorF("Cannot call command %d of plugin \"%s\" because it was not loaded", commandIndex,
                      plugin && plugin->name ? plugin->name.get() : "");
        return false;
    }

    uint32_t n = command->parameterCount;
    uint64_t values[Bytecode::kMaxPluginParameters] = {};
    uint8_t argumentTypes[Bytecode::kMaxPluginParameters];
    for (uint32_t k = n; k-- > 0;) {
        switch (command->parameterTypes[k]) {
        case Bytecode::kPluginInteger:
            argumentTypes[k] = kNativeInt32;
            values[k] = static_cast<uint32_t>(PopInt());
            break;
        case Bytecode::kPluginFloat:
            argumentTypes[k] = kNativeFloat;
            values[k] = valueStack[--valueStackPointer].u;
            break;
        case Bytecode::kPluginString:
            // The popped object is not touched again before the call returns.
            argumentTypes[k] = kNativePointer;
            values[k] = reinterpret_cast<uintptr_t>(PopString().GetText());
            break;
        default:
            // An unknown parameter type pops nothing; the function still receives every declared
            // parameter, as integer 0.
            argumentTypes[k] = kNativeInt32;
            values[k] = 0;
            break;
        }
    }

    uint8_t result = kNativeVoid;
    switch (command->returnType) {
    case Bytecode::kPluginInteger:
        result = kNativeInt32;
        break;
    case Bytecode::kPluginFloat:
        result = kNativeFloat;
        break;
    case Bytecode::kPluginString:
        result = kNativePointer;
        break;
    default:
        break;
    }
    uint64_t value = CallNative(n, values, argumentTypes, result, command->function);

    switch (command->returnType) {
    case Bytecode::kPluginInteger:
        PushInt(static_cast<int32_t>(value));
        break;
    case Bytecode::kPluginFloat:
        valueStack[valueStackPointer++].u = static_cast<uint32_t>(value);
        break;
    case Bytecode::kPluginString: {
        // Plugins return texts made by CREATESTRING_S_L (new[]); copied, then freed here.
        char* text = reinterpret_cast<char*>(static_cast<uintptr_t>(value));
        stringStack[stringStackPointer++].Assign(text);
        delete[] text;
        break;
    }
    default:
        break;
    }
    return true;
}

} // namespace QEL
