/*
 * Keeps every cShader on one global doubly linked list: construction puts it at the head and
 * AddRef moves it back there, so the list runs from most to least recently used. The list is also
 * where lighting variants of a template are looked up by key. Caches the default and shadow
 * shaders, building them through the active renderer on request, and maps uniform names to global
 * constants or built-in slots. A shader's destructor unlinks it, clears any cache slot holding it
 * and notifies the listeners. It then deletes or detaches its variants, frees its constants and
 * finally tells the renderer.
 */
#include "renderer/shader.h"

#include "foundation/app_errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QEL {

// Ids start at 1 and only grow, so an id of 0 never belongs to a constructed shader.
std::uint64_t cShader::NextShaderId = 1;

namespace {

// Head and tail of the list of all live shaders; both are null only when no shader exists.
cShader* g_listHead = nullptr;
cShader* g_listTail = nullptr;

// At most this many destroy listeners can be registered; further ones are dropped.
constexpr int kMaxListeners = 8;
ShaderDestroyedListener g_listeners[kMaxListeners] = {};

DefaultShaders g_defaults;
// Shadow shaders cached by GetShadowShader, with and without alpha mask.
cShader* g_shadowShader = nullptr;
cShader* g_shadowAlphaMaskShader = nullptr;
cShader* g_shadowBoneShader = nullptr;
// Bone count the cached bone shadow shader was generated for; GetShadowShader reuses that shader
// for any request up to this count.
int g_shadowBoneCount = 0;
cShader* g_shadowBoneAlphaMaskShader = nullptr;
int g_shadowBoneAlphaMaskCount = 0;

// Copy of the camera constants last set through SetActiveCameraShaderConstants.
CameraShaderConstants g_camera;
// Lighting settings read by GetLightingVariant and GetLightingShaderKey, so changing them changes
// which variant key is looked up.
ShaderLightingSettings g_lighting;

// The else-if branches only move head or tail when the node really is that end, so unlinking a
// node that is in no list changes nothing. Unlinking the only node empties the list.
void Unlink(cShader* shader) {
    if (shader->prev) {
        shader->prev->next = shader->next;
    } else if (g_listHead == shader) {
        g_listHead = shader->next;
    }
    if (shader->next) {
        shader->next->prev = shader->prev;
    } else if (g_listTail == shader) {
        g_listTail = shader->prev;
    }
    // Clearing both links keeps a later Unlink or LinkAtHead from touching stale neighbours.
    shader->prev = shader->next = nullptr;
}

// The node must already be unlinked, as AddRef ensures; the tail is only set when the list was
// empty.
void LinkAtHead(cShader* shader) {
    shader->prev = nullptr;
    shader->next = g_listHead;
    if (g_listHead) g_listHead->prev = shader;
    g_listHead = shader;
    if (!g_listTail) g_listTail = shader;
}

// A destroyed shader must not stay in a cache that hands it out again.
void ForgetCachedShader(cShader* shader) {
    // These ten slots must match the ones DestroyDefaultShaders deletes. The bone counts are not
    // cleared here; GetShadowShader and DestroyDefaultShaders reset them themselves.
    cShader** cached[] = {
        &g_defaults.color,        &g_defaults.texColor,        &g_defaults.font, &g_defaults.quad,
        &g_defaults.particlesTex, &g_defaults.particlesColor,  &g_shadowShader,  &g_shadowAlphaMaskShader,
        &g_shadowBoneShader,      &g_shadowBoneAlphaMaskShader};
    for (cShader** slot : cached) {
        if (*slot == shader) *slot = nullptr;
    }
}

// Pairs a uniform name with a member pointer into GlobalShaderConstants, so one table resolves
// names against the single ShaderGlobals() instance.
struct NamedGlobal {
    const char* name;
    QELShaderConstantValue GlobalShaderConstants::*member;
};

// Names FindGlobalShaderConstant can resolve. The bounds member is not listed, so it cannot be
// found by name.
const NamedGlobal kGlobalNames[] = {
    {"fogColor1", &GlobalShaderConstants::fogColor1},
    {"fogColor2", &GlobalShaderConstants::fogColor2},
    {"fogRange", &GlobalShaderConstants::fogRange},
    {"qel_invert", &GlobalShaderConstants::invert},
    {"qel_time", &GlobalShaderConstants::time},
    {"qel_sintime", &GlobalShaderConstants::sinTime},
    {"qel_resolution", &GlobalShaderConstants::resolution},
    {"qel_ShadowParams", &GlobalShaderConstants::shadowParams},
    {"qel_ShadowParams2", &GlobalShaderConstants::shadowParams2},
    {"qel_Ortho", &GlobalShaderConstants::ortho},
    {"qel_ShadowProj", &GlobalShaderConstants::shadowProj},
    {"qel_Shadow2Proj", &GlobalShaderConstants::shadow2Proj},
    {"qel_Shadow3Proj", &GlobalShaderConstants::shadow3Proj},
    {"qel_Shadow4Proj", &GlobalShaderConstants::shadow4Proj},
    {"qel_DLightDir", &GlobalShaderConstants::lightDir},
    {"qel_DLightColor", &GlobalShaderConstants::lightColor},
    {"qel_LightAmbient", &GlobalShaderConstants::lightAmbient},
};

// Pairs a uniform name with a built-in slot number for BuiltinUniformSlotOf.
struct NamedSlot {
    const char* name;
    std::uint32_t slot;
};

// Only exact names are listed here. The numbered uvBounds and textureBounds names are resolved
// separately, and fogColor1 and fogColor2 are also in the global table.
const NamedSlot kSlotNames[] = {
    {"qel_bonequats1", kSlotBoneQuats1},
    {"qel_bonequats2", kSlotBoneQuats2},
    {"qel_MeshDiffuse", kSlotMeshDiffuse},
    {"qel_MeshEmissive", kSlotMeshEmissive},
    {"fogColor1", kSlotFogColor1},
    {"fogColor2", kSlotFogColor2},
    {"qel_NormalScale", kSlotNormalScale},
    {"qel_CameraPos", kSlotCameraPos},
    {"qel_spritepos", kSlotSpritePos},
    {"qel_spritesize", kSlotSpriteSize},
    {"qel_World", kSlotWorld},
    {"qel_WorldNormal", kSlotWorldNormal},
    {"qel_View", kSlotView},
    {"qel_Proj", kSlotProj},
    {"qel_ViewProj", kSlotViewProj},
    {"qel_WorldViewProj", kSlotWorldViewProj},
    {"qel_ShadowWorldProj", kSlotShadowWorldProj},
    {"qel_VSLightPos", kSlotVSLightPos},
    {"qel_VSLightColor", kSlotVSLightColor},
    {"qel_PSLightPos", kSlotPSLightPos},
    {"qel_PSLightColor", kSlotPSLightColor},
};

// "prefix" followed by a decimal number from 0 to max; -1 otherwise.
int NumberedName(const char* name, const char* prefix, int max) {
    size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) != 0) return -1;
    const char* digits = name + length;
    // At most two digits are accepted, so a max above 99 is never reached.
    if (!*digits || std::strlen(digits) > 2) return -1;
    int value = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
    }
    // A leading zero is rejected unless it is the only digit: "uvBounds0" gives 0, "uvBounds07"
    // gives -1. For example "textureBounds12" against max 15 gives 12.
    if (digits[0] == '0' && digits[1]) return -1;
    return value <= max ? value : -1;
}

// The 4x4 identity reads the same in row-major and column-major order.
const float kIdentity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The user constant a shader keeps for a uniform name, made as a Constant when there is none yet:
// a template keeps it by name and attaches it to each variant with the uniform, any other shader
// keeps it by the uniform's location. Null when a shader that is no template has no such uniform.
template <class Constant>
QELShaderConstantValue* UserConstant(cShader& shader, const char* name) {
    // Without a renderer the constant is still created and stored, just not attached.
    Renderer* renderer = ActiveRenderer();
    if (shader.IsTemplate()) {
        QELShaderConstantValue* constant = shader.namedConstants.FindByName(name);
        if (!constant) {
            // The new constant belongs to namedConstants and is deleted with it in the destructor.
            constant = new Constant();
            constant->SetName(name);
            shader.namedConstants.InsertByName(constant, name);
            for (cShader* variant : shader.variants) {
                // Locations are stored plus one, so 0 means the variant has no such uniform and a
                // real location 0 is kept as 1.
                std::uint32_t location = variant->uniformLocations.FindByName(name);
                if (location && renderer) {
                    renderer->AttachShaderConstant(variant, static_cast<int>(location - 1), constant);
                }
            }
        }
        return constant;
    }
    // A non-template shader only gets constants for uniforms it actually has; unknown names give
    // null and create nothing.
    std::uint32_t stored = shader.uniformLocations.FindByName(name);
    if (!stored) return nullptr;
    std::int32_t location = static_cast<std::int32_t>(stored - 1);
    // An existing constant is returned as it is, whatever Constant type the caller asked for.
    QELShaderConstantValue* constant = shader.constantsByLocation.Find(location);
    if (!constant) {
        constant = new Constant();
        constant->SetLocation(location);
        shader.constantsByLocation.Insert(constant);
        if (renderer) renderer->AttachShaderConstant(&shader, location, constant);
    }
    return constant;
}

} // namespace

// ---- attributes -------------------------------------------------------------------------------

std::uint8_t ShaderAttributeKindOf(const char* name) {
    // Kinds are table index plus one, so "position" gives 1 and "color" gives 4. Null or any other
    // name gives kAttributeOther.
    static const char* const kNames[] = {"position",    "normal",  "uv",       "color", "boneindices",
                                         "boneweights", "tangent", "binormal", "uv1"};
    if (!name) return kAttributeOther;
    for (std::uint8_t i = 0; i < 9; ++i) {
        if (std::strcmp(name, kNames[i]) == 0) return static_cast<std::uint8_t>(i + 1);
    }
    return kAttributeOther;
}

// ---- constants by location --------------------------------------------------------------------

std::uint32_t ShaderConstantsByLocation::LowerBound(std::int32_t location) const {
    // Binary search over items sorted by location, giving the first index whose location is not
    // below the one asked for. With locations {2,5,9}, 5 gives 1, 6 gives 2 and 10 gives count_.
    std::uint32_t low = 0;
    std::uint32_t high = count_;
    while (low < high) {
        std::uint32_t mid = (low + high) / 2;
        if (items_[mid]->GetLocation() < location) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

QELShaderConstantValue* ShaderConstantsByLocation::Find(std::int32_t location) const {
    std::uint32_t at = LowerBound(location);
    return at < count_ && items_[at]->GetLocation() == location ? items_[at] : nullptr;
}

// Keeps items sorted by location and returns the insertion index. A duplicate location gives -1
// without storing the constant, so the caller still owns it.
int ShaderConstantsByLocation::Insert(QELShaderConstantValue* constant) {
    std::int32_t location = constant->GetLocation();
    std::uint32_t at = LowerBound(location);
    if (at < count_ && items_[at]->GetLocation() == location) return -1;
    if (count_ == capacity_) {
        // Capacity grows by half with a floor of 2: 0 becomes 2, then 3, 4, 6, 9.
        std::uint32_t capacity = std::max<std::uint32_t>(2, capacity_ + capacity_ / 2);
        auto** grown = new QELShaderConstantValue*[capacity];
        if (count_) std::memcpy(grown, items_, count_ * sizeof(*items_));
        delete[] items_;
        items_ = grown;
        capacity_ = capacity;
    }
    // Shifts the pointers from the insertion point one place up; with at equal to count_ nothing
    // moves.
    std::memmove(items_ + at + 1, items_ + at, (count_ - at) * sizeof(*items_));
    items_[at] = constant;
    ++count_;
    return static_cast<int>(at);
}

// Deletes every constant but keeps the pointer array and its capacity for reuse.
void ShaderConstantsByLocation::DestroyAll() {
    for (std::uint32_t i = 0; i < count_; ++i) delete items_[i];
    count_ = 0;
}

// ---- cShader ----------------------------------------------------------------------------------

cShader::cShader() : id(NextShaderId++) {
    // Every new shader starts at the head of the global list.
    LinkAtHead(this);
}

cShader::~cShader() {
    // Set first so that the variants deleted below see their template going and leave its list
    // alone, and so GetLightingVariant stops adding variants to it.
    flags |= kShaderDestroying;
    Unlink(this);
    ForgetCachedShader(this);
    // Listeners run after the shader has left the list and the caches but before its variants,
    // attributes and constants are freed.
    for (ShaderDestroyedListener listener : g_listeners) {
        if (listener) listener(this);
    }

    if (IsTemplate()) {
        // Variants see that their template is going and leave the list alone.
        for (cShader* variant : variants) delete variant;
        variants.FreeStorage();
    }
    if (templateShader && !(templateShader->flags & kShaderDestroying)) {
        PtrArray<cShader>& list = templateShader->variants;
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            if (list[i] == this) {
                // Removal swaps in the last entry, so the order of the template's remaining
                // variants changes.
                list.Set(i, list.Back());
                list.RemoveAt(list.GetCount() - 1);
                break;
            }
        }
    }

    FreeAttributes();
    constantsByLocation.DestroyAll();
    namedConstants.DestroyWithItems();
    // The renderer is told last, after all CPU-side data of the shader is gone.
    if (Renderer* renderer = ActiveRenderer()) renderer->DeleteShader(this);
}

void cShader::FreeAttributes() {
    delete[] attributes;
    attributes = nullptr;
    attributeCount = 0;
}

void cShader::AllocateAttributes(std::uint32_t n) {
    // Any previous attributes are freed first; n of 0 leaves no array and a count of 0.
    FreeAttributes();
    if (n == 0) return;
    attributes = new ShaderAttribute[n];
    attributeCount = static_cast<std::int32_t>(n);
}

// Besides counting, moves the shader to the head so the list stays ordered by recent use.
void cShader::AddRef() {
    ++refCount;
    if (g_listHead != this) {
        Unlink(this);
        LinkAtHead(this);
    }
}

// Reaching zero does not delete the shader; only going below zero is reported.
void cShader::Release() {
    --refCount;
    if (refCount < 0) ReportError("Shader released too many times");
}

// A null name is ignored, as is a non-template shader with no uniform of that name.
void cShader::SetConstantByName(const char* name, float x, float y, float z, float w) {
    if (!name) return;
    if (QELShaderConstantValue* constant = UserConstant<QELShaderConstantValue>(*this, name))
        constant->SetVector4(x, y, z, w);
}

// The type picks the setter, and any other type value writes nothing.
void cShader::SetConstantArrayByName(const char* name, std::uint32_t index, std::uint8_t type, float x,
                                     float y, float z, float w) {
    if (!name) return;
    QELShaderConstantValue* constant = UserConstant<QELShaderConstantArray>(*this, name);
    // A constant first created by SetConstantByName is not an array, so array writes to that name
    // are ignored from then on.
    if (!constant || !constant->IsArray()) return;
    auto* array = static_cast<QELShaderConstantArray*>(constant);
    switch (type) {
    case kConstantFloat:
        array->SetFloat(index, x);
        break;
    case kConstantVec2:
        array->SetVector2(index, x, y);
        break;
    case kConstantVec3:
        array->SetVector3(index, x, y, z);
        break;
    case kConstantVec4:
        array->SetVector4(index, x, y, z, w);
        break;
    default:
        break;
    }
}

cShader* cShader::GetLightingVariant(int sunActive, int vertexLights, int pixelLights, int shadows,
                                     int normalMap) {
    // Light counts are clamped to 0 to 8 vertex lights and 0 to 4 pixel lights. Shadows become 0
    // or 1, and stay 0 unless the sun is active and a shadow mapping mode is set.
    vertexLights = std::clamp(vertexLights, 0, 8);
    pixelLights = std::clamp(pixelLights, 0, 4);
    shadows = (sunActive && g_lighting.shadowMappingMode) ? std::min(shadows, 1) : 0;
    std::uint32_t lightingKey = GetLightingShaderKey(sunActive, vertexLights, pixelLights, shadows);
    // The search walks every shader and matches template and key. normalMap is not part of the
    // key, so the first match is returned whatever normalMap was asked for.
    for (cShader* shader = g_listHead; shader; shader = shader->next) {
        if (shader->templateShader == this && shader->key == lightingKey) return shader;
    }
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return nullptr;
    cShader* variant =
        renderer->GenerateInternal3DShader(this, sunActive, vertexLights, pixelLights, shadows, normalMap);
    if (!variant) return nullptr;
    variant->key = lightingKey;
    // A variant made while its template is being destroyed is not added to its list.
    if (!(flags & kShaderDestroying)) variants.PushBack(variant);
    // The new variant gets every named constant the template already has, by matching uniform
    // names.
    for (QELShaderConstantValue* constant = namedConstants.First(); constant;
         constant = namedConstants.Next()) {
        const char* name = constant->GetName();
        std::uint32_t location = name ? variant->uniformLocations.FindByName(name) : 0;
        if (location) renderer->AttachShaderConstant(variant, static_cast<int>(location - 1), constant);
    }
    return variant;
}

cShader* GetShaderListHead() {
    return g_listHead;
}

cShader* GetShaderListTail() {
    return g_listTail;
}

void AddShaderDestroyedListener(ShaderDestroyedListener listener) {
    // Registering the same listener twice has no effect, and when all eight slots are full the new
    // one is silently dropped.
    for (ShaderDestroyedListener& slot : g_listeners) {
        if (slot == listener) return;
    }
    for (ShaderDestroyedListener& slot : g_listeners) {
        if (!slot) {
            slot = listener;
            return;
        }
    }
}

void RemoveShaderDestroyedListener(ShaderDestroyedListener listener) {
    // Clears every slot holding this listener.
    for (ShaderDestroyedListener& slot : g_listeners) {
        if (slot == listener) slot = nullptr;
    }
}

// ---- global constants -------------------------------------------------------------------------

GlobalShaderConstants& ShaderGlobals() {
    // Built on first call; all global constant pointers returned by FindGlobalShaderConstant point
    // into this one object.
    static GlobalShaderConstants globals;
    return globals;
}

QELShaderConstantValue* FindGlobalShaderConstant(const char* name) {
    if (!name) return nullptr;
    for (const NamedGlobal& global : kGlobalNames) {
        if (std::strcmp(name, global.name) == 0) return &(ShaderGlobals().*global.member);
    }
    return nullptr;
}

void ResetGlobalShaderConstants(int topLeftOrigin, int deviceWidth, int deviceHeight) {
    GlobalShaderConstants& g = ShaderGlobals();
    g.time.SetFloat(0.0f);
    g.sinTime.SetFloat(0.0f);
    // invert is -1 for a top-left origin and 1 otherwise.
    g.invert.SetFloat(topLeftOrigin ? -1.0f : 1.0f);
    g.resolution.SetVector2(static_cast<float>(deviceWidth), static_cast<float>(deviceHeight));
    g.ortho.SetMatrix4(kIdentity4);
    g.shadowProj.SetMatrix4(kIdentity4);
    g.shadow2Proj.SetMatrix4(kIdentity4);
    g.shadow3Proj.SetMatrix4(kIdentity4);
    g.shadow4Proj.SetMatrix4(kIdentity4);
    g.shadowParams.SetVector4(1000.0f, 0.001f, 1.0f / 1024.0f, 1.0f / 1024.0f);
    g.shadowParams2.SetVector4(0.0f, 0.0f, 0.0f, 0.0f);
    g.fogRange.SetVector2(50.0f, 700.0f);
    g.fogColor1.SetVector3(0.63f, 0.72f, 0.82f);
    g.fogColor2.SetVector3(1.0f, 0.9f, 0.7f);
    g.lightDir.SetVector3(0.0f, 0.0f, 0.0f);
    g.lightColor.SetVector3(0.0f, 0.0f, 0.0f);
    g.lightAmbient.SetVector3(0.0f, 0.0f, 0.0f);
    g.bounds.SetVector4(1.0f, 1.0f, 0.0f, 0.0f);
}

// Exact names are tried first, then uvBounds0 to uvBounds7 and textureBounds0 to textureBounds15.
// For example "uvBounds3" gives kSlotUVBounds0 + 3; anything else gives kSlotNone.
std::uint32_t BuiltinUniformSlotOf(const char* name) {
    if (!name) return kSlotNone;
    for (const NamedSlot& entry : kSlotNames) {
        if (std::strcmp(name, entry.name) == 0) return entry.slot;
    }
    int n = NumberedName(name, "uvBounds", 7);
    if (n >= 0) return kSlotUVBounds0 + static_cast<std::uint32_t>(n);
    n = NumberedName(name, "textureBounds", 15);
    if (n >= 0) return kSlotTextureBounds0 + static_cast<std::uint32_t>(n);
    return kSlotNone;
}

void SetActiveCameraShaderConstants(const CameraShaderConstants& constants) {
    g_camera = constants;
}

const CameraShaderConstants& GetActiveCameraShaderConstants() {
    return g_camera;
}

ShaderLightingSettings& GetShaderLightingSettings() {
    return g_lighting;
}

// Low byte is vertexLights + 1, so 0 lights gives 1; the next byte is pixel lights. Bits 16 and 17
// are the two fog flags, bits 18 and 19 the shadow mode 1 to 3, and smoothing 0 to 4 is added from
// bit 20. For example 2 vertex lights, 1 pixel light and fog on, without shadows, gives 0x3 |
// 0x100 | 0x10000 = 0x10103.
std::uint32_t GetLightingShaderKey(int sunActive, int vertexLights, int pixelLights, int shadows) {
    std::uint32_t key = (static_cast<std::uint32_t>(vertexLights + 1) & 0xFF) |
                        ((static_cast<std::uint32_t>(pixelLights) & 0xFF) << 8);
    if (g_lighting.fogMode) key |= 0x10000;
    if (g_lighting.fogSunSameAsFogColor) key |= 0x20000;
    if (sunActive && shadows && g_lighting.shadowMappingMode) {
        switch (g_lighting.shadowMappingMode) {
        case 1:
            key |= 0x40000;
            break;
        case 2:
            key |= 0x80000;
            break;
        case 3:
            key |= 0xC0000;
            break;
        default:
            break;
        }
        // Smoothing only counts with shadows on; level 4 adds 0x400000, which cannot overlap the
        // lower fields.
        int level = std::clamp(g_lighting.shadowSmoothing, 0, 4);
        key += static_cast<std::uint32_t>(level) * 0x100000;
    }
    return key;
}

// ---- default and shadow shaders ---------------------------------------------------------------

const DefaultShaders& GetDefaultShaders() {
    return g_defaults;
}

void InitDefaultShaders() {
    Renderer* renderer = ActiveRenderer();
    // Globals are reset even without a renderer, using an origin and size of 0.
    ResetGlobalShaderConstants(renderer ? renderer->topLeftOrigin : 0, renderer ? renderer->surfaceWidth : 0,
                               renderer ? renderer->surfaceHeight : 0);
    if (!renderer) return;
    // Only the colour and textured colour shaders are built here, and existing ones are kept; the
    // others are built on first request.
    if (!g_defaults.color) g_defaults.color = renderer->CreateDefaultColorShader();
    if (!g_defaults.texColor) g_defaults.texColor = renderer->CreateDefaultTexColorShader();
}

namespace {

// Builds into the slot through the given factory member the first time; without a renderer it
// returns null and tries again on the next call.
cShader* MadeOnRequest(cShader*& slot, cShader* (Renderer::*create)()) {
    if (!slot) {
        if (Renderer* renderer = ActiveRenderer()) slot = (renderer->*create)();
    }
    return slot;
}

} // namespace

cShader* GetDefaultFontShader() {
    return MadeOnRequest(g_defaults.font, &Renderer::CreateDefaultFontShader);
}

cShader* GetDefaultQuadShader() {
    return MadeOnRequest(g_defaults.quad, &Renderer::CreateDefaultQuadShader);
}

cShader* GetDefault3DParticlesShader(bool textured) {
    return textured
               ? MadeOnRequest(g_defaults.particlesTex, &Renderer::CreateDefault3DParticlesTexShader)
               : MadeOnRequest(g_defaults.particlesColor, &Renderer::CreateDefault3DParticlesColorShader);
}

void DestroyDefaultShaders() {
    // Each delete clears its own cache slot.
    cShader* shaders[] = {
        g_defaults.color,        g_defaults.texColor,        g_defaults.font, g_defaults.quad,
        g_defaults.particlesTex, g_defaults.particlesColor,  g_shadowShader,  g_shadowAlphaMaskShader,
        g_shadowBoneShader,      g_shadowBoneAlphaMaskShader};
    for (cShader* shader : shaders) delete shader;
    g_shadowBoneCount = 0;
    g_shadowBoneAlphaMaskCount = 0;
}

cShader* GetShadowShader(int boneCount, bool alphaMask) {
    Renderer* renderer = ActiveRenderer();
    // Any bone count below 1 uses the bone-less shadow shaders, which are built once and kept.
    if (boneCount < 1) {
        cShader*& cached = alphaMask ? g_shadowAlphaMaskShader : g_shadowShader;
        if (!cached && renderer) {
            cached = alphaMask ? renderer->CreateShadowAlphaMaskShader() : renderer->CreateShadowShader();
        }
        return cached;
    }
    cShader*& cached = alphaMask ? g_shadowBoneAlphaMaskShader : g_shadowBoneShader;
    int& cachedCount = alphaMask ? g_shadowBoneAlphaMaskCount : g_shadowBoneCount;
    // A cached bone shader built for at least as many bones is reused. For example one built for
    // 32 serves a request for 20, while a request for 40 deletes it and builds one for 40.
    if (cached && cachedCount >= boneCount) return cached;
    delete cached; // clears the slot
    cached = nullptr;
    cachedCount = 0;
    // Without a renderer the bone cache is left empty and null is returned.
    if (!renderer) return nullptr;
    std::uint32_t count = static_cast<std::uint32_t>(boneCount);
    cached = alphaMask ? renderer->CreateShadowBoneAlphaMaskShader(count)
                       : renderer->CreateShadowBoneShader(count);
    // The count is only recorded when creation succeeded, so a failed build is retried next time.
    if (cached) cachedCount = boneCount;
    return cached;
}

// Position at 0, colour at 12 and, with a uvOffset, the texture coordinate there; any other
// attribute gets 0 and makes the answer 1.
static int SetupPositionColorLayout(VertexLayout* layout, cShader* shader, std::uint16_t stride,
                                    std::uint16_t uvOffset) {
    if (!layout || !shader) return 1;
    std::uint8_t count = static_cast<std::uint8_t>(shader->attributeCount);
    // The offset array is resized only when the attribute count differs or it is missing.
    if (layout->count != count || (count && !layout->offsets)) layout->SetCount(count);
    layout->stride = stride;
    int result = 0;
    for (std::uint8_t i = 0; i < count; ++i) {
        const std::uint8_t kind = shader->attributes[i].kind;
        if (kind == kAttributePosition) {
            layout->offsets[i] = 0;
        } else if (kind == kAttributeColor) {
            layout->offsets[i] = 12;
        } else if (kind == kAttributeUV && uvOffset != 0) {
            layout->offsets[i] = uvOffset;
        } else {
            layout->offsets[i] = 0;
            result = 1;
        }
    }
    return result;
}

int SetupSpriteVertexLayout(VertexLayout* layout, cShader* shader) {
    // Sprite vertices are 36 bytes with the texture coordinate at 28.
    return SetupPositionColorLayout(layout, shader, 36, 28);
}

// The name is used for both stages. The constructor puts the record at the head of the list and
// the caller owns it.
cShader* NewShaderRecord(const char* name, const char* vertex, const char* pixel) {
    auto* shader = new cShader();
    shader->vertexName.Assign(name);
    shader->pixelName.Assign(name);
    shader->vertexSource.Assign(vertex);
    shader->pixelSource.Assign(pixel);
    return shader;
}

int BuildColorVertexLayout(VertexLayout* layout, cShader* shader) {
    // Coloured vertices are 28 bytes with no texture coordinate, so a shader with a uv attribute
    // makes this return 1.
    return SetupPositionColorLayout(layout, shader, 28, 0);
}

} // namespace QEL
