#pragma once
// For the command-sequence fuzz targets: bytes become a program of creation commands whose IDs are
// kept in globals, then calls of any command on those IDs or on hostile constants, and the harness
// that runs such a program through the real interpreter and the master reset. Each target picks
// the render mode, whether frames are stepped between calls and whether the choice leans toward
// the families that only do their work in a drawn frame.
//
// Left out: commands that block or pace the frame, open dialogs or other programs, reach the
// network, change the error mode or write outside the write folder (which lies in a temporary
// home; no text argument names a "raw:" path). The error mode comes back in one controlled form
// (GeneratorOptions::errorStretches): stretches of the program in the throwing mode, which the
// harness goes on through as a debugged run does.
#include "bcasm/assembler.h"
#include "core/frame_timing.h"
#include "engine/family_hooks.h"
#include "engine/master_reset.h"
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "foundation/processors.h"
#include "fuzz_files.h"
#include "interpreter/bytecode_loader.h"
#include "interpreter/command_call.h"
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
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace QELFuzz {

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
inline const std::vector<Command>& Manifest() {
    static const std::vector<Command> commands = {
#define QEL_COMMAND(opcode, key, result, args, group) Describe<result args>::Make(#key, opcode),
#include "commands/command_list.inc"
#undef QEL_COMMAND
    };
    return commands;
}

inline const Command& CommandByKey(std::string_view key) {
    for (const Command& c : Manifest())
        if (c.key == key) return c;
    std::fprintf(stderr, "no command %.*s\n", static_cast<int>(key.size()), key.data());
    std::abort();
}

inline bool StartsWith(std::string_view key, std::string_view prefix) {
    return key.substr(0, prefix.size()) == prefix;
}

inline bool Contains(std::string_view key, std::string_view part) {
    return key.find(part) != std::string_view::npos;
}

inline bool ContainsAny(std::string_view key, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view part) { return Contains(key, part); });
}

// QEL_FUZZ_LEAVE_OUT: more parts of keys to leave out, comma-separated, for a long run that
// should pass by a known fault being mended (its reproducers then need the same setting).
inline const std::vector<std::string>& LeftOutByCaller() {
    static const std::vector<std::string> parts = [] {
        std::vector<std::string> found;
        const char* text = std::getenv("QEL_FUZZ_LEAVE_OUT");
        std::string part;
        for (const char* c = text ? text : "";; ++c) {
            if (*c == ',' || *c == '\0') {
                if (!part.empty()) found.push_back(part);
                part.clear();
                if (*c == '\0') break;
            } else {
                part += *c;
            }
        }
        return found;
    }();
    return parts;
}

// Commands the sequences never call (see the file comment).
inline bool LeftOut(std::string_view key) {
    for (const std::string& part : LeftOutByCaller())
        if (Contains(key, part)) return true;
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

inline bool Creates(std::string_view key) {
    static constexpr std::string_view kPrefixes[] = {"CREATE",   "LOAD",       "CLONE",  "COPY",
                                                     "INSTANCE", "ADDVIRTUAL", "OPENTO", "GETIMAGE_"};
    for (std::string_view prefix : kPrefixes)
        if (StartsWith(key, prefix)) return true;
    return false;
}

// The families whose work is done in the frame (animation, update, drawing), which a uniform pick
// among two thousand commands rarely reaches in a short run: sprites and their animation, images,
// texts, 3D objects, and the particles and 2D skeletons the frame updates.
inline int FocusFamily(std::string_view key) {
    if (Contains(key, "SPRITE") &&
        ContainsAny(key, {"ANIMATION", "FRAME", "PLAYSPRITE", "STOPSPRITE", "RESUMESPRITE", "SPRITEIMAGE",
                          "CREATESPRITE", "CLONESPRITE", "LOADSPRITE", "DELETESPRITE", "DELETEALLSPRITES",
                          "SPRITEUV", "SPRITESIZE", "SPRITEPOSITION", "SPRITEVISIBLE", "SPRITEDEPTH"}))
        return 0;
    if (Contains(key, "IMAGE")) return 1;
    if (Contains(key, "TEXT")) return 2;
    if (Contains(key, "OBJECT")) return 3;
    if (ContainsAny(key, {"PARTICLES", "SKELETON2D"})) return 4;
    return -1;
}
constexpr int kFocusFamilies = 5;

struct Tables {
    std::vector<const Command*> all;
    std::vector<const Command*> creators;
    std::array<std::vector<const Command*>, kFocusFamilies> focus;
    std::vector<const Command*> focusCreators;
};

// The controlled error-mode switch of GeneratorOptions::errorStretches.
constexpr std::string_view kErrorModeSwitch = "SETERRORMODE_0_L";

// With error stretches the switch joins every table, the sprites' among the focus families: their
// constructors are the ones that fail on a missing file.
inline const Tables& CommandTables(bool errorStretches) {
    const auto build = [](bool withSwitch) {
        Tables t;
        for (const Command& c : Manifest()) {
            if (c.opcode <= 0 || LeftOut(c.key)) continue;
            t.all.push_back(&c);
            const int family = FocusFamily(c.key);
            if (family >= 0) t.focus[static_cast<std::size_t>(family)].push_back(&c);
            if (Creates(c.key)) {
                t.creators.push_back(&c);
                if (family >= 0) t.focusCreators.push_back(&c);
            }
        }
        if (withSwitch) {
            const Command* modeSwitch = &CommandByKey(kErrorModeSwitch);
            for (std::vector<const Command*>* table : {&t.all, &t.creators, &t.focus[0], &t.focusCreators})
                table->push_back(modeSwitch);
        }
        return t;
    };
    static const Tables plain = build(false);
    static const Tables withSwitch = build(true);
    return errorStretches ? withSwitch : plain;
}

// The files the programs name (GeneratorOptions::mediaFiles), in the current folder ("media/"): a
// sprite sheet of two 32 x 32 cells in the read folder, a copy of it in the write folder made
// afresh for each input, which a program may delete (DELETEFILE) between a load and a clone, and a
// name no file has.
constexpr std::string_view kSheetFile = "sheet.png";
constexpr std::string_view kGoneFile = "gone.png";
constexpr std::string_view kMissingFile = "missing.png";

constexpr std::int32_t Op(std::string_view mnemonic) {
    return QEL::FindCoreOpcodeByMnemonic(mnemonic);
}

constexpr int kIdSlots = 16;
constexpr std::size_t kMaxCalls = 300;

inline std::int32_t FloatBits(float value) {
    return std::bit_cast<std::int32_t>(value);
}

// No text names a path outside the write folder.
inline std::string WithoutRawPrefix(std::string text) {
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

// The object families whose IDs the commands pass, by the word that names them in a key.
constexpr std::string_view kIdFamilyWords[] = {
    "SPRITE", "IMAGE", "TEXT",  "OBJECT", "PARTICLES", "SKELETON2D", "MEMBLOCK", "TWEEN",  "CAMERA",
    "SOUND",  "MUSIC", "JOINT", "FONT",   "EDITBOX",   "SHADER",     "FILE",     "VECTOR", "BONE",
};

// The family of a key's first ID argument (the first family word in it) and of its later ones
// (the next word, else the same); -1 for none. A creation that returns its ID takes only the IDs
// of the later family.
inline std::pair<int, int> IdFamilies(std::string_view key) {
    std::size_t first = std::string_view::npos, second = std::string_view::npos;
    int firstFamily = -1, secondFamily = -1;
    for (std::size_t i = 0; i < std::size(kIdFamilyWords); ++i) {
        const std::size_t at = key.find(kIdFamilyWords[i]);
        if (at == std::string_view::npos) continue;
        if (at < first) {
            second = first;
            secondFamily = firstFamily;
            first = at;
            firstFamily = static_cast<int>(i);
        } else if (at < second) {
            second = at;
            secondFamily = static_cast<int>(i);
        }
    }
    // Sprites made from an image and animation frames name the image only by their argument.
    if (StartsWith(key, "CREATESPRITE") || StartsWith(key, "ADDSPRITEANIMATIONFRAME")) secondFamily = 1;
    return {firstFamily, secondFamily >= 0 ? secondFamily : firstFamily};
}

struct GeneratorOptions {
    std::uint8_t renderMode = 3;
    // Texts of the commands that load or name files lean toward the files above, and integers of
    // sprite animation and sub-image commands toward sizes, cell counts and frames of the sheet.
    bool mediaFiles = false;
    // The controlled error-mode switch is in the pick: it puts the program in error mode 2 and the
    // next one back in the input's mode. A report in the stretch throws; the harness reports it as
    // the debugged run does and goes on after the failed instruction.
    bool errorStretches = false;
    // A byte after each call may add a frame step: SYNC, or UPDATE/RENDER/SWAP and their parts.
    bool stepFrames = false;
    // A byte before each pick leans it toward the frame's families (FocusFamily).
    bool focus = false;
    // ID arguments lean toward the IDs made by the family the key names (IdFamilies), so that a
    // short program calls and deletes the objects it made, in either order.
    bool matchIds = false;
};

class Generator {
public:
    Generator(Bytes& input, const GeneratorOptions& options, int errorMode)
        : in_(input), options_(options), errorMode_(errorMode) {
        for (int i = 0; i < kIdSlots; ++i)
            writer_.intVariables.push_back({i < 8 ? i + 1 : 0, "id" + std::to_string(i)});
        writer_.intVariables.push_back({0, "r"});
        writer_.floatVariables.push_back({0.0f, "f"});
        writer_.stringVariables.push_back({-1, "s"});
        writer_.renderMode = options.renderMode;
        writer_.includeFiles.push_back("main.qel");
    }

    std::string Build() {
        const Tables& tables = CommandTables(options_.errorStretches);
        const std::size_t creations = 2 + in_.Byte() % 24;
        std::size_t calls = 0;
        for (; calls < creations && !in_.Empty(); ++calls) {
            Call(Pick(tables.creators, tables.focusCreators));
            StepFrame();
        }
        for (; calls < kMaxCalls && !in_.Empty(); ++calls) {
            const std::vector<const Command*>* family = &tables.all;
            if (options_.focus) {
                const std::uint8_t lean = in_.Byte();
                if (lean >= 64) family = &tables.focus[lean % kFocusFamilies];
            }
            Call(*(*family)[in_.Below(family->size())]);
            StepFrame();
        }
        // What the last calls made is drawn at least once before the program ends.
        if (options_.stepFrames) Call(CommandByKey("SYNC_0_0"));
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
    const Command& Pick(const std::vector<const Command*>& all, const std::vector<const Command*>& focus) {
        const std::vector<const Command*>& from = options_.focus && in_.Byte() >= 64 ? focus : all;
        return *from[in_.Below(from.size())];
    }

    // The frame's steps: the whole frame, or its update, draw and present parts, some with hostile
    // frame times.
    void StepFrame() {
        if (!options_.stepFrames) return;
        static const auto kSteps = [] {
            const std::vector<std::vector<std::string_view>> keys = {
                {"SYNC_0_0"},
                {"UPDATE_0_F", "RENDER_0_0", "SWAP_0_0"},
                {"UPDATE2D_0_F", "UPDATE3D_0_F", "RENDER2DBACK_0_0", "RENDER3D_0_0", "RENDER2DFRONT_0_0",
                 "SWAP_0_0"},
                {"RENDER_0_0", "SWAP_0_0"},
            };
            std::vector<std::vector<const Command*>> steps;
            for (const std::vector<std::string_view>& step : keys) {
                steps.emplace_back();
                for (std::string_view key : step) steps.back().push_back(&CommandByKey(key));
            }
            return steps;
        }();
        const std::uint8_t pick = in_.Byte();
        if (pick < 96) return;
        const std::size_t step = pick < 208 ? 0 : pick < 224 ? 1 : pick < 240 ? 2 : 3;
        for (const Command* command : kSteps[step]) Call(*command);
    }

    void Emit(std::int32_t opcode, std::int32_t a = 0) {
        writer_.Emit(opcode, a, 0, static_cast<std::int32_t>(writer_.instructions.size()) + 1, 0);
    }

    // Half the integers are IDs the program holds (made ones, or 1 to 8); with matchIds, three in
    // four of those are IDs made by the family given, when the program holds any. Returns the slot
    // the ID came from, or -1 for a constant.
    int PushInt(int family = -1) {
        static constexpr std::int32_t kValues[] = {0,       -1,      1,   2,   3,     100001,
                                                   INT_MAX, INT_MIN, 255, 256, 65536, 100002};
        // Cell sizes, cell counts and frames that fit the sheet, and its whole size.
        static constexpr std::int32_t kSheetValues[] = {32, 32, 64, 16, 1, 2, 3, 0};
        const std::uint8_t pick = in_.Byte();
        if (pick < 128) {
            int slot = pick % kIdSlots;
            if (options_.matchIds && family >= 0 && (pick & 3) != 0) {
                std::array<int, kIdSlots> matching{};
                int count = 0;
                for (int s = 0; s < kIdSlots; ++s)
                    if (slotFamily_[static_cast<std::size_t>(s)] == family)
                        matching[static_cast<std::size_t>(count++)] = s;
                if (count > 0) slot = matching[static_cast<std::size_t>((pick >> 2) % count)];
            }
            Emit(Op("LOADGINT"), slot);
            return slot;
        }
        if (sheetInts_ && pick < 224) {
            Emit(Op("PUSHINT"), kSheetValues[pick % std::size(kSheetValues)]);
        } else if (pick < 240) {
            Emit(Op("PUSHINT"), kValues[pick % std::size(kValues)]);
        } else {
            Emit(Op("PUSHINT"), static_cast<std::int32_t>(in_.Word()));
        }
        return -1;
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
        static constexpr std::string_view kFiles[] = {kSheetFile, kGoneFile, kMissingFile, kSheetFile};
        const std::uint8_t pick = in_.Byte();
        std::string text;
        if (fileTexts_ && pick < 192) {
            text = kFiles[pick % std::size(kFiles)];
        } else {
            text = pick < 224 ? kValues[pick % std::size(kValues)] : in_.Text(in_.Byte() % 64);
        }
        Emit(Op("PUSHSTR"), writer_.InternString(WithoutRawPrefix(std::move(text))));
    }

    // The switch takes no argument from the input: it goes into error mode 2, or back.
    void SwitchErrorMode(const Command& command) {
        inStretch_ = !inStretch_;
        Emit(Op("PUSHINT"), inStretch_ ? 2 : errorMode_);
        Emit(command.opcode);
    }

    void Call(const Command& command) {
        if (options_.errorStretches && command.key == kErrorModeSwitch) {
            SwitchErrorMode(command);
            return;
        }
        fileTexts_ = options_.mediaFiles && ContainsAny(command.key, {"LOAD", "FILE"});
        sheetInts_ = options_.mediaFiles &&
                     ContainsAny(command.key, {"SPRITEANIMATION", "SPRITEFRAME", "PLAYSPRITE", "SUBIMAGE"});
        const auto [firstFamily, laterFamily] =
            options_.matchIds ? IdFamilies(command.key) : std::pair{-1, -1};
        const bool creates = Creates(command.key);
        const int idFamily = creates && command.result == Kind::Int ? laterFamily : firstFamily;
        int ints = 0;
        int idSlot = -1; // the slot a creation's own ID came from
        for (Kind kind : command.args) {
            switch (kind) {
            case Kind::Int: {
                const int slot = PushInt(ints == 0 ? idFamily : laterFamily);
                if (ints++ == 0) idSlot = slot;
                break;
            }
            case Kind::Float:
                PushFloat();
                break;
            default:
                PushText();
                break;
            }
        }
        Emit(command.opcode);
        // A creation given its ID keeps it where the ID came from.
        if (creates && command.result != Kind::Int && idSlot >= 0)
            slotFamily_[static_cast<std::size_t>(idSlot)] = firstFamily;
        switch (command.result) {
        case Kind::Int:
            // Creations keep what they return; other results sometimes stand in for an ID too.
            if (creates || in_.Byte() < 64) {
                const int slot = nextSlot_++ % kIdSlots;
                slotFamily_[static_cast<std::size_t>(slot)] = creates ? firstFamily : -1;
                Emit(Op("STOREGINT"), slot);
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
    GeneratorOptions options_;
    int errorMode_;
    bool inStretch_ = false;
    // Set for each call by its key (mediaFiles).
    bool fileTexts_ = false;
    bool sheetInts_ = false;
    QEL::BytecodeWriter writer_;
    int nextSlot_ = 8;
    // The family whose creation last filled each slot (-1: none known), for matchIds.
    std::array<int, kIdSlots> slotFamily_ = [] {
        std::array<int, kIdSlots> families{};
        families.fill(-1);
        return families;
    }();
};

// ---- the harness ----------------------------------------------------------------------------------

inline void Silent(const char*) {}
inline void SilentLog(const char*, const char*) {}
inline void SilentBox(const char*, const char*, QEL::MessageBoxIcon) {}

// The home of this process, below which everything the commands write lands.
inline std::filesystem::path& FuzzHome() {
    static std::filesystem::path home;
    return home;
}

// Makes the process's home in the temporary folder (removed at exit: each -fork child makes and
// removes its own), points HOME and the XDG folders into it and silences every report.
inline void MakeFuzzHome(const char* name) {
    std::string home = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(home.data())) std::abort();
    FuzzHome() = home;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(FuzzHome(), ignored);
    });
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);

    QEL::SetMessageBoxProvider(&SilentBox);
    QEL::InstallErrorHandler(&Silent);
    QEL::InstallWarningHandler(&Silent);
    QEL::InstallDebugLogHandler(&SilentLog);
}

// The sheet's bytes, read once from fuzz/media (QEL_FUZZ_MEDIA_DIR, set by the build).
inline const std::string& SheetBytes() {
    static const std::string bytes = [] {
        const std::string path = std::string(QEL_FUZZ_MEDIA_DIR) + "/" + std::string(kSheetFile);
        std::string read;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) read.append(buffer, n);
            std::fclose(f);
        }
        if (read.empty()) {
            std::fprintf(stderr, "no sprite sheet at %s\n", path.c_str());
            std::abort();
        }
        return read;
    }();
    return bytes;
}

// What both targets' processes share: the home above, audio mixed only when asked (no device), one
// processor, so that no physics or particle worker threads start (every reset's new physics world
// would start them again, and they would take the shared machine's processors), and a read folder
// in the home whose media folder holds the sheet.
inline void PrepareEngineProcess(const char* homeName) {
    MakeFuzzHome(homeName);
    QEL::SetAudioOutputMode(QEL::AudioOutputMode::Manual);
    QEL::SetProcessorCountOverride(1);
    const std::filesystem::path read = FuzzHome() / "read";
    std::error_code error;
    std::filesystem::create_directories(read / "media", error);
    const std::string& sheet = SheetBytes();
    if (error || !WriteBytes((read / "media" / kSheetFile).string(), sheet.data(), sheet.size()))
        std::abort();
    QEL::SetReadFolder(read.c_str());
    QEL::InitFilePaths();
}

// The write folder's copy of the sheet, which the last input may have deleted.
inline void PlaceGoneFile() {
    const std::filesystem::path path = QEL::MapToWriteFolder(std::string(kGoneFile).c_str());
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    const std::string& sheet = SheetBytes();
    if (error || !WriteBytes(path.string(), sheet.data(), sheet.size())) std::abort();
}

// Runs one input as a whole program: generated, loaded, run in the error mode its first byte picks
// (no command may throw or fail the run there; in the program's own stretches of error mode 2 a
// report throws, and the run goes on after it as a debugged run does), unloaded and followed by the
// master reset, after which nothing it made may be left unreachable. betweenSlices runs after
// each slice of the run.
inline void RunGeneratedProgram(const std::uint8_t* data, std::size_t size, const GeneratorOptions& options,
                                const std::function<void()>& betweenSlices = {}) {
    Bytes input(data, size);
    const int errorMode = input.Byte() & 1;
    Generator generator(input, options, errorMode);
    const std::string bytes = generator.Build();
    if (options.mediaFiles) PlaceGoneFile();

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
    const auto threw = [] {
        std::fprintf(stderr, "a command threw in error mode %d: \"%s\"\n", QEL::GetErrorMode(),
                     QEL::DescribeCaughtException().c_str());
        std::abort();
    };
    int result = 0;
    for (int slice = 0; slice < 10000 && result == 0; ++slice) {
        try {
            result = program->RunProgram();
        } catch (int) {
            // Only a report in the program's own stretch of error mode 2 may throw. As in the
            // player's debugged run, it becomes a runtime error at its place and the run goes on
            // after the failed instruction.
            if (!options.errorStretches || QEL::GetErrorMode() != 2) threw();
            program->RuntimeError(("Error: " + QEL::DescribeCaughtException()).c_str());
            QEL::PushRefusedResult(*program);
        } catch (...) {
            threw();
        }
        if (betweenSlices) betweenSlices();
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
    for (const auto& entry : std::filesystem::directory_iterator(FuzzHome() / "data", ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

} // namespace QELFuzz

// The undefined-behaviour checks of this build report and go on unless told otherwise: here every
// one is a finding.
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}
