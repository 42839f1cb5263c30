// Script commands that read or set the active renderer directly. Without a renderer every query
// answers 0 ("None" for the name) and every setter does nothing.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "renderer/renderer.h"

namespace QEL {

char* GETRENDERERNAME_S_0() {
    Renderer* renderer = ActiveRenderer();
    return NewCommandText(renderer ? renderer->GetRendererName() : "None");
}

int GETSUPPORTEDSHADERVARYINGS_L_0() {
    Renderer* renderer = ActiveRenderer();
    return renderer ? renderer->maxVaryingFloats : 0;
}

int GETVERTICESPROCESSED_L_0() {
    return ActiveRenderer() ? static_cast<int>(GetLast3DPassVertexCount()) : 0;
}

int ISINVERTEDDEPTH_L_0() {
    Renderer* renderer = ActiveRenderer();
    return renderer ? renderer->invertedDepth : 0;
}

int ISSUPPORTEDDEPTHTEXTURE_L_0() {
    Renderer* renderer = ActiveRenderer();
    return renderer ? renderer->depthTextures : 0;
}

int ISTOPLEFTORIGIN_L_0() {
    Renderer* renderer = ActiveRenderer();
    return renderer ? renderer->topLeftOrigin : 0;
}

void SETANTIALIASMODE_0_L(int mode) {
    if (Renderer* renderer = ActiveRenderer()) renderer->SetAntialiasMode(mode);
}

void SETPRESENTMODE_0_L(int mode) {
    if (Renderer* renderer = ActiveRenderer()) renderer->SetPresentMode(mode);
}

} // namespace QEL
