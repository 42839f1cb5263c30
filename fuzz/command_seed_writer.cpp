// Writes the seeds of the command targets whose programs are listed below (fuzz/seeds/fuzz_command_sequences
// and fuzz/seeds/fuzz_rendered_command_sequences): the bytes that make command_generator.h's Generator
// emit those calls, found by reading the input as it does. A change to the generator's reads
// changes what old seeds make: write them again and compare with QEL_FUZZ_SHOW=1.
//   fuzz_command_seed_writer <source folder>/fuzz/seeds
// The programs use the files of the media folder and never spell a known fault (no other image's
// frame on a sprite that owns its image, no sprite made in error mode 2), so the smoke run stays
// green where the engine is sound.
#include "command_generator.h"

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace QELFuzz;

// Arguments as the generator pushes them: an ID slot, an integer, a float or a text.
struct Slot {
    int slot;
};
using Arg = std::variant<Slot, std::int32_t, float, std::string>;

enum Step : std::uint8_t { kNoStep = 0, kSync = 100 };

class SeedWriter {
public:
    SeedWriter(const GeneratorOptions& options, int errorMode, int creations)
        : options_(options), creationsLeft_(creations) {
        families_.fill(-1);
        bytes_.push_back(static_cast<std::uint8_t>(errorMode));
        bytes_.push_back(static_cast<std::uint8_t>(creations - 2));
    }

    // One call, picked from the creations while any are left (as the generator does), then its
    // frame step.
    void Call(std::string_view key, const std::vector<Arg>& args, Step step = kNoStep) {
        const Tables& tables = CommandTables(options_.errorStretches);
        std::size_t index;
        if (creationsLeft_ > 0) {
            --creationsLeft_;
            index = options_.focus ? Find(tables.focusCreators, key) : kNone;
            if (options_.focus) Byte(index != kNone ? 255 : 0);
            if (index == kNone) index = Find(tables.creators, key);
        } else {
            index = kNone;
            for (int family = 0; options_.focus && family < kFocusFamilies && index == kNone; ++family) {
                index = Find(tables.focus[static_cast<std::size_t>(family)], key);
                // The lean byte: 64 or more, with the family as its remainder.
                if (index != kNone) Byte(static_cast<std::uint8_t>(64 + (family + 1) % kFocusFamilies));
            }
            if (options_.focus && index == kNone) Byte(0);
            if (index == kNone) index = Find(tables.all, key);
        }
        if (index == kNone) Fail(key, "is not in the tables");
        Byte(static_cast<std::uint8_t>(index >> 8));
        Byte(static_cast<std::uint8_t>(index & 255));
        Arguments(CommandByKey(key), args);
        if (options_.stepFrames) Byte(step);
    }

    bool Write(const std::string& path) const {
        if (creationsLeft_ != 0) Fail(path, "has creations left");
        return WriteBytes(path, bytes_.data(), bytes_.size());
    }

private:
    static constexpr std::size_t kNone = ~std::size_t{0};

    static std::size_t Find(const std::vector<const Command*>& table, std::string_view key) {
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i]->key == key) return i;
        return kNone;
    }

    [[noreturn]] static void Fail(std::string_view what, const char* why) {
        std::fprintf(stderr, "%.*s %s\n", static_cast<int>(what.size()), what.data(), why);
        std::exit(1);
    }

    void Byte(std::uint8_t value) { bytes_.push_back(value); }
    void Word(std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) Byte(static_cast<std::uint8_t>(value >> shift));
    }

    // The pick byte below 128 that gives the slot, with the generator's leaning toward the slots of
    // the family.
    std::uint8_t SlotPick(int slot, int family, std::string_view key) const {
        for (int pick = 0; pick < 128; ++pick) {
            int got = pick % kIdSlots;
            if (options_.matchIds && family >= 0 && (pick & 3) != 0) {
                std::vector<int> matching;
                for (int s = 0; s < kIdSlots; ++s)
                    if (families_[static_cast<std::size_t>(s)] == family) matching.push_back(s);
                if (!matching.empty()) got = matching[static_cast<std::size_t>(pick >> 2) % matching.size()];
            }
            if (got == slot) return static_cast<std::uint8_t>(pick);
        }
        Fail(key, "cannot reach the slot");
    }

    void Arguments(const Command& command, const std::vector<Arg>& args) {
        if (options_.errorStretches && command.key == kErrorModeSwitch) return;
        if (args.size() != command.args.size()) Fail(command.key, "has another argument count");
        const bool fileTexts = options_.mediaFiles && ContainsAny(command.key, {"LOAD", "FILE"});
        const auto [firstFamily, laterFamily] =
            options_.matchIds ? IdFamilies(command.key) : std::pair{-1, -1};
        const bool creates = Creates(command.key);
        const int idFamily = creates && command.result == Kind::Int ? laterFamily : firstFamily;
        int ints = 0;
        int idSlot = -1;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const Arg& arg = args[i];
            switch (command.args[i]) {
            case Kind::Int: {
                int slot = -1;
                if (const Slot* s = std::get_if<Slot>(&arg)) {
                    slot = s->slot;
                    Byte(SlotPick(slot, ints == 0 ? idFamily : laterFamily, command.key));
                } else if (const std::int32_t* value = std::get_if<std::int32_t>(&arg)) {
                    Byte(240); // a word follows
                    Word(static_cast<std::uint32_t>(*value));
                } else {
                    Fail(command.key, "takes an integer");
                }
                if (ints++ == 0) idSlot = slot;
                break;
            }
            case Kind::Float: {
                const float* value = std::get_if<float>(&arg);
                if (!value) Fail(command.key, "takes a float");
                Byte(224); // a word follows
                Word(std::bit_cast<std::uint32_t>(*value));
                break;
            }
            default: {
                const std::string* text = std::get_if<std::string>(&arg);
                if (!text) Fail(command.key, "takes a text");
                static constexpr std::string_view kFiles[] = {kSheetFile, kGoneFile, kMissingFile};
                int file = -1;
                for (int f = 0; f < 3; ++f)
                    if (kFiles[f] == *text) file = f;
                if (fileTexts && file >= 0) {
                    Byte(static_cast<std::uint8_t>(file));
                } else {
                    if (text->size() >= 64) Fail(command.key, "takes texts of at most 63 bytes here");
                    Byte(224); // a length and the bytes follow
                    Byte(static_cast<std::uint8_t>(text->size()));
                    for (char c : *text) Byte(static_cast<std::uint8_t>(c));
                }
                break;
            }
            }
        }
        if (creates && command.result != Kind::Int && idSlot >= 0)
            families_[static_cast<std::size_t>(idSlot)] = firstFamily;
        if (command.result == Kind::Int) {
            if (creates) {
                families_[static_cast<std::size_t>(nextSlot_++ % kIdSlots)] = firstFamily;
            } else {
                Byte(200); // the result is not kept
            }
        }
    }

    GeneratorOptions options_;
    int creationsLeft_;
    std::vector<std::uint8_t> bytes_;
    std::array<int, kIdSlots> families_{};
    int nextSlot_ = 8;
};

// A sprite loaded from the sheet is cut into its cells and plays; a sprite made from the sheet as
// an image plays too; frames are set; a clone of the loaded sprite plays; the sprites go.
void SheetAnimation(SeedWriter& w, Step sync) {
    w.Call("LOADSPRITE_L_S", {"sheet.png"}); // slot 8
    w.Call("LOADIMAGE_L_S", {"sheet.png"});  // slot 9
    w.Call("CREATESPRITE_L_L", {Slot{9}});   // slot 10
    w.Call("SETSPRITEANIMATION_0_L_L_L_L", {Slot{8}, 32, 32, 2});
    w.Call("PLAYSPRITE_0_L_F_L_L_L", {Slot{8}, 20.0f, 1, 1, 2}, sync);
    w.Call("SETSPRITEANIMATION_0_L_L_L_L", {Slot{10}, 32, 32, 2});
    w.Call("PLAYSPRITE_0_L_F", {Slot{10}, 30.0f}, sync);
    w.Call("SETSPRITEFRAME_0_L_L", {Slot{8}, 2}, sync);
    w.Call("CLONESPRITE_L_L", {Slot{8}}); // slot 11
    w.Call("PLAYSPRITE_0_L", {Slot{11}}, sync);
    w.Call("SETSPRITEFRAME_0_L_L", {Slot{11}, 1}, sync);
    w.Call("GETSPRITECURRENTFRAME_L_L", {Slot{11}}, sync);
    w.Call("DELETESPRITE_0_L", {Slot{8}}, sync);
    w.Call("SETSPRITEFRAME_0_L_L", {Slot{10}, 2}, sync);
}

// Frames of other images (a colour, a cell copied from the sheet) on a sprite made from the sheet
// as an image, which it does not own; a sprite of the write folder's copy, whose file goes before it
// is cloned (error mode 1: the clone reports it); a stretch in error mode 2 whose getters fail and
// give their refused values.
void FramesAndGoneFile(SeedWriter& w, Step sync) {
    w.Call("LOADIMAGE_L_S", {"sheet.png"});                    // slot 8
    w.Call("CREATEIMAGECOLOR_L_L_L_L_L", {0, 200, 90, 255});   // slot 9
    w.Call("CREATESPRITE_L_L", {Slot{8}});                     // slot 10
    w.Call("LOADSPRITE_L_S", {"gone.png"});                    // slot 11
    w.Call("COPYIMAGE_L_L_L_L_L_L", {Slot{8}, 32, 0, 32, 32}); // slot 12
    w.Call("SETSPRITEANIMATION_0_L_L_L_L", {Slot{10}, 32, 32, 2});
    w.Call("ADDSPRITEANIMATIONFRAME_0_L_L", {Slot{10}, Slot{9}});
    w.Call("ADDSPRITEANIMATIONFRAME_0_L_L", {Slot{10}, Slot{12}});
    w.Call("PLAYSPRITE_0_L_F_L_L_L", {Slot{10}, 30.0f, 1, 1, 4}, sync);
    w.Call("SETSPRITEFRAME_0_L_L", {Slot{10}, 3}, sync);
    w.Call("SETSPRITEFRAME_0_L_L", {Slot{10}, 1}, sync);
    w.Call("SETSPRITEANIMATION_0_L_L_L_L", {Slot{11}, 32, 32, 2}, sync);
    w.Call("DELETEFILE_0_S", {"gone.png"});
    w.Call("CLONESPRITE_L_L", {Slot{11}}, sync); // slot 13
    w.Call(kErrorModeSwitch, {});
    w.Call("GETSPRITEX_F_L", {777});
    w.Call("GETSPRITEIMAGEID_L_L", {777});
    w.Call("GETIMAGEFILENAME_S_L", {778});
    w.Call("GETSPRITECURRENTFRAME_L_L", {Slot{10}}, sync);
    w.Call(kErrorModeSwitch, {});
    w.Call("DELETEIMAGE_0_L", {Slot{9}}, sync);
    w.Call("SETSPRITEFRAME_0_L_L", {Slot{10}, 2}, sync);
}

// The options of the two targets (command_sequences.cpp, rendered_command_sequences.cpp).
GeneratorOptions Windowless() {
    GeneratorOptions options;
    options.mediaFiles = true;
    options.errorStretches = true;
    return options;
}
GeneratorOptions Rendered() {
    GeneratorOptions options = Windowless();
    options.renderMode = 2;
    options.stepFrames = true;
    options.focus = true;
    options.matchIds = true;
    return options;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz/seeds folder>\n", argv[0]);
        return 2;
    }
    const std::string seeds = argv[1];
    struct Seed {
        const char* target;
        const char* name;
        bool rendered;
        int errorMode;
        int creations;
        void (*program)(SeedWriter&, Step);
    };
    const Seed kSeeds[] = {
        {"fuzz_command_sequences", "sheet_animation", false, 1, 3, SheetAnimation},
        {"fuzz_command_sequences", "frames_gone_file", false, 0, 5, FramesAndGoneFile},
        {"fuzz_rendered_command_sequences", "sheet_animation", true, 1, 3, SheetAnimation},
        {"fuzz_rendered_command_sequences", "frames_gone_file", true, 1, 5, FramesAndGoneFile},
    };
    for (const Seed& seed : kSeeds) {
        SeedWriter writer(seed.rendered ? Rendered() : Windowless(), seed.errorMode, seed.creations);
        seed.program(writer, seed.rendered ? kSync : kNoStep);
        const std::string path = seeds + "/" + seed.target + "/" + seed.name;
        if (!writer.Write(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
