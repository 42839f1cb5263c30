#pragma once
// Engine shader objects. Every live cShader sits on ShaderList (most recently used first), whether
// a script loaded it, the renderer built it in or the 3D generator made it. Reflection by the
// active back end fills the attributes and the uniform-locations table; user constants set by
// name live in the shader and are attached to its uniforms as their default values.
//
// Also here: the built-in uniform slots and the global per-frame constants behind the built-in
// uniform names, the default shaders made at start-up, the shadow shader cache, the lighting key
// of template variants and the vertex layout of 2D sprites.

#include "foundation/id_table.h"
#include "foundation/ptr_array.h"
#include "foundation/utf8_string.h"
#include "renderer/renderer.h"
#include "renderer/shader_constant.h"

#include <cstdint>

namespace QEL {

// Kinds of vertex attributes, by name.
enum ShaderAttributeKind : std::uint8_t {
    kAttributeOther = 0,
    kAttributePosition = 1,
    kAttributeNormal = 2,
    kAttributeUV = 3,
    kAttributeColor = 4,
    kAttributeBoneIndices = 5,
    kAttributeBoneWeights = 6,
    kAttributeTangent = 7,
    kAttributeBinormal = 8,
    kAttributeUV1 = 9,
};

// The kind of an attribute name ("position" 1 ... "uv1" 9), 0 for any other name.
std::uint8_t ShaderAttributeKindOf(const char* name);

struct ShaderAttribute {
    ShaderAttribute() = default;
    ShaderAttribute(const ShaderAttribute&) = delete;
    ShaderAttribute& operator=(const ShaderAttribute&) = delete;
    ~ShaderAttribute() { delete[] name; }

    // Owned copy of the name for kind 0; null for the known names.
    char* name = nullptr;
    std::uint8_t kind = kAttributeOther;
    std::uint8_t location = 0xFF;
    std::uint8_t components = 4;
};

// Per-draw built-in uniforms; per-item constants with key kind 0 carry these numbers.
enum BuiltinUniformSlot : std::uint32_t {
    kSlotNone = 0,
    kSlotBoneQuats1 = 1,
    kSlotBoneQuats2 = 2,
    kSlotMeshDiffuse = 3,
    kSlotMeshEmissive = 4,
    kSlotFogColor1 = 5,
    kSlotFogColor2 = 6,
    kSlotNormalScale = 7,
    kSlotCameraPos = 8,
    kSlotSpritePos = 9,
    kSlotSpriteSize = 10,
    kSlotWorld = 11,
    kSlotWorldNormal = 12,
    kSlotView = 13,
    kSlotProj = 14,
    kSlotViewProj = 15,
    kSlotWorldViewProj = 16,
    kSlotShadowWorldProj = 17,
    kSlotVSLightPos = 18,
    kSlotVSLightColor = 19,
    kSlotPSLightPos = 20,
    kSlotPSLightColor = 21,
    kSlotUVBounds0 = 22,      // to 29
    kSlotTextureBounds0 = 30, // to 45
    kBuiltinSlotCount = 46,
};

// Shader flags.
enum ShaderFlagBits : std::uint32_t {
    kShaderRebindAll = 0x20,       // every constant and sampler is set again at the next binding
    kShaderReadsSpriteRect = 0x80, // declares "qel_spritepos" or "qel_spritesize"
    kShaderFromScript = 0x200,
    kShaderApplyFog = 0x400,
    kShaderPSLighting = 0x800,
    kShaderVSLighting = 0x1000,
    kShaderBuiltIn = 0x2000,
    kShaderDestroying = 0x10000,
    kShaderValid = 0x20000,
    kShaderTemplateMask = kShaderApplyFog | kShaderPSLighting | kShaderVSLighting,
};

// The lighting-template hooks a source may declare.
inline constexpr const char* kVSLightingHook = "vec3 GetVSLighting( vec3 normal, vec3 pos );";
inline constexpr const char* kPSLightingHook = "vec3 GetPSLighting( vec3 normal, vec3 pos );";
inline constexpr const char* kApplyFogHook = "vec3 ApplyFog( vec3 color, vec3 pointPos );";

// User constants keyed by location, in ascending order of location.
class ShaderConstantsByLocation {
public:
    ShaderConstantsByLocation() = default;
    ShaderConstantsByLocation(const ShaderConstantsByLocation&) = delete;
    ShaderConstantsByLocation& operator=(const ShaderConstantsByLocation&) = delete;
    ~ShaderConstantsByLocation() { delete[] items_; }

    // The constant keyed by the location, or null (halving search).
    QELShaderConstantValue* Find(std::int32_t location) const;
    // Inserts at the sorted place and returns the index; -1 when the location is taken.
    int Insert(QELShaderConstantValue* constant);
    // Deletes every constant and empties the array.
    void DestroyAll();

    std::uint32_t GetCount() const { return count_; }
    QELShaderConstantValue* operator[](std::uint32_t i) const { return items_[i]; }

private:
    // Index of the first item whose location is at or above the location.
    std::uint32_t LowerBound(std::int32_t location) const;

    QELShaderConstantValue** items_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = 0;
};

class cShader {
public:
    // Takes the next id and links the shader at the head of ShaderList.
    cShader();
    cShader(const cShader&) = delete;
    cShader& operator=(const cShader&) = delete;
    // Unlinks, destroys its variants (a template) or leaves its template's list (a variant),
    // frees its constants, tells the users registered with AddShaderDestroyedListener and has
    // the active renderer free its back-end data.
    ~cShader();

    // Users: the count only guards against extra releases; nothing is destroyed at 0.
    void AddRef();
    void Release();

    // A vec4 user constant; names the shader does not declare are ignored.
    void SetConstantByName(const char* name, float x, float y, float z, float w);
    // Element index of a user constant array of element type 1 to 4.
    void SetConstantArrayByName(const char* name, std::uint32_t index, std::uint8_t type, float x, float y,
                                float z, float w);

    // The variant of a template for the lighting setup, made on first use; null when the
    // generator fails.
    cShader* GetLightingVariant(int sunActive, int vertexLights, int pixelLights, int shadows, int normalMap);

    bool IsTemplate() const { return (flags & kShaderTemplateMask) != 0; }
    bool IsValid() const { return (flags & kShaderValid) != 0; }
    // Frees the attribute list.
    void FreeAttributes();
    // Replaces the attribute list with n fresh attributes.
    void AllocateAttributes(std::uint32_t n);

    Utf8String vertexName;
    Utf8String pixelName;
    // Owned by the active back end (made by its shader loading, freed by Renderer::DeleteShader).
    void* backEndData = nullptr;
    std::uint64_t id = 0;
    cShader* templateShader = nullptr;
    std::uint32_t key = 0;
    std::uint32_t flags = 0;
    PtrArray<cShader> variants;
    Utf8String vertexSource;
    Utf8String pixelSource;
    // Template shaders: user constants set by name, owned.
    ShaderConstantTable namedConstants{16};
    // Uniform name -> location + 1 for every user uniform reflection found.
    IdValueTable uniformLocations{16};
    ShaderConstantsByLocation constantsByLocation;
    ShaderAttribute* attributes = nullptr;
    std::int32_t attributeCount = 0;
    Utf8String vertexLog;
    Utf8String pixelLog;
    Utf8String linkLog;
    std::int32_t refCount = 0;
    cShader* prev = nullptr;
    cShader* next = nullptr;

    static std::uint64_t NextShaderId;
};

// ShaderList: every live shader, most recently used first.
cShader* GetShaderListHead();
cShader* GetShaderListTail();

// Called with each shader as its destruction begins, so that items drawing with it can fall
// back to their default shader. At most a few listeners (one per family).
using ShaderDestroyedListener = void (*)(cShader* shader);
void AddShaderDestroyedListener(ShaderDestroyedListener listener);
void RemoveShaderDestroyedListener(ShaderDestroyedListener listener);

// The global constants behind the built-in uniform names; one object per name, shared by every
// shader that declares it.
struct GlobalShaderConstants {
    QELShaderConstantValue time;          // "qel_time"
    QELShaderConstantValue sinTime;       // "qel_sintime"
    QELShaderConstantValue invert;        // "qel_invert"
    QELShaderConstantValue resolution;    // "qel_resolution"
    QELShaderConstantValue ortho;         // "qel_Ortho"
    QELShaderConstantValue shadowProj;    // "qel_ShadowProj"
    QELShaderConstantValue shadow2Proj;   // "qel_Shadow2Proj"
    QELShaderConstantValue shadow3Proj;   // "qel_Shadow3Proj"
    QELShaderConstantValue shadow4Proj;   // "qel_Shadow4Proj"
    QELShaderConstantValue shadowParams;  // "qel_ShadowParams"
    QELShaderConstantValue shadowParams2; // "qel_ShadowParams2"
    QELShaderConstantValue fogRange;      // "fogRange"
    QELShaderConstantValue fogColor1;     // "fogColor1"
    QELShaderConstantValue fogColor2;     // "fogColor2"
    QELShaderConstantValue lightDir;      // "qel_DLightDir"
    QELShaderConstantValue lightColor;    // "qel_DLightColor"
    QELShaderConstantValue lightAmbient;  // "qel_LightAmbient"
    // (1, 1, 0, 0): the default of every "uvBoundsN" and "textureBoundsN".
    QELShaderConstantValue bounds;
};
GlobalShaderConstants& ShaderGlobals();
// The global constant of a built-in uniform name, or null.
QELShaderConstantValue* FindGlobalShaderConstant(const char* name);
// Gives every global constant its start value ("qel_invert" -1 with a top-left origin).
void ResetGlobalShaderConstants(int topLeftOrigin, int deviceWidth, int deviceHeight);

// The built-in slot of a uniform name ("qel_bonequats1" 1 ... "textureBounds15" 45), 0 for none.
std::uint32_t BuiltinUniformSlotOf(const char* name);

// The matrices and position of the active camera that the back ends read for slots 8 and 13-16;
// the 3D scene sets them (null members when there is no camera).
struct CameraShaderConstants {
    QELShaderConstantValue* view = nullptr;
    QELShaderConstantValue* proj = nullptr;
    QELShaderConstantValue* viewProj = nullptr;
    QELShaderConstantValue* position = nullptr;
};
void SetActiveCameraShaderConstants(const CameraShaderConstants& constants);
const CameraShaderConstants& GetActiveCameraShaderConstants();

// The 3D scene's settings that lighting keys depend on; the 3D scene keeps them current.
struct ShaderLightingSettings {
    int fogMode = 0;              // fog on
    int fogSunSameAsFogColor = 1; // the fog sun colour was never set or equals the fog colour
    int shadowMappingMode = 0;    // 0 off, 1-2 one map, 3 cascades
    int shadowSmoothing = 1;      // 0 to 4
};
ShaderLightingSettings& GetShaderLightingSettings();

std::uint32_t GetLightingShaderKey(int sunActive, int vertexLights, int pixelLights, int shadows);

// The default shaders. Colour and textured colour are made by InitDefaultShaders (every program
// draws with them); font, quad and the two 3D particle shaders stay null until first asked for
// through their getters below, so a program that uses none of them never compiles them.
struct DefaultShaders {
    cShader* color = nullptr;
    cShader* texColor = nullptr;
    cShader* font = nullptr;
    cShader* quad = nullptr;
    cShader* particlesTex = nullptr;
    cShader* particlesColor = nullptr;
};
const DefaultShaders& GetDefaultShaders();
// Made by the active renderer on the first request; null without a renderer.
cShader* GetDefaultFontShader();
cShader* GetDefaultQuadShader();
cShader* GetDefault3DParticlesShader(bool textured);

// Once after the renderer exists: the global constants' start values and the missing colour and
// textured colour shaders, made by the active renderer.
void InitDefaultShaders();
// Shutdown: destroys the default and shadow shaders (before the renderer goes).
void DestroyDefaultShaders();

// The cached shadow shader for a 3D object (made on first use; a bone shader is replaced when a
// larger bone count is asked for).
cShader* GetShadowShader(int boneCount, bool alphaMask);

// The 36-byte 2D vertex: position at 0, colour at 12, uv at 28. 1 for a null argument or when
// an attribute is none of those three (it gets offset 0), else 0.
int SetupSpriteVertexLayout(VertexLayout* layout, cShader* shader);
// Offsets of a position (0) and colour (12) vertex of 28 bytes for the shader's attributes: 0
// with only those two kinds, 1 when another kind got offset 0 or either argument is null.
int BuildColorVertexLayout(VertexLayout* layout, cShader* shader);

// A new shader record holding the texts under one name for both stages; nothing is compiled.
cShader* NewShaderRecord(const char* name, const char* vertex, const char* pixel);

} // namespace QEL
