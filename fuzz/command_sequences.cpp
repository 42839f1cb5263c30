// libFuzzer target: random command sequences with hostile arguments, run by the real interpreter
// on an engine started without a window (render mode 3). The input chooses the error mode (0 or
// 1), creation commands whose IDs are kept in globals, then calls of any command on those IDs or
// on hostile constants. No command may crash, hang, end the program (a command that throws or
// makes the run fail in these modes is a fault) or leak: each input ends with the master reset,
// after which nothing it made may be left unreachable.
//
// Left out: commands that block or pace the frame, open dialogs or other programs, reach the
// network, change the error mode or write outside the write folder (which lies in a temporary
// home; no text argument names a "raw:" path).
#include "bcasm/assembler.h"
#include "core/frame_timing.h"
#include "engine/engine_startup.h"
#include "engine/family_hooks.h"
#include "engine/master_reset.h"
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "foundation/processors.h"
#include "interpreter/bytecode_loader.h"
#include "interpreter/command_names.h"
#include "interpreter/core_opcodes.h"
#include "interpreter/script_program.h"
#include "media/sound_system.h"
#include "platform/message_box.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class Kind : std::uint8_t { Int, Float, Text, Pointer, None };

struct Command {
    std::string_view key;
    std::int32_t opcode;
    Kind result;
    std::vector<Kind> args;
};

template <class T>
constexpr Kind KindOf() {
    if constexpr (std::is_same_v<T, int>) return Kind::Int;
    if constexpr (std::is_same_v<T, float>) return Kind::Float;
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) return Kind::Text;
    if constexpr (std::is_same_v<T, void*>) return Kind::Pointer;
    return Kind::None;
}

template <class Signature>
struct Describe;
template <class R, class... Args>
struct Describe<R(Args...)> {
    static Command Make(std::string_view key, std::int32_t opcode) {
        return Command{key, opcode, KindOf<R>(), {KindOf<Args>()...}};
    }
};

// Every command of the manifest with its result and argument kinds.
const std::vector<Command>& Manifest() {
    static const std::vector<Command> commands = {
#define QEL_COMMAND(opcode, key, result, args, group) Describe<result args>::Make(#key, opcode),
#include "commands/command_list.inc"
#undef QEL_COMMAND
    };
    return commands;
}

bool StartsWith(std::string_view key, std::string_view prefix) {
    return key.substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view key, std::string_view part) {
    return key.find(part) != std::string_view::npos;
}

// Commands the sequences never call (see the file comment).
bool LeftOut(std::string_view key) {
    static constexpr std::string_view kParts[] = {
        // the network and what reaches it
        "HTTP",
        "SOCKET",
        "BROADCAST",
        "UDP",
        "HOSTNETWORK",
        "JOINNETWORK",
        "CLOSENETWORK",
        "NETWORKCLIENT",
        "NETWORKLOCAL",
        "NETWORKSERVER",
        "NETWORKMYCLIENT",
        "NETWORKFIRSTCLIENT",
        "NETWORKNEXTCLIENT",
        "NETWORKNUMCLIENTS",
        "NETWORKALLOWCLIENTS",
        "NETWORKNOMORECLIENTS",
        "NETWORKLATENCY",
        "NETWORKEXISTS",
        "SENDNETWORKMESSAGE",
        "SENDUDPNETWORKMESSAGE",
        "GETNETWORKMESSAGE_L_L",
        "GETDEVICEIP",
        "INTERNETSTATE",
        "ADVERT",
        "ADMOB",
        "CHARTBOOST",
        "AMAZON",
        "INNERACTIVE",
        "EXPANSIONFILE",
        "FACEBOOK",
        "GAMECENTER",
        "FIREBASE",
        "TWITTER",
        "CLOUDDATA",
        "INAPPPURCHASE",
        "PUSHNOTIFICATION",
        "SNAPCHAT",
        "SMARTWATCH",
        "YOUTUBE",
        // dialogs, other programs, devices and the desktop
        "CHOOSE",
        "CAPTURESCREEN",
        "PRINTIMAGE",
        "SHARE",
        "RATEAPP",
        "APPREVIEW",
        "OPENBROWSER",
        "VIEWFILE",
        "RUNAPP",
        "TERMINATEAPP",
        "MINIMIZEAPP",
        "RESTOREAPP",
        "SPEAK",
        "SPEECH",
        "RECORDSOUND",
        "SOUNDRECORDING",
        "SCREENRECORDING",
        "DEVICECAMERA",
        "GPSTRACKING",
        "VIBRATE",
        "CLIPBOARD",
        "LOCALNOTIFICATION",
        "PERMISSION",
        "EXTERNALCOMMAND",
        "EXTERNALSDK",
        "ARSETUP",
        "SETRAWMOUSE",
        // paths outside the write folder
        "RAWFOLDER",
        "RAWWRITEPATH",
        "RAWFILE",
        // the error mode and the frame's pacing
        "SETERRORMODE",
        "SETSYNCRATE",
    };
    for (std::string_view part : kParts)
        if (Contains(key, part)) return true;
    return key == "SLEEP_0_L";
}

bool Creates(std::string_view key) {
    static constexpr std::string_view kPrefixes[] = {"CREATE",   "LOAD",       "CLONE",  "COPY",
                                                     "INSTANCE", "ADDVIRTUAL", "OPENTO", "GETIMAGE_"};
    for (std::string_view prefix : kPrefixes)
        if (StartsWith(key, prefix)) return true;
    return false;
}

struct Tables {
    std::vector<const Command*> all;
    std::vector<const Command*> creators;
};

const Tables& CommandTables() {
    static const Tables tables = [] {
        Tables t;
        for (const Command& c : Manifest()) {
            if (c.opcode <= 0 || LeftOut(c.key)) continue;
            t.all.push_back(&c);
            if (Creates(c.key)) t.creators.push_back(&c);
        }
        return t;
    }();
    return tables;
}

constexpr std::int32_t Op(std::string_view mnemonic) {
    return QEL::FindCoreOpcodeByMnemonic(mnemonic);
}

constexpr int kIdSlots = 16;
constexpr std::size_t kMaxCalls = 300;

std::int32_t FloatBits(float value) {
    return std::bit_cast<std::int32_t>(value);
}

// No text names a path outside the write folder.
std::string WithoutRawPrefix(std::string text) {
    for (;;) {
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = lower.find("raw:");
        if (at == std::string::npos) return text;
        text.erase(at, 4);
    }
}

// The input read front to back; past its end every read gives 0.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t Word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
        return value;
    }
    std::size_t Below(std::size_t count) { return (std::size_t(Byte()) << 8 | Byte()) % count; }
    std::string Text(std::size_t length) {
        std::string text;
        while (text.size() < length && !Empty()) text += static_cast<char>(Byte());
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class Generator {
public:
    explicit Generator(Bytes& input) : in_(input) {
        for (int i = 0; i < kIdSlots; ++i)
            writer_.intVariables.push_back({i < 8 ? i + 1 : 0, "id" + std::to_string(i)});
        writer_.intVariables.push_back({0, "r"});
        writer_.floatVariables.push_back({0.0f, "f"});
        writer_.stringVariables.push_back({-1, "s"});
        writer_.renderMode = 3;
        writer_.includeFiles.push_back("main.agc");
    }

    std::string Build() {
        const Tables& tables = CommandTables();
        const std::size_t creations = 2 + in_.Byte() % 24;
        std::size_t calls = 0;
        for (; calls < creations && !in_.Empty(); ++calls)
            Call(*tables.creators[in_.Below(tables.creators.size())]);
        for (; calls < kMaxCalls && !in_.Empty(); ++calls) Call(*tables.all[in_.Below(tables.all.size())]);
        Emit(Op("END"));
        // QEL_FUZZ_SHOW=1 lists the program, to read what a reproducer does.
        if (std::getenv("QEL_FUZZ_SHOW")) {
            for (const QEL::BytecodeWriter::Instruction& i : writer_.instructions) {
                std::string text = QEL::DisassembleInstruction(i.opcode, i.a, i.b);
                if (i.opcode == Op("PUSHSTR"))
                    text += " \"" + writer_.strings[static_cast<std::size_t>(i.a)].substr(0, 40) + "\"";
                if (i.opcode == Op("PUSHFLOAT"))
                    text += " (" + std::to_string(std::bit_cast<float>(i.a)) + ")";
                std::fprintf(stderr, "%s\n", text.c_str());
            }
        }
        return writer_.Build();
    }

private:
    void Emit(std::int32_t opcode, std::int32_t a = 0) {
        writer_.Emit(opcode, a, 0, static_cast<std::int32_t>(writer_.instructions.size()) + 1, 0);
    }

    // Half the integers are IDs the program holds (made ones, or 1 to 8).
    void PushInt() {
        static constexpr std::int32_t kValues[] = {0,       -1,      1,   2,   3,     100001,
                                                   INT_MAX, INT_MIN, 255, 256, 65536, 100002};
        const std::uint8_t pick = in_.Byte();
        if (pick < 128) {
            Emit(Op("LOADGINT"), pick % kIdSlots);
        } else if (pick < 240) {
            Emit(Op("PUSHINT"), kValues[pick % std::size(kValues)]);
        } else {
            Emit(Op("PUSHINT"), static_cast<std::int32_t>(in_.Word()));
        }
    }

    void PushFloat() {
        static constexpr float kValues[] = {0.0f,
                                            -1.0f,
                                            1.0f,
                                            0.5f,
                                            100.0f,
                                            std::numeric_limits<float>::quiet_NaN(),
                                            std::numeric_limits<float>::infinity(),
                                            -std::numeric_limits<float>::infinity(),
                                            1e30f,
                                            -1e30f,
                                            100001.0f,
                                            -0.0f};
        const std::uint8_t pick = in_.Byte();
        const float value =
            pick < 224 ? kValues[pick % std::size(kValues)] : std::bit_cast<float>(in_.Word());
        Emit(Op("PUSHFLOAT"), FloatBits(value));
    }

    void PushText() {
        static const std::string kValues[] = {
            "",
            "a",
            "hello",
            std::string(10000, 'x'),
            "\xff\xfe\xc3",
            "\xe4\xb8",
            "a.txt",
            "x.png",
            "media/",
            "/ascii.png",
            "ascii.png",
            "..",
            "{\"a\":[1,2,{}]}",
            "1,2,3",
            "a\nb\tc",
            "\xf0\x9f\x98\x80",
        };
        const std::uint8_t pick = in_.Byte();
        std::string text = pick < 224 ? kValues[pick % std::size(kValues)] : in_.Text(in_.Byte() % 64);
        Emit(Op("PUSHSTR"), writer_.InternString(WithoutRawPrefix(std::move(text))));
    }

    void Call(const Command& command) {
        for (Kind kind : command.args) {
            switch (kind) {
            case Kind::Int:
                PushInt();
                break;
            case Kind::Float:
                PushFloat();
                break;
            default:
                PushText();
                break;
            }
        }
        Emit(command.opcode);
        switch (command.result) {
        case Kind::Int:
            // Creations keep what they return; other results sometimes stand in for an ID too.
            if (Creates(command.key) || in_.Byte() < 64) {
                Emit(Op("STOREGINT"), nextSlot_++ % kIdSlots);
            } else {
                Emit(Op("STOREGINT"), kIdSlots);
            }
            break;
        case Kind::Float:
            Emit(Op("STOREGFLOAT"), 0);
            break;
        case Kind::Text:
            Emit(Op("STOREGSTR"), 0);
            break;
        default:
            break;
        }
    }

    Bytes& in_;
    QEL::BytecodeWriter writer_;
    int nextSlot_ = 8;
};

void Silent(const char*) {}
void SilentLog(const char*, const char*) {}
void SilentBox(const char*, const char*, QEL::MessageBoxIcon) {}

std::filesystem::path g_home;

} // namespace

// The undefined-behaviour checks of this build report and go on unless told otherwise: here every
// one is a finding.
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Everything the commands write lands below a home of the fuzzer's own.
    std::string home = (std::filesystem::temp_directory_path() / "qel-fuzz-commands-XXXXXX").string();
    if (!mkdtemp(home.data())) std::abort();
    g_home = home;
    // Every process of a run (each -fork child too) makes its own home: it goes when that one ends.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_home, ignored);
    });
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    QEL::SetMessageBoxProvider(&SilentBox);
    QEL::InstallErrorHandler(&Silent);
    QEL::InstallWarningHandler(&Silent);
    QEL::InstallDebugLogHandler(&SilentLog);
    QEL::SetAudioOutputMode(QEL::AudioOutputMode::Manual);
    // One processor: no physics or particle worker threads, which every reset's new physics world
    // would start again and which would take the shared machine's processors.
    QEL::SetProcessorCountOverride(1);
    QEL::InitFilePaths();
    QEL::StartEngine(nullptr, 3, 0);
    QEL::ResetEngineDefaults();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes input(data, size);
    const int errorMode = input.Byte() & 1;
    Generator generator(input);
    const std::string bytes = generator.Build();

    auto program = std::make_unique<QEL::ScriptProgram>();
    if (QEL::LoadBytecodeFromMemory(*program, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    bytes.size()) != 1) {
        std::fprintf(stderr, "generated program refused: %s\n", QEL::GetLastErrorText().c_str());
        std::abort();
    }
    // No frame waits for the clock: pacing is not what is tested.
    QEL::GetFrameTiming().limiterMode = QEL::kLimiterOff;
    QEL::GetFrameTiming().syncPeriod = 0.0f;
    QEL::SetErrorMode(errorMode);
    int result = 0;
    try {
        for (int slice = 0; slice < 10000 && result == 0; ++slice) result = program->RunProgram();
    } catch (...) {
        std::fprintf(stderr, "a command threw in error mode %d: \"%s\"\n", errorMode,
                     QEL::GetLastErrorText().c_str());
        std::abort();
    }
    if (result == 1) {
        std::fprintf(stderr, "the run failed in error mode %d: \"%s\"\n", errorMode,
                     QEL::GetLastErrorText().c_str());
        std::abort();
    }
    program->UnloadProgram();
    program.reset();
    QEL::ResetEngineDefaults();
    // Each input is a whole program: what outlives a reset (the Vector3 handles) goes as at the end.
    QEL::Physics3DCleanUp();
    // The next input starts from an empty write folder.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(g_home / "data", ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    return 0;
}
