// Model import and export through Assimp's C interface. The library reads and writes every file
// through our callbacks over cFile, so script paths keep their folder rules ("raw:", the write
// folder before the read folder), and a model can reach no file outside its own folder.
#include "scene3d/object_import.h"
#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/folders.h"
#include "platform/system_library.h"
#include "scene3d/animation3d.h"
#include "scene3d/mesh.h"
#include "scene3d/object3d.h"
#include "scene3d/object_file.h"
#include "scene3d/skeleton3d.h"

#include <assimp/cexport.h>
#include <assimp/cfileio.h>
#include <assimp/cimport.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

namespace QEL {

namespace {

// Each of these flags is only ever set here, never cleared, so its warning is reported at most
// once per process, whichever model triggers it first.
bool gBoneScaleWarned = false;
bool gOffsetScaleWarned = false;
bool gWeightsWarned = false;

// Cap on the diffuse texture names collected from one model's materials; the material loop stops
// as soon as textureNames holds this many.
constexpr std::uint32_t kMaxTextureNames = 30;

// ---- the library ----

// Opened by the first import or export instead of linked: with its Draco decoder the library is some
// 3 MB and 3,000 symbol bindings that every start would pay. The C functions are declared by the
// headers; the few members of the C++ classes the export builds its scene from are reached through
// their Itanium ABI symbols, the object passed first.
#define QEL_ASSIMP_FUNCTIONS(X)                                                                              \
    X(aiCreatePropertyStore)                                                                                 \
    X(aiDecomposeMatrix)                                                                                     \
    X(aiExportSceneEx)                                                                                       \
    X(aiGetErrorString)                                                                                      \
    X(aiGetMaterialTexture)                                                                                  \
    X(aiGetMaterialTextureCount)                                                                             \
    X(aiImportFileExWithProperties)                                                                          \
    X(aiReleaseImport)                                                                                       \
    X(aiReleasePropertyStore)                                                                                \
    X(aiSetImportPropertyInteger)

// Each pointer named after a C function gets the exact type of that function's declaration in the
// headers, so a call through assimp.name reads like the direct call. The five extra pointers take
// the object first, standing in for the implicit this of the C++ members.
struct AssimpFunctions {
#define QEL_ASSIMP_POINTER(function) decltype(&::function) function = nullptr;
    QEL_ASSIMP_FUNCTIONS(QEL_ASSIMP_POINTER)
#undef QEL_ASSIMP_POINTER
    void (*constructScene)(aiScene*) = nullptr;
    // Runs only the aiScene destructor on the object; SceneDeleter frees the raw storage
    // afterwards.
    void (*destroyScene)(aiScene*) = nullptr;
    void (*constructNode)(aiNode*) = nullptr;
    void (*constructMaterial)(aiMaterial*) = nullptr;
    aiReturn (*addMaterialProperty)(aiMaterial*, const aiString*, const char*, unsigned, unsigned) = nullptr;
};

// Called only after LoadAssimp returned true.
AssimpFunctions assimp;

// found stays true only while every lookup succeeds, and && stops further lookups after the first
// failure.
bool OpenAssimp() {
    void* library = OpenSystemLibrary("libassimp.so.5");
    bool found = true;
#define QEL_ASSIMP_RESOLVE(function)                                                                         \
    found = found && ResolveSystemFunction(library, #function, assimp.function);
    QEL_ASSIMP_FUNCTIONS(QEL_ASSIMP_RESOLVE)
#undef QEL_ASSIMP_RESOLVE
    found = found && ResolveSystemFunction(library, "_ZN7aiSceneC1Ev", assimp.constructScene) &&
            ResolveSystemFunction(library, "_ZN7aiSceneD1Ev", assimp.destroyScene) &&
            ResolveSystemFunction(library, "_ZN6aiNodeC1Ev", assimp.constructNode) &&
            ResolveSystemFunction(library, "_ZN10aiMaterialC1Ev", assimp.constructMaterial) &&
            ResolveSystemFunction(library, "_ZN10aiMaterial11AddPropertyEPK8aiStringPKcjj",
                                  assimp.addMaterialProperty);
    // A missing symbol resets every pointer to null, so the table is either complete or empty.
    if (!found) assimp = AssimpFunctions{};
    return found;
}

// A function-local static: OpenAssimp runs once, on the first import or export, and its result,
// success or failure, is returned to every later call without retrying.
bool LoadAssimp() {
    static const bool loaded = OpenAssimp();
    return loaded;
}

// An object of one of the library's classes, built by its own constructor; the library deletes it.
template <typename T>
T* NewLibraryObject(void (*construct)(T*)) {
    // Raw storage of sizeof(T), then the library's own constructor runs on it; SceneDeleter undoes
    // this pairing with the destructor and operator delete.
    T* object = static_cast<T*>(::operator new(sizeof(T)));
    construct(object);
    return object;
}

// Deleter for the scene Save builds; the arrays and objects Save hangs on the scene are allocated
// with new so that the library's destructor can release them.
struct SceneDeleter {
    void operator()(aiScene* scene) const {
        assimp.destroyScene(scene);
        ::operator delete(scene);
    }
};

// ---- file callbacks ----

struct ModelFolder {
    // Compared exactly in FolderPath, so the model itself is reachable even when its path is
    // absolute or starts with "raw:".
    std::string mainFile; // the script path the library was given
    // For "models/tree.fbx" this is "models/"; for "tree.fbx" it is empty and only plain relative
    // names are allowed.
    std::string folder;   // its folder part, ending in a separator (or empty)
    // ModelFileOpen refuses any open whose mode does not match this, so an import cannot write and
    // an export cannot read.
    bool writing = false;
};

// The aiFile handed to the library shares one allocation with its cFile; UserData points back at
// this ModelFile, so the callbacks find the file and ModelFileClose frees both at once.
struct ModelFile {
    aiFile record{};
    cFile file;
};

// A null record yields null, and each callback then returns its failure value.
cFile* FileOf(aiFile* record) {
    return record ? &reinterpret_cast<ModelFile*>(record->UserData)->file : nullptr;
}

// The script path of a file the library asks for: the model itself, or a plain relative name
// inside the model's folder (no "..", no absolute or "raw:" name of its own).
bool FolderPath(const ModelFolder& folder, const char* asked, std::string& out) {
    // A null name becomes empty, which the checks below reject unless the main path is empty too.
    std::string name(asked ? asked : "");
    if (name == folder.mainFile) {
        out = name;
        return true;
    }
    // A name that already carries the model's folder is made relative again, so with
    // "models/tree.fbx" both "models/bark.png" and "bark.png" end as "models/bark.png".
    if (!folder.folder.empty() && name.compare(0, folder.folder.size(), folder.folder) == 0)
        name.erase(0, folder.folder.size());
    // Backslashes are turned into slashes before the checks, so "..\bark.png" is caught like
    // "../bark.png".
    std::replace(name.begin(), name.end(), '\\', '/');
    while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
    // Rejects empty names, absolute paths and any colon, which covers "raw:" and drive letters.
    if (name.empty() || name[0] == '/' || name.find(':') != std::string::npos) return false;
    // Visits every slash-separated segment, the last included; only a segment exactly ".." rejects
    // the name. "a/../b" fails on its second segment, while "a..b/c" passes. At at == size the
    // segment is empty and the loop ends with at == size + 1.
    for (std::size_t at = 0; at <= name.size();) {
        const std::size_t end = std::min(name.find('/', at), name.size());
        if (name.compare(at, end - at, "..") == 0) return false;
        at = end + 1;
    }
    // The result always lies inside the model's folder.
    out = folder.folder + name;
    return true;
}

size_t ModelFileRead(aiFile* record, char* buffer, size_t size, size_t count) {
    cFile* file = FileOf(record);
    if (!file || size == 0) return 0;
    // The product is formed in 64 bits so that size * count cannot wrap before the check.
    const std::uint64_t bytes = std::uint64_t(size) * count;
    // Larger requests than ReadData's 32-bit count can report read nothing.
    if (bytes > 0x7FFFFFFFu) return 0;
    // A non-positive result counts as nothing read. Example: 10 elements of 4 bytes ask for 40
    // bytes; if 38 arrive, 38 / 4 = 9 whole elements are reported.
    const int read = file->ReadData(buffer, std::uint32_t(bytes));
    // The library counts whole elements.
    return read > 0 ? size_t(read) / size : 0;
}

size_t ModelFileWrite(aiFile* record, const char* buffer, size_t size, size_t count) {
    cFile* file = FileOf(record);
    if (!file || size == 0) return 0;
    // The same 64-bit size guard as the read callback; on success the full count of elements is
    // returned.
    const std::uint64_t bytes = std::uint64_t(size) * count;
    if (bytes > 0x7FFFFFFFu) return 0;
    file->WriteData(buffer, std::uint32_t(bytes));
    return count;
}

size_t ModelFileTell(aiFile* record) {
    cFile* file = FileOf(record);
    // size_t cannot hold a negative position, so one from GetPos is reported as 0.
    return file ? size_t(std::max(file->GetPos(), 0)) : 0;
}

size_t ModelFileSize(aiFile* record) {
    cFile* file = FileOf(record);
    return file ? file->GetSize() : 0;
}

aiReturn ModelFileSeek(aiFile* record, size_t offset, aiOrigin origin) {
    cFile* file = FileOf(record);
    if (!file) return aiReturn_FAILURE;
    // The offset is signed in spirit: a seek from the end passes a negative value.
    const auto delta = static_cast<std::int64_t>(offset);
    // Example: a seek from the end by (size_t)-8 on a 100-byte file gives delta -8 and target 92.
    std::int64_t target;
    switch (origin) {
    case aiOrigin_SET:
        target = delta;
        break;
    case aiOrigin_CUR:
        target = file->GetPos() + delta;
        break;
    case aiOrigin_END:
        target = std::int64_t(file->GetSize()) + delta;
        break;
    default:
        return aiReturn_SUCCESS;
    }
    // A target may equal the size, the end of the file, but not go past it; out-of-range targets
    // fail without moving.
    if (target < 0 || target > std::int64_t(file->GetSize())) return aiReturn_FAILURE;
    file->Seek(int(target));
    return aiReturn_SUCCESS;
}

void ModelFileFlush(aiFile* record) {
    if (cFile* file = FileOf(record)) file->Flush();
}

aiFile* ModelFileOpen(aiFileIO* io, const char* path, const char* mode) {
    // io->UserData is the ModelFolder inside the ModelFileSystem, which must live until the
    // library call returns.
    const auto& folder = *reinterpret_cast<const ModelFolder*>(io->UserData);
    // Any mode containing 'w' or 'a' counts as writing; a null mode counts as reading.
    const bool write = mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a'));
    std::string name;
    // A wrong direction or a path outside the model's folder gives null, which the library takes
    // as a failed open.
    if (write != folder.writing || !FolderPath(folder, path, name)) return nullptr;
    // The library probes for files that may not exist: no report for those.
    if (!write && !GetFileExists(name.c_str())) return nullptr;
    // Freed by ModelFileClose once the library is done, or here at once if the open fails.
    auto* opened = new ModelFile;
    // 'a' in the mode opens for appending rather than replacing.
    const bool ok = write ? opened->file.OpenToWrite(name.c_str(), std::strchr(mode, 'a') != nullptr)
                          : opened->file.OpenToRead(name.c_str());
    if (!ok) {
        delete opened;
        return nullptr;
    }
    // The callbacks are only installed once the open has succeeded.
    opened->record.ReadProc = ModelFileRead;
    opened->record.WriteProc = ModelFileWrite;
    opened->record.TellProc = ModelFileTell;
    opened->record.FileSizeProc = ModelFileSize;
    opened->record.SeekProc = ModelFileSeek;
    opened->record.FlushProc = ModelFileFlush;
    opened->record.UserData = reinterpret_cast<aiUserData>(opened);
    return &opened->record;
}

void ModelFileClose(aiFileIO*, aiFile* record) {
    if (!record) return;
    // Deletes the whole ModelFile found through UserData, record and cFile together.
    delete reinterpret_cast<ModelFile*>(record->UserData);
}

// Holds the folder rules and the aiFileIO for one import or export; io.UserData points into this
// object, so it must stay where it is, uncopied, while the library uses io.
struct ModelFileSystem {
    explicit ModelFileSystem(const char* fileName, bool writing) {
        folder.mainFile = fileName;
        folder.writing = writing;
        // The folder part ends after the last slash or backslash of the given path.
        const std::size_t slash = folder.mainFile.find_last_of("/\\");
        if (slash != std::string::npos) folder.folder = folder.mainFile.substr(0, slash + 1);
        io.OpenProc = ModelFileOpen;
        io.CloseProc = ModelFileClose;
        io.UserData = reinterpret_cast<aiUserData>(&folder);
    }
    ModelFolder folder;
    aiFileIO io{};
};

// ---- transforms ----

struct Decomposed {
    Vec3 scale, position;
    Quat rotation;
    // An axis counts as scaled when it differs from 1 by more than 0.01: 1.005 counts as unscaled,
    // 1.02 as scaled.
    bool Scaled() const {
        return std::fabs(scale.x - 1.0f) > 0.01f || std::fabs(scale.y - 1.0f) > 0.01f ||
               std::fabs(scale.z - 1.0f) > 0.01f;
    }
};

// Splits a node or offset matrix through the library into scale, rotation and translation; the
// quaternion is passed to Quat with w first.
Decomposed Decompose(const aiMatrix4x4& m) {
    aiVector3D s, p;
    aiQuaternion r;
    assimp.aiDecomposeMatrix(&m, &s, &r, &p);
    return {Vec3(s.x, s.y, s.z), Vec3(p.x, p.y, p.z), Quat(r.w, r.x, r.y, r.z)};
}

// Unit vector of (x, y, z); at a length of 1e-5 or below there is no division and (x, 1, z) is
// returned.
Vec3 Normalised(float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length <= 1e-5f) return Vec3(x, 1.0f, z);
    return Vec3(x / length, y / length, z / length);
}

std::string Lower(std::string text) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

unsigned ModelImportSteps(bool withChildren) {
    const unsigned steps = aiProcess_JoinIdenticalVertices | aiProcess_MakeLeftHanded |
                           aiProcess_Triangulate | aiProcess_GenSmoothNormals | aiProcess_SplitLargeMeshes |
                           aiProcess_LimitBoneWeights | aiProcess_ValidateDataStructure |
                           aiProcess_ImproveCacheLocality | aiProcess_RemoveRedundantMaterials |
                           aiProcess_SortByPType | aiProcess_FindDegenerates | aiProcess_FindInvalidData |
                           aiProcess_GenUVCoords | aiProcess_TransformUVCoords | aiProcess_OptimizeMeshes |
                           aiProcess_FlipUVs | aiProcess_SplitByBoneCount;
    // With children the node tree is kept (only simplified); without, every mesh is moved into the
    // root's space so the scene is flat.
    return steps | (withChildren ? aiProcess_OptimizeGraph : aiProcess_PreTransformVertices);
}

// ---- meshes ----

void cMesh::CreateFromImportedMesh(const aiMesh& source, float size, int mode, const Vec3* bakeScale) {
    // Starts from an empty mesh so that a reused cMesh keeps nothing of earlier data.
    BeginModelMesh(*this);
    // No positions means zero vertices, so every per-vertex loop below is skipped.
    vertexCount = source.mVertices ? source.mNumVertices : 0;
    name = source.mName.C_Str();
    const std::uint32_t n = vertexCount;
    const Skeleton3D* skeleton = owner ? owner->skeleton.get() : nullptr;
    // Skinning data is only built when the owning object already has a skeleton to look bone names
    // up in.
    const bool bones = source.mNumBones > 0 && source.mBones && skeleton;
    // Positions are multiplied by the bake scale and normals divided by it and renormalised.
    // Example: bake (2, 1, 1) turns normal (1, 1, 0) into (0.5, 1, 0), then about (0.447, 0.894,
    // 0).
    const Vec3 bake = bakeScale ? *bakeScale : Vec3(1, 1, 1);
    auto undoScale = [&](const aiVector3D& v) {
        return Normalised(v.x / bake.x, v.y / bake.y, v.z / bake.z);
    };

    float* position = AddAttribute("position", 0, 3).Floats();
    float* normal = source.mNormals ? AddAttribute("normal", 0, 3).Floats() : nullptr;
    float* uv = source.mTextureCoords[0] ? AddAttribute("uv", 0, 2).Floats() : nullptr;
    float* tangent = source.mTangents ? AddAttribute("tangent", 0, 3).Floats() : nullptr;
    float* binormal = source.mBitangents ? AddAttribute("binormal", 0, 3).Floats() : nullptr;
    float* uv1 = source.mTextureCoords[1] ? AddAttribute("uv1", 0, 2).Floats() : nullptr;
    std::uint8_t* color = source.mColors[0] ? AddAttribute("color", 1, 4, true).data.data() : nullptr;
    // Four weight and four bone-index slots per vertex.
    float* weights = bones ? AddAttribute("boneweights", 0, 4).Floats() : nullptr;
    std::uint8_t* boneIndices = bones ? AddAttribute("boneindices", 1, 4).data.data() : nullptr;

    // Tracks the y range of the baked positions, seeded by the first vertex; mode 0 below fits
    // this range to the requested height.
    float lowY = 0.0f, highY = 0.0f;
    for (std::uint32_t v = 0; v < n; ++v) {
        const aiVector3D& p = source.mVertices[v];
        position[v * 3] = p.x * bake.x;
        position[v * 3 + 1] = p.y * bake.y;
        position[v * 3 + 2] = p.z * bake.z;
        const float y = position[v * 3 + 1];
        lowY = v == 0 ? y : std::min(lowY, y);
        highY = v == 0 ? y : std::max(highY, y);
        auto put = [v](float* out, const Vec3& value) {
            out[v * 3] = value.x;
            out[v * 3 + 1] = value.y;
            out[v * 3 + 2] = value.z;
        };
        if (normal) put(normal, undoScale(source.mNormals[v]));
        if (tangent) {
            const aiVector3D& t = source.mTangents[v];
            // Tangents and binormals go through undoScale only when a bake scale is given;
            // otherwise they are copied as they are.
            put(tangent, bakeScale ? undoScale(t) : Vec3(t.x, t.y, t.z));
        }
        if (binormal) {
            const aiVector3D& b = source.mBitangents[v];
            put(binormal, bakeScale ? undoScale(b) : Vec3(b.x, b.y, b.z));
        }
        if (uv) {
            uv[v * 2] = source.mTextureCoords[0][v].x;
            uv[v * 2 + 1] = source.mTextureCoords[0][v].y;
        }
        if (uv1) {
            uv1[v * 2] = source.mTextureCoords[1][v].x;
            uv1[v * 2 + 1] = source.mTextureCoords[1][v].y;
        }
        if (color) {
            const aiColor4D& c = source.mColors[0][v];
            const float channels[4] = {c.r, c.g, c.b, c.a};
            // Clamped first (NaN to 0): a float outside the byte range has no defined conversion.
            for (int k = 0; k < 4; ++k) {
                // Example: 0.5 gives 127.5 and stores 127; 1.2 gives 306 and stores 255; -0.1 and
                // NaN fail the test and store 0.
                const float value = channels[k] * 255.0f;
                color[v * 4 + k] = value > 0.0f ? std::uint8_t(std::min(value, 255.0f)) : 0;
            }
        }
    }

    if (bones) {
        flags |= kMeshSkinned;
        // used[v] counts the weights already stored for vertex v, at most 4.
        std::vector<std::uint8_t> used(n, 0);
        for (std::uint32_t b = 0; b < source.mNumBones; ++b) {
            const aiBone* bone = source.mBones[b];
            if (!bone || !bone->mWeights) continue;
            // Weights on a bone the skeleton lacks (or dropped past its limit) are left out
            // rather than pointing the shader at a bone array entry that does not exist.
            const std::int32_t index = skeleton->GetBoneIndex(bone->mName.C_Str());
            if (index < 0) continue;
            for (std::uint32_t w = 0; w < bone->mNumWeights; ++w) {
                const std::uint32_t v = bone->mWeights[w].mVertexId;
                // Weights naming a vertex outside the mesh are skipped.
                if (v >= n) continue;
                // A fifth or later weight is dropped in the order the bones are listed, whatever
                // its size.
                if (used[v] >= 4) {
                    if (!gWeightsWarned) {
                        gWeightsWarned = true;
                        ReportWarningF(
                            "Object %u has more than 4 bone weights per vertex, QEL only supports 4 "
                            "weights, the rest will be ignored",
                            owner->objectId);
                    }
                    continue;
                }
                weights[v * 4 + used[v]] = bone->mWeights[w].mWeight;
                boneIndices[v * 4 + used[v]] = std::uint8_t(index);
                ++used[v];
            }
        }
    }

    // Mode 1 uses size as a factor (0 meaning unscaled); mode 0 takes it as a target height.
    // Example: height 2 and y from -0.5 to 3.5 give 2 / 4 = 0.5. A flat mesh in mode 0 stays at 1.
    float scale = 1.0f;
    if (mode == 1 && size != 0.0f) scale = size;
    if (mode == 0 && size > 0.0f && highY > lowY) scale = size / (highY - lowY);
    if (scale != 1.0f) {
        // importScale is only changed when the factor is not 1, so it stays at the 1
        // BeginModelMesh set.
        importScale = scale;
        for (std::uint32_t i = 0; i < n * 3; ++i) position[i] *= scale;
    }

    indices.clear();
    if (source.mFaces) {
        indices.reserve(std::size_t(source.mNumFaces) * 3);
        for (std::uint32_t f = 0; f < source.mNumFaces; ++f) {
            const aiFace& face = source.mFaces[f];
            // Triangles only, every corner a vertex of the mesh.
            if (face.mNumIndices != 3 || !face.mIndices) continue;
            // Faces with any corner past the vertex count are dropped whole.
            if (face.mIndices[0] >= n || face.mIndices[1] >= n || face.mIndices[2] >= n) continue;
            indices.insert(indices.end(), face.mIndices, face.mIndices + 3);
        }
    }
    indexCount = std::uint32_t(indices.size());
    // Runs after the indices are in place, so that step sees the final triangles.
    ProcessVertexData();
}

// ---- loading ----

void cObject3D::LoadModel(const char* fileName, int withChildren, float height, ChildObjectSink addChild) {
    // The extension is taken from the last dot and lowercased, so "Tree.OBJ" loads as ".obj";
    // anything else goes to the model library.
    const std::string given = fileName ? fileName : "";
    const std::size_t dot = given.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : Lower(given.substr(dot));
    // Cleared for every format; only the imported path below refills it.
    textureNames.clear();
    if (extension == ".obj")
        LoadOBJ(fileName, height);
    else if (extension == ".vzo")
        LoadVZO(fileName);
    else
        LoadImported(fileName, withChildren, height, addChild);
}

void cObject3D::LoadImported(const char* fileName, int withChildren, float height, ChildObjectSink addChild) {
    // The old content is released before anything can fail, so a failed load leaves an empty
    // object.
    DeleteMeshes();
    SetSkeleton(nullptr);
    ReleaseAnimations();

    ModelFileSystem files(fileName ? fileName : "", false);
    if (!LoadAssimp()) {
        ReportErrorF("Failed to load object \"%s\" - the model library could not be loaded",
                     files.folder.mainFile.c_str());
        return;
    }
    // Tells the primitive sort step to remove points and lines, so only triangles remain.
    aiPropertyStore* properties = assimp.aiCreatePropertyStore();
    assimp.aiSetImportPropertyInteger(properties, AI_CONFIG_PP_SBP_REMOVE,
                                      aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const unsigned steps = ModelImportSteps(withChildren != 0);
    const aiScene* scene =
        assimp.aiImportFileExWithProperties(files.folder.mainFile.c_str(), steps, &files.io, properties);
    // The store is only read during the import and is released right after it.
    assimp.aiReleasePropertyStore(properties);
    if (!scene) {
        ReportErrorF("Failed to load object \"%s\" - %s", files.folder.mainFile.c_str(),
                     assimp.aiGetErrorString());
        return;
    }
    // From here on the scene is freed by aiReleaseImport on every return.
    std::unique_ptr<const aiScene, void (*)(const aiScene*)> owned(scene, assimp.aiReleaseImport);
    // A scene without meshes leaves the object empty and its name unchanged.
    if (scene->mNumMeshes == 0 || !scene->mMeshes) return;
    if (scene->mRootNode) name = scene->mRootNode->mName.C_Str();

    // Takes the first diffuse texture of each material, in material order, until kMaxTextureNames
    // names are held.
    for (std::uint32_t m = 0; m < scene->mNumMaterials && textureNames.size() < kMaxTextureNames; ++m) {
        const aiMaterial* material = scene->mMaterials[m];
        if (!material || assimp.aiGetMaterialTextureCount(material, aiTextureType_DIFFUSE) == 0) continue;
        aiString path;
        if (assimp.aiGetMaterialTexture(material, aiTextureType_DIFFUSE, 0, &path, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr) == aiReturn_SUCCESS)
            textureNames.emplace_back(path.C_Str());
    }

    bool anyBones = false;
    for (std::uint32_t m = 0; m < scene->mNumMeshes; ++m) anyBones |= scene->mMeshes[m]->mNumBones > 0;
    // The node tree is only kept when children were asked for and the scene has something it adds:
    // child nodes, bones or animations.
    const bool hierarchy = withChildren && scene->mRootNode &&
                           (scene->mRootNode->mNumChildren > 0 || anyBones || scene->mNumAnimations > 0);
    if (!hierarchy) {
        // The first mesh is fitted to the requested height (mode 0); later meshes reuse its factor
        // in mode 1, so the parts stay in proportion. Example: a first factor of 0.5 scales every
        // other mesh by 0.5.
        float scale = 0.0f;
        for (std::uint32_t m = 0; m < scene->mNumMeshes; ++m) {
            auto* mesh = new cMesh(this);
            if (m == 0) {
                mesh->CreateFromImportedMesh(*scene->mMeshes[m], height, 0);
                scale = mesh->importScale;
            } else {
                mesh->CreateFromImportedMesh(*scene->mMeshes[m], scale, 1);
            }
            AddMesh(mesh);
        }
        RebuildCollisionTree();
        return;
    }

    // Bones from the node tree, breadth first so that parents come before their children.
    std::vector<Bone3D*> bones;
    // For each skinned mesh, the scale of the first node that references it, later baked into its
    // vertices since bones drop scale.
    std::vector<Vec3> bake(scene->mNumMeshes, Vec3(1, 1, 1));
    std::vector<bool> baked(scene->mNumMeshes, false);
    // The root node has no parent bone; its bone is attached to the object itself.
    std::deque<std::pair<const aiNode*, Bone3D*>> queue{{scene->mRootNode, nullptr}};
    while (!queue.empty()) {
        const auto [node, parent] = queue.front();
        queue.pop_front();
        auto* bone = new Bone3D;
        bone->name = node->mName.C_Str();
        if (parent) {
            bone->parentBone = parent;
            parent->AddChild(bone);
        } else {
            AddChild(bone);
        }
        bones.push_back(bone);
        for (std::uint32_t c = 0; c < node->mNumChildren; ++c) {
            // Children are queued behind the current bone, which becomes their parent; null
            // children are skipped.
            if (node->mChildren[c]) queue.emplace_back(node->mChildren[c], bone);
        }
        const Decomposed local = Decompose(node->mTransformation);
        cObject3D* child = nullptr;
        for (std::uint32_t k = 0; k < node->mNumMeshes; ++k) {
            const std::uint32_t m = node->mMeshes[k];
            if (m >= scene->mNumMeshes) continue;
            const aiMesh& mesh = *scene->mMeshes[m];
            // Skinned meshes are not placed on their node; they are built on the object itself
            // once the skeleton exists.
            if (mesh.mNumBones > 0) {
                if (!baked[m]) bake[m] = local.scale;
                baked[m] = true;
                continue;
            }
            // All static meshes of one node share one child object, created on the first of them.
            if (!child) {
                child = new cObject3D;
                child->name = node->mName.C_Str();
                // A missing sink or an id of 0 means the child cannot be registered: it is deleted
                // and the node's remaining static meshes are skipped.
                const std::uint32_t id = addChild ? addChild(child) : 0;
                if (id == 0) {
                    delete child;
                    child = nullptr;
                    break;
                }
                child->objectId = id;
                // The child joins this object's child list and the bone, so it follows that bone.
                AddChildObject(child);
                bone->AddChild(child);
            }
            auto* part = new cMesh(child);
            // Height is not applied in hierarchy mode; child meshes keep the file's units.
            part->CreateFromImportedMesh(mesh, 0.0f, 1);
            child->AddMesh(part);
        }
        if (child) child->RebuildCollisionTree();
        // Only position and rotation reach the bone; any scale in the node transform is dropped.
        if (local.Scaled() && !gBoneScaleWarned) {
            gBoneScaleWarned = true;
            ReportWarning(
                "Bone transform matrix contains scale values, scaling of bones is not supported and will be "
                "ignored");
        }
        bone->SetPosition(local.position.x, local.position.y, local.position.z);
        bone->SetRotation(local.rotation);
        // The rest pose is the node's own transform relative to its parent.
        bone->restPosition = local.position;
        bone->restRotation = local.rotation;
    }
    // The skeleton is set before the skinned meshes are built, since CreateFromImportedMesh looks
    // up bone indices through owner->skeleton.
    auto skeletonOfModel = std::make_unique<Skeleton3D>();
    skeletonOfModel->SetBones(std::move(bones));
    SetSkeleton(std::move(skeletonOfModel));

    // Sets each bone's offset from the meshes that name it; when several meshes name the same
    // bone, the last one's offset stays.
    for (std::uint32_t m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *scene->mMeshes[m];
        for (std::uint32_t b = 0; b < mesh.mNumBones && mesh.mBones; ++b) {
            // Bone names without a node of the same name are skipped.
            Bone3D* bone = skeleton->FindBone(mesh.mBones[b]->mName.C_Str());
            if (!bone) continue;
            const Decomposed offset = Decompose(mesh.mBones[b]->mOffsetMatrix);
            if (offset.Scaled() && !gOffsetScaleWarned) {
                gOffsetScaleWarned = true;
                ReportWarning("Bone offset matrix contains scale values, it may not display correctly");
            }
            bone->offsetPosition = offset.position;
            bone->offsetRotation = offset.rotation;
        }
    }
    // Built only after the skeleton and offsets, each with the scale of its first node baked in.
    for (std::uint32_t m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *scene->mMeshes[m];
        if (mesh.mNumBones == 0) continue;
        auto* part = new cMesh(this);
        part->CreateFromImportedMesh(mesh, 0.0f, 1, &bake[m]);
        AddMesh(part);
    }
    // Runs after every skinned mesh is added, since it reads the meshes.
    skeleton->RebuildBoneBounds(meshes);
    for (std::uint32_t a = 0; a < scene->mNumAnimations && scene->mAnimations; ++a) {
        if (!scene->mAnimations[a]) continue;
        auto* animation = new Animation3D;
        animation->LoadFromImport(*scene->mAnimations[a]);
        animations.push_back(animation);
    }
    RebuildCollisionTree();
}

// ---- saving ----

namespace {

// One exported mesh: positions, normals and uvs of the vertex data, triangles of the indices
// (or of the vertex order), strips unrolled.
aiMesh* ExportMesh(const cMesh& mesh) {
    // An instance exports the vertex data of its source but under its own name.
    const cMesh& data = mesh.instanceSource ? *mesh.instanceSource : mesh;
    const cVertexAttrib* position = data.GetVectorAttribute(kMeshPosition);
    // Save leaves out any mesh that returns null here.
    if (!position || data.vertexCount == 0) return nullptr;
    const cVertexAttrib* normal = data.GetVectorAttribute(kMeshNormal);
    const cVertexAttrib* uv = data.GetAttribute(kMeshUV);
    // A uv attribute is only used when it has type 0, at least two components and data for every
    // vertex at 4 bytes a component.
    if (uv && (uv->type != 0 || uv->components < 2 ||
               uv->data.size() < std::size_t(data.vertexCount) * uv->components * 4))
        uv = nullptr;
    const std::uint32_t n = data.vertexCount;
    // Only the first indexCount entries count, bounded by what the vector holds.
    std::vector<std::uint32_t> order(data.indices.begin(),
                                     data.indices.begin() +
                                         std::min<std::size_t>(data.indexCount, data.indices.size()));
    // Without indices the vertices are taken in order, 0 to n - 1.
    if (order.empty()) {
        order.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    }
    std::vector<std::uint32_t> triangles;
    // Every window of three strip indices becomes a triangle; windows with a repeated index are
    // skipped, and odd windows swap their first two to keep the winding. Example: strip 0,1,2,3
    // gives (0,1,2) and, at i = 3, (2,1,3).
    if (data.primitive == kPrimitiveTriangleStrip) {
        for (std::size_t i = 2; i < order.size(); ++i) {
            std::uint32_t a = order[i - 2], b = order[i - 1], c = order[i];
            if (a == b || b == c || a == c) continue;
            if (i % 2) std::swap(a, b);
            triangles.insert(triangles.end(), {a, b, c});
        }
    } else {
        // Indices past the last whole triangle are dropped: 7 indices keep 6.
        triangles.assign(order.begin(), order.begin() + std::ptrdiff_t(order.size() / 3 * 3));
    }
    // The mesh and its arrays are built with new, which is how the scene's destructor releases
    // them.
    auto* out = new aiMesh;
    out->mName = aiString(mesh.name.c_str());
    out->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    out->mNumVertices = n;
    out->mVertices = new aiVector3D[n];
    if (normal) out->mNormals = new aiVector3D[n];
    if (uv) {
        out->mTextureCoords[0] = new aiVector3D[n];
        out->mNumUVComponents[0] = 2;
    }
    for (std::uint32_t v = 0; v < n; ++v) {
        // Stepping by the attribute's component count, so only the first three floats of a wider
        // position are read.
        const float* p = position->Floats() + std::size_t(v) * position->components;
        out->mVertices[v] = aiVector3D(p[0], p[1], p[2]);
        if (normal) {
            const float* q = normal->Floats() + std::size_t(v) * normal->components;
            out->mNormals[v] = aiVector3D(q[0], q[1], q[2]);
        }
        if (uv) {
            const float* t = uv->Floats() + std::size_t(v) * uv->components;
            // The third uv component is 0, and the mesh declares two uv components.
            out->mTextureCoords[0][v] = aiVector3D(t[0], t[1], 0.0f);
        }
    }
    std::vector<std::uint32_t> kept;
    // Triangles with any corner past the vertex count are left out whole.
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
        if (triangles[i] < n && triangles[i + 1] < n && triangles[i + 2] < n)
            kept.insert(kept.end(), triangles.begin() + std::ptrdiff_t(i),
                        triangles.begin() + std::ptrdiff_t(i + 3));
    }
    out->mNumFaces = std::uint32_t(kept.size() / 3);
    out->mFaces = new aiFace[out->mNumFaces];
    for (std::uint32_t f = 0; f < out->mNumFaces; ++f) {
        out->mFaces[f].mNumIndices = 3;
        out->mFaces[f].mIndices = new unsigned[3]{kept[f * 3], kept[f * 3 + 1], kept[f * 3 + 2]};
    }
    return out;
}

} // namespace

void cObject3D::Save(const char* fileName) {
    const std::string given = fileName ? fileName : "";
    // The dot is searched in the whole path, so a path with no dot at all is refused here.
    const std::size_t dot = given.rfind('.');
    if (dot == std::string::npos) {
        ReportError("Failed to save object, no file extension found");
        return;
    }
    // The text after the dot, lowercased: "Ship.DAE" gives "dae", which selects the library's
    // "collada" exporter.
    const std::string extension = Lower(given.substr(dot + 1));
    // Only these two: the library would also write formats scripts were never told about.
    const char* format = extension == "obj" ? "obj" : (extension == "dae" ? "collada" : nullptr);
    if (!format) {
        ReportError(
            "Failed to save object, unrecognised fileextension. Only .DAE and .OBJ are currently supported");
        return;
    }
    if (!LoadAssimp()) {
        ReportErrorF("Failed to save object \"%s\", the model library could not be loaded", given.c_str());
        return;
    }
    // Built by the library's own constructor and released through SceneDeleter on every return.
    std::unique_ptr<aiScene, SceneDeleter> scene(NewLibraryObject(assimp.constructScene));
    std::vector<aiMesh*> parts;
    for (const cMesh* mesh : meshes) {
        if (aiMesh* part = ExportMesh(*mesh)) parts.push_back(part);
    }
    scene->mNumMeshes = std::uint32_t(parts.size());
    // At least one element is allocated even when no mesh was exported.
    scene->mMeshes = new aiMesh*[parts.size() ? parts.size() : 1];
    std::copy(parts.begin(), parts.end(), scene->mMeshes);
    scene->mNumMaterials = 1;
    // One material built by the library; AI_MATKEY_NAME expands to the key, type and index that
    // name it "DefaultMaterial".
    scene->mMaterials = new aiMaterial* [1] { NewLibraryObject(assimp.constructMaterial) };
    const aiString materialName("DefaultMaterial");
    assimp.addMaterialProperty(scene->mMaterials[0], &materialName, AI_MATKEY_NAME);
    // The root node lists every exported mesh by index and has no children, so the saved file is
    // flat.
    scene->mRootNode = NewLibraryObject(assimp.constructNode);
    scene->mRootNode->mName = aiString(name.empty() ? "Object" : name.c_str());
    scene->mRootNode->mNumMeshes = scene->mNumMeshes;
    scene->mRootNode->mMeshes = new unsigned[parts.size() ? parts.size() : 1];
    for (std::uint32_t i = 0; i < scene->mNumMeshes; ++i) scene->mRootNode->mMeshes[i] = i;

    // Opened for writing, so the library can only create files in the target's folder.
    ModelFileSystem files(given.c_str(), true);
    // Back to the right-handed axes and uv origin the import turned around.
    if (assimp.aiExportSceneEx(scene.get(), format, given.c_str(), &files.io,
                               aiProcess_MakeLeftHanded | aiProcess_FlipUVs) != aiReturn_SUCCESS) {
        // The C interface keeps no text for export failures.
        ReportErrorF("Failed to save object \"%s\", the file could not be written", given.c_str());
    }
}

} // namespace QEL
