/*
 * WriteEveryFamilyMedia must run before the program runs, because the program's loads name the
 * files it writes. EveryFamilyProgram only builds text and touches no files. That text starts with
 * a .render line carrying the mode, then declares one global int for each handle and fills each
 * one from a create or load instruction.
 */
#pragma once
// A program that makes at least one object of nearly every family the player has (and plays,
// animates and renders them for two frames), for the tests that check that the master reset and
// the player's end free everything. The media it loads are written into its folder first.

#include "support/run_tool.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace QELTest {

// Writes "tone.wav" and "tone.ogg" (sox and oggenc), "red.png" (ImageMagick), "font.ttf" (DejaVu
// Sans) and "tri.obj" into the folder; false with the reason when a tool fails. The program reads
// them from "media/" in the write folder.
inline bool WriteEveryFamilyMedia(const std::string& folder, std::string& failure) {
    // Makes the folder and any missing parents; an existing folder is not an error.
    std::filesystem::create_directories(folder);
    // Only read after RunTool has set it for the current tool.
    int status = 0;
    // The order matters: oggenc encodes the tone.wav that sox writes one step earlier. sox
    // synthesizes one second of a 440 Hz sine, mono, 16-bit, at 22050 Hz, with -D turning
    // dithering off. convert fills a 16x16 image with red.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"sox", "-D", "-n", "-r", "22050", "-c", "1", "-b", "16", folder + "/tone.wav", "synth", "1",
              "sine", "440"},
             {"oggenc", "-Q", "-o", folder + "/tone.ogg", folder + "/tone.wav"},
             {"convert", "-size", "16x16", "xc:red", folder + "/red.png"},
         }) {
        // failure takes whatever RunTool returns each round, so after a success it holds the last
        // tool's result. Only status decides whether to stop, and the first nonzero status returns
        // before the later tools run, which leaves their files unwritten.
        failure = RunTool(words, status, folder);
        if (status != 0) return false;
    }
    // The error_code overload reports a failure, such as a missing font, here instead of throwing.
    std::error_code error;
    // overwrite_existing lets a second call into the same folder replace font.ttf rather than
    // fail.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder + "/font.ttf",
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        failure = "DejaVuSans.ttf: " + error.message();
        return false;
    }
    // Three vertices and one face naming them by their 1-based indices, so a single triangle. The
    // temporary stream closes at the end of the statement, and the write is not checked, so true
    // follows regardless.
    std::ofstream(folder + "/tri.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    return true;
}

// The program's text for the assembler in the render mode given.
inline std::string EveryFamilyProgram(int renderMode) {
    // The mode goes on its own line ahead of the raw string, which itself begins with a newline,
    // so ".render N" is the program's first line. After the declarations the program sets its
    // folder to "/media" and loads every medium by a plain name relative to it. Each handle is
    // stored in its global. The program closes with one 3D physics step, two SYNCs and END.
    return ".render " + std::to_string(renderMode) + "\n" + R"(
.int box
.int capsule
.int chain
.int file
.int font
.int force
.int front
.int http
.int img
.int instance
.int joint
.int joint3
.int loaded
.int message
.int model
.int mouse
.int music
.int obj
.int obj2
.int ogg
.int p3
.int par
.int pcm
.int plane
.int raw
.int ray
.int read
.int shader
.int skel
.int sound
.int spr
.int spr2
.int target
.int tw
.int two
.int twt
.int txt
.int txt2
.int up
.int vec
.int wav
.int zip
.int folder
PUSHSTR "/media"
SETFOLDER_L_S
STOREGINT folder
PUSHINT 255
PUSHINT 0
PUSHINT 0
PUSHINT 255
CREATEIMAGECOLOR_L_L_L_L_L
STOREGINT img
LOADGINT img
PUSHSTR "saved.png"
SAVEIMAGE_0_L_S
PUSHSTR "red.png"
LOADIMAGE_L_S
STOREGINT loaded
LOADGINT img
CREATESPRITE_L_L
STOREGINT spr
LOADGINT loaded
CREATESPRITE_L_L
STOREGINT spr2
LOADGINT spr
LOADGINT loaded
ADDSPRITEANIMATIONFRAME_0_L_L
LOADGINT spr
PUSHINT 2
SETSPRITEPHYSICSON_0_L_L
LOADGINT spr2
PUSHINT 2
SETSPRITEPHYSICSON_0_L_L
LOADGINT spr
LOADGINT spr2
PUSHFLOAT 0
PUSHFLOAT 0
PUSHFLOAT 10
PUSHFLOAT 10
PUSHINT 0
CREATEDISTANCEJOINT_L_L_L_F_F_F_F_L
STOREGINT joint
LOADGINT spr
PUSHFLOAT 1
PUSHFLOAT 1
PUSHFLOAT 100
CREATEMOUSEJOINT_L_L_F_F_F
STOREGINT mouse
PUSHFLOAT 1
PUSHFLOAT 1
PUSHFLOAT 1
PUSHFLOAT 1
PUSHFLOAT 1
PUSHINT 0
CREATEPHYSICSFORCE_L_F_F_F_F_F_L
STOREGINT force
PUSHSTR "font.ttf"
LOADFONT_L_S
STOREGINT font
PUSHSTR "hello"
CREATETEXT_L_S
STOREGINT txt
PUSHSTR "h\xc3\xa9"
CREATETEXT_L_S
STOREGINT txt2
LOADGINT txt
LOADGINT font
SETTEXTFONT_0_L_L
LOADGINT txt2
LOADGINT loaded
SETTEXTFONTIMAGE_0_L_L
LOADGINT txt2
LOADGINT img
SETTEXTEXTENDEDFONTIMAGE_0_L_L
CREATEEDITBOX_L_0
STOREGINT box
LOADGINT box
PUSHSTR "typed"
SETEDITBOXTEXT_0_L_S
PUSHFLOAT 1
PUSHFLOAT 1
CREATEPARTICLES_L_F_F
STOREGINT par
LOADGINT par
LOADGINT img
SETPARTICLESIMAGE_0_L_L
CREATESKELETON2D_L_0
STOREGINT skel
PUSHFLOAT 1
CREATETWEENSPRITE_L_F
STOREGINT tw
LOADGINT tw
LOADGINT spr
PUSHFLOAT 0
PLAYTWEENSPRITE_0_L_L_F
PUSHFLOAT 1
CREATETWEENTEXT_L_F
STOREGINT twt
LOADGINT twt
LOADGINT txt
PUSHFLOAT 0
PLAYTWEENTEXT_0_L_L_F
CREATETWEENCHAIN_L_0
STOREGINT chain
LOADGINT chain
LOADGINT tw
LOADGINT spr2
PUSHFLOAT 0
ADDTWEENCHAINSPRITE_0_L_L_L_F
LOADGINT chain
PLAYTWEENCHAIN_0_L
PUSHFLOAT 1
PUSHFLOAT 1
PUSHFLOAT 1
CREATEOBJECTBOX_L_F_F_F
STOREGINT obj
PUSHFLOAT 1
PUSHINT 8
PUSHINT 8
CREATEOBJECTSPHERE_L_F_L_L
STOREGINT obj2
PUSHSTR "tri.obj"
LOADOBJECT_L_S
STOREGINT model
LOADGINT obj
LOADGINT img
PUSHINT 0
SETOBJECTIMAGE_0_L_L_L
PUSHFLOAT 1
CREATETWEENOBJECT_L_F
STOREGINT two
LOADGINT two
LOADGINT obj
PUSHFLOAT 0
PLAYTWEENOBJECT_0_L_L_F
PUSHINT 1
PUSHFLOAT 0
PUSHFLOAT 0
PUSHFLOAT 0
PUSHFLOAT 10
PUSHINT 255
PUSHINT 255
PUSHINT 255
CREATEPOINTLIGHT_0_L_F_F_F_F_L_L_L
PUSHFLOAT 0
PUSHFLOAT 0
PUSHFLOAT 0
CREATE3DPARTICLES_L_F_F_F
STOREGINT p3
LOADGINT p3
LOADGINT img
SET3DPARTICLESIMAGE_0_L_L
PUSHSTR "attribute highp vec3 position;\nvoid main() { gl_Position = vec4(position, 1.0); }"
PUSHSTR "void main() { gl_FragColor = vec4(1.0); }"
LOADSHADERFROMSTRING_L_S_S
STOREGINT shader
PUSHINT 1
SETSKYBOXVISIBLE_0_L
CREATE3DPHYSICSWORLD_0_0
LOADGINT obj
CREATE3DPHYSICSDYNAMICBODY_0_L
LOADGINT obj2
CREATE3DPHYSICSDYNAMICBODY_0_L
PUSHFLOAT 0
PUSHFLOAT 0
PUSHFLOAT 0
CREATEVECTOR3_L_F_F_F
STOREGINT vec
LOADGINT obj
LOADGINT obj2
LOADGINT vec
CREATE3DPHYSICSFIXEDJOINT_L_L_L_L
STOREGINT joint3
CREATE3DPHYSICSRAY_L_0
STOREGINT ray
PUSHFLOAT 0
PUSHFLOAT 1
PUSHFLOAT 0
PUSHFLOAT 0
CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F
STOREGINT plane
PUSHFLOAT 1
PUSHFLOAT 2
PUSHINT 1
CREATEOBJECTCAPSULE_L_F_F_L
STOREGINT capsule
PUSHFLOAT 0
PUSHFLOAT 1
PUSHFLOAT 0
CREATEVECTOR3_L_F_F_F
STOREGINT up
PUSHFLOAT 0
PUSHFLOAT 0
PUSHFLOAT 1
CREATEVECTOR3_L_F_F_F
STOREGINT front
LOADGINT capsule
PUSHINT 1
LOADGINT up
LOADGINT front
PUSHFLOAT 0.5
CREATE3DPHYSICSCHARACTERCONTROLLER_0_L_L_L_L_F
PUSHINT 212
CREATEMEMBLOCK_L_L
STOREGINT pcm
LOADGINT pcm
PUSHINT 0
PUSHINT 1048577
SETMEMBLOCKINT_0_L_L_L
LOADGINT pcm
PUSHINT 4
PUSHINT 44100
SETMEMBLOCKINT_0_L_L_L
LOADGINT pcm
PUSHINT 8
PUSHINT 100
SETMEMBLOCKINT_0_L_L_L
LOADGINT pcm
CREATESOUNDFROMMEMBLOCK_L_L
STOREGINT sound
PUSHSTR "tone.wav"
LOADSOUND_L_S
STOREGINT wav
LOADGINT wav
PUSHINT 100
PUSHINT 1
PLAYSOUND_L_L_L_L
STOREGINT instance
PUSHSTR "tone.ogg"
LOADMUSICOGG_L_S
STOREGINT ogg
LOADGINT ogg
PLAYMUSICOGG_0_L
PUSHSTR "tone.ogg"
LOADMUSIC_L_S
STOREGINT music
PUSHSTR "written.txt"
OPENTOWRITE_L_S
STOREGINT file
PUSHSTR "tone.wav"
OPENTOREAD_L_S
STOREGINT read
PUSHSTR "raw:/"
OPENRAWFOLDER_L_S
STOREGINT raw
PUSHSTR "made.zip"
CREATEZIP_L_S
STOREGINT zip
LOADGINT zip
PUSHSTR "tone.wav"
PUSHSTR "tone.wav"
ADDZIPENTRY_0_L_S_S
CREATENETWORKMESSAGE_L_0
STOREGINT message
LOADGINT message
PUSHSTR "x"
ADDNETWORKMESSAGESTRING_0_L_S
CREATEHTTPCONNECTION_L_0
STOREGINT http
LOADGINT http
PUSHSTR "localhost"
PUSHINT 0
SETHTTPHOST_L_L_S_L
POP
PUSHINT 1
PUSHFLOAT 50
PUSHFLOAT 50
PUSHFLOAT 10
ADDVIRTUALBUTTON_0_L_F_F_F
PUSHINT 1
PUSHFLOAT 20
PUSHFLOAT 20
PUSHFLOAT 10
ADDVIRTUALJOYSTICK_0_L_F_F_F
STARTTEXTINPUT_0_0
PUSHSTR "hello"
PRINT_0_S
PUSHINT 1
SETSHADOWMAPPINGMODE_0_L
PUSHINT 64
PUSHINT 64
PUSHINT 0
PUSHINT 0
CREATERENDERIMAGE_L_L_L_L_L
STOREGINT target
LOADGINT target
PUSHINT 0
SETRENDERTOIMAGE_0_L_L
SETRENDERTOSCREEN_0_0
STEP3DPHYSICSWORLD_0_0
SYNC_0_0
SYNC_0_0
END
)";
}

} // namespace QELTest
