// The commands that set and read how a 3D object is drawn: colours, transparency and blend
// factors, culling, depth state, fog, lighting, shadows, collision, visibility and screen
// culling, and per mesh visibility, shadow casting and collision. They only write fields; the
// next frame reads them. A missing object reports the command's head, the ID as an unsigned
// decimal and " - object does not exist".
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "scene3d/object3d.h"
#include "scene3d/object_commands_support.h"
#include "scene3d/object_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace QEL {

namespace {

// The ID is cast to unsigned before the lookup, so a negative ID is looked up and reported as a
// large value; for example, -1 becomes 4294967295.
cObject3D* Find(int id, const char* head) {
    return ObjectFor(static_cast<std::uint32_t>(id), head);
}

// A 0..1 channel back in the 0..255 scale; halves go to the even neighbour, so every integer
// set through the setters reads back unchanged.
int Channel(float value) {
    // Colours are stored as 0..1 and scaled back by 255, so a stored 200/255 reads back as 200.
    // nearbyint rounds in the current rounding mode, which by default sends halves to the even
    // neighbour.
    const double scaled = std::nearbyint(double(value) * 255.0);
    // The clamp keeps the double inside int's range before the cast, because converting an
    // out-of-range double to int is undefined.
    return static_cast<int>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

// The channel is an index into color: 0 red, 1 green, 2 blue, 3 alpha. A missing object reads as 0
// after Find has reported it.
int ColorChannel(int id, int channel, const char* head) {
    cObject3D* o = Find(id, head);
    return o ? Channel(o->color[channel]) : 0;
}

// Any set bit gives exactly 1, whatever its position, and a missing object gives 0.
int Flag(int id, std::uint32_t bit, const char* head) {
    cObject3D* o = Find(id, head);
    return o && (o->objectFlags & bit) ? 1 : 0;
}

// Writes objectFlags directly rather than through a member setter. Here it serves the fog,
// cast-shadow and receive-shadow bits, and any nonzero mode counts as on.
void SetFlag(int id, std::uint32_t bit, int mode, const char* head) {
    if (cObject3D* o = Find(id, head))
        o->objectFlags = mode ? (o->objectFlags | bit) : (o->objectFlags & ~bit);
}

// Writes a render-state field; the value is masked to the field so that no neighbour changes.
void SetRenderField(int id, std::uint32_t mask, std::uint32_t shift, int value, const char* head) {
    // A negative value becomes a large unsigned number once shifted, so the mask is what keeps it
    // out of the neighbouring fields.
    if (cObject3D* o = Find(id, head))
        o->renderState.flags =
            (o->renderState.flags & ~mask) | ((static_cast<std::uint32_t>(value) << shift) & mask);
}

// The inverse of SetRenderField: it masks the field out and shifts it down to start at bit 0.
int RenderField(int id, std::uint32_t mask, std::uint32_t shift, const char* head) {
    cObject3D* o = Find(id, head);
    return o ? static_cast<int>((o->renderState.flags & mask) >> shift) : 0;
}

// When MeshFor gives no mesh, which it signals with null, nothing is changed. Any nonzero mode
// sets the mesh bit.
void SetMeshFlag(int id, int index, std::uint32_t bit, int mode, const MeshMessages& messages) {
    cMesh* mesh = MeshFor(id, index, messages);
    if (mesh) mesh->flags = mode ? (mesh->flags | bit) : (mesh->flags & ~bit);
}

// Each set holds three texts: a missing object as a %d format, a missing object as a head, and a
// mesh index out of range. Visibility and shadow casting fill the first of the two missing-object
// texts.
const MeshMessages kMeshVisibleMessages{
    "Failed to set mesh visibility for object %d - object does not exist", nullptr,
    "Failed to set mesh visibility for object %d mesh %d - mesh index is out of range"};
const MeshMessages kMeshCastShadowMessages{
    "Failed to set mesh shadow casting for object %d - object does not exist", nullptr,
    "Failed to set mesh shadow casting for object %d mesh %d - mesh index is out of range"};
// This set fills the head slot instead, with the same text SETOBJECTCOLLISIONMODE passes to Find.
const MeshMessages kMeshCollisionMessages{
    nullptr, "Failed to set collision mode for object ",
    "Failed to set mesh collision for object %d mesh %d - mesh index is out of range"};

} // namespace

// ---- getters ----

int GETOBJECTCOLORRED_L_L(int id) {
    return ColorChannel(id, 0, "Failed to GetObjectColorRed for object ");
}
int GETOBJECTCOLORGREEN_L_L(int id) {
    return ColorChannel(id, 1, "Failed to GetObjectColorGreen for object ");
}
int GETOBJECTCOLORBLUE_L_L(int id) {
    return ColorChannel(id, 2, "Failed to GetObjectColorBlue for object ");
}
int GETOBJECTALPHA_L_L(int id) {
    return ColorChannel(id, 3, "Failed to GetObjectAlpha for object ");
}
int GETOBJECTTRANSPARENCY_L_L(int id) {
    // Returns the mode as SetTransparency stored it in the byte-sized transparencyMode.
    cObject3D* o = Find(id, "Failed to get transparency mode for object ");
    return o ? o->transparencyMode : 0;
}
int GETOBJECTCULLMODE_L_L(int id) {
    return RenderField(id, kRenderCullMask, kRenderCullShift, "Failed to get cull mode for object ");
}
int GETOBJECTDEPTHREADMODE_L_L(int id) {
    return RenderField(id, kRenderDepthFuncMask, kRenderDepthFuncShift,
                       "Failed to get depth read mode for object ");
}
int GETOBJECTDEPTHWRITE_L_L(int id) {
    // Uses the same mask and shift 10 as SETOBJECTDEPTHWRITE, so the value read back is the field
    // that setter wrote.
    return RenderField(id, kRenderDepthWrite, 10, "Failed to get depth write mode for object ");
}
float GETOBJECTDEPTHBIAS_F_L(int id) {
    cObject3D* o = Find(id, "Failed to get depth bias for object ");
    // The stored bias is returned even when it is zero and the bias flag is therefore off.
    return o ? o->renderState.depthBias : 0.0f;
}
int GETOBJECTCASTSHADOWMODE_L_L(int id) {
    return Flag(id, kObjectCastShadow, "Failed to GetObjectCastShadowMode for object ");
}
int GETOBJECTRECEIVESHADOWMODE_L_L(int id) {
    return Flag(id, kObjectReceiveShadow, "Failed to GetObjectReceiveShadowMode for object ");
}
int GETOBJECTVISIBLE_L_L(int id) {
    return Flag(id, kObjectVisible, "Failed to get visibility for object ");
}

// ---- whole-object setters ----

void SETOBJECTCOLOR_0_L_L_L_L_L(int id, int red, int green, int blue, int alpha) {
    // The ints go to SetColor unchanged as floats on the 0..255 scale that the getters read back.
    if (cObject3D* o = Find(id, "Failed to set color for object "))
        o->SetColor(float(red), float(green), float(blue), float(alpha));
}
void SETOBJECTALPHA_0_L_L(int id, int alpha) {
    if (cObject3D* o = Find(id, "Failed to set alpha for object ")) o->SetAlpha(float(alpha));
}
void SETOBJECTCOLOREMISSIVE_0_L_L_L_L(int id, int red, int green, int blue) {
    if (cObject3D* o = Find(id, "Failed to set emissive color for object "))
        o->SetColorEmissive(float(red), float(green), float(blue));
}
void SETOBJECTTRANSPARENCY_0_L_L(int id, int mode) {
    if (cObject3D* o = Find(id, "Failed to set transparency mode for object "))
        o->SetTransparency(static_cast<std::uint32_t>(mode));
}
void SETOBJECTBLENDMODES_0_L_L_L(int id, int source, int destination) {
    // Only the low four bits of each factor are kept, so 17 becomes 1 and -1 becomes 15.
    if (cObject3D* o = Find(id, "Failed to set blend modes for object "))
        o->SetBlendModes(static_cast<std::uint32_t>(source) & 15u,
                         static_cast<std::uint32_t>(destination) & 15u);
}
void SETOBJECTALPHAMASK_0_L_L(int id, int mode) {
    if (cObject3D* o = Find(id, "Failed to set alpha mask mode for object ")) o->SetAlphaMask(mode);
}
void SETOBJECTCULLMODE_0_L_L(int id, int mode) {
    SetRenderField(id, kRenderCullMask, kRenderCullShift, mode, "Failed to set cull mode for object ");
}
void SETOBJECTDEPTHREADMODE_0_L_L(int id, int mode) {
    SetRenderField(id, kRenderDepthFuncMask, kRenderDepthFuncShift, mode,
                   "Failed to set depth read mode for object ");
}
void SETOBJECTDEPTHWRITE_0_L_L(int id, int mode) {
    // Any nonzero mode is passed as 1, so for example 5 still writes only the single depth-write
    // setting.
    SetRenderField(id, kRenderDepthWrite, 10, mode ? 1 : 0, "Failed to set depth write mode for object ");
}
void SETOBJECTDEPTHBIAS_0_L_F(int id, float bias) {
    cObject3D* o = Find(id, "Failed to set depth bias for object ");
    if (!o) return;
    o->renderState.depthBias = bias;
    // The bias flag follows the value: 0.001 turns depth bias on, and 0 turns it off while keeping
    // 0 as the stored bias.
    o->renderState.flags =
        bias != 0.0f ? (o->renderState.flags | kRenderDepthBias) : (o->renderState.flags & ~kRenderDepthBias);
}
void SETOBJECTDEPTHRANGE_0_L_F_F(int id, float zNear, float zFar) {
    cObject3D* o = Find(id, "Failed to set depth range for object ");
    if (!o) return;
    // Clamps to 0..1, so -0.5 becomes 0 and 2 becomes 1. A NaN fails both comparisons and ends up
    // as 0.
    const auto unit = [](float v) { return std::min(1.0f, std::max(0.0f, v)); };
    o->renderState.depthNear = unit(zNear);
    o->renderState.depthFar = unit(zFar);
    // The range flag is kept only when the range differs from the full 0..1. For example, 0..0.5
    // sets it, while -1..3 clamps to 0..1 and clears it.
    const bool whole = o->renderState.depthNear == 0.0f && o->renderState.depthFar == 1.0f;
    o->renderState.flags =
        whole ? (o->renderState.flags & ~kRenderDepthRange) : (o->renderState.flags | kRenderDepthRange);
}
void SETOBJECTFOGMODE_0_L_L(int id, int mode) {
    SetFlag(id, kObjectFog, mode, "Failed to set fog mode for object ");
}
void SETOBJECTLIGHTMODE_0_L_L(int id, int mode) {
    // Goes through the member setter, where any nonzero mode means lit.
    if (cObject3D* o = Find(id, "Failed to set light mode for object ")) o->SetLightMode(mode);
}
void SETOBJECTCASTSHADOW_0_L_L(int id, int mode) {
    SetFlag(id, kObjectCastShadow, mode, "Failed to set shadow cast mode for object ");
}
void SETOBJECTRECEIVESHADOW_0_L_L(int id, int mode) {
    SetFlag(id, kObjectReceiveShadow, mode, "Failed to set shadow receive mode for object ");
}
void SETOBJECTVISIBLE_0_L_L(int id, int mode) {
    if (cObject3D* o = Find(id, "Failed to set visibility for object ")) o->SetVisible(mode);
}
void SETOBJECTSCREENCULLING_0_L_L(int id, int mode) {
    // The stored bit is the inverse of the argument: mode 0 sets kObjectNoScreenCulling, and any
    // other mode clears it.
    if (cObject3D* o = Find(id, "Failed to set screen culling mode for object ")) o->SetScreenCulling(mode);
}
void SETOBJECTCOLLISIONMODE_0_L_L(int id, int mode) {
    // Unlike the flag setters above, a mode other than 0 or 1 changes nothing here.
    if (cObject3D* o = Find(id, "Failed to set collision mode for object ")) o->SetCollisionMode(mode);
}

// ---- per-mesh setters ----

void SETOBJECTMESHVISIBLE_0_L_L_L(int id, int index, int mode) {
    SetMeshFlag(id, index, kMeshVisible, mode, kMeshVisibleMessages);
}
void SETOBJECTMESHCASTSHADOW_0_L_L_L(int id, int index, int mode) {
    SetMeshFlag(id, index, kMeshCastShadow, mode, kMeshCastShadowMessages);
}
void SETOBJECTMESHCOLLISIONMODE_0_L_L_L(int id, int index, int mode) {
    cObject3D* object = nullptr;
    // MeshFor also hands back the owning object through the last argument, which the rebuild below
    // needs.
    cMesh* mesh = MeshFor(id, index, kMeshCollisionMessages, &object);
    if (!mesh) return;
    mesh->flags = mode ? (mesh->flags | kMeshCollision) : (mesh->flags & ~kMeshCollision);
    // The tree holds only the faces of collision meshes, so toggling one mesh's flag changes which
    // faces belong in it.
    object->RebuildCollisionTree();
}

} // namespace QEL
