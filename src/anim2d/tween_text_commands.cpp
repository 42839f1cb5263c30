// The text and char tween commands: one-line calls into the kind-generic tween layer; the char
// index is the sub index.
#include "anim2d/tween.h"
#include "anim2d/tween_commands.h"
#include "commands/command_handlers.h"

namespace QEL {

// The text ID is the target. The sub index -1 is treated by TweenInstance::Matches as matching any
// sub index.
void PLAYTWEENTEXT_0_L_L_F(int id, int text, float delay) {
    PlayTweenOfKind(kTweenKindText, id, text, -1, delay);
}
void STOPTWEENTEXT_0_L_L(int id, int text) {
    StopTweenOfKind(kTweenKindText, id, text, -1);
}
void PAUSETWEENTEXT_0_L_L(int id, int text) {
    // true pauses and false resumes, through one helper.
    PauseTweenOfKind(kTweenKindText, id, text, -1, true);
}
void RESUMETWEENTEXT_0_L_L(int id, int text) {
    PauseTweenOfKind(kTweenKindText, id, text, -1, false);
}
void UPDATETWEENTEXT_0_L_L_F(int id, int text, float step) {
    UpdateTweenOfKind(kTweenKindText, id, text, -1, step);
}
int GETTWEENTEXTPLAYING_L_L_L(int id, int text) {
    return TweenOfKindPlaying(kTweenKindText, id, text, -1);
}
float GETTWEENTEXTTIME_F_L_L(int id, int text) {
    return TweenOfKindTime(kTweenKindText, id, text, -1);
}
float GETTWEENTEXTENDTIME_F_L_L(int id, int text) {
    return TweenOfKindEndTime(kTweenKindText, id, text, -1);
}
// Chain items use the same target and sub index as the playing commands.
void ADDTWEENCHAINTEXT_0_L_L_L_F(int chain, int id, int text, float delay) {
    AddTweenOfKindToChain(kTweenKindText, chain, id, text, -1, delay);
}

// The char index becomes the sub index, so the stop, pause and query commands below pick one
// character of the text. A negative index matches every character in TweenInstance::Matches.
void PLAYTWEENCHAR_0_L_L_L_F(int id, int text, int index, float delay) {
    PlayTweenOfKind(kTweenKindChar, id, text, index, delay);
}
void STOPTWEENCHAR_0_L_L_L(int id, int text, int index) {
    StopTweenOfKind(kTweenKindChar, id, text, index);
}
void PAUSETWEENCHAR_0_L_L_L(int id, int text, int index) {
    PauseTweenOfKind(kTweenKindChar, id, text, index, true);
}
void RESUMETWEENCHAR_0_L_L_L(int id, int text, int index) {
    PauseTweenOfKind(kTweenKindChar, id, text, index, false);
}
void UPDATETWEENCHAR_0_L_L_L_F(int id, int text, int index, float step) {
    UpdateTweenOfKind(kTweenKindChar, id, text, index, step);
}
int GETTWEENCHARPLAYING_L_L_L_L(int id, int text, int index) {
    return TweenOfKindPlaying(kTweenKindChar, id, text, index);
}
float GETTWEENCHARTIME_F_L_L_L(int id, int text, int index) {
    return TweenOfKindTime(kTweenKindChar, id, text, index);
}
float GETTWEENCHARENDTIME_F_L_L_L(int id, int text, int index) {
    return TweenOfKindEndTime(kTweenKindChar, id, text, index);
}
// The char index is stored as the chain item's sub index.
void ADDTWEENCHAINCHAR_0_L_L_L_L_F(int chain, int id, int text, int index, float delay) {
    AddTweenOfKindToChain(kTweenKindChar, chain, id, text, index, delay);
}

} // namespace QEL
