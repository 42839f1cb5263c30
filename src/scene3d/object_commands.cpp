// The commands that create, copy, delete and draw 3D objects. Each creation pair has an ID form
// and a free-ID form; the free-ID form returns the new ID, or 0 when nothing was made.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "renderer/renderer.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace QEL {

namespace {

struct Family {
    const char* prefix; // before the ID in the "already exists" message
    const char* suffix;
    const char* noFreeId;
    bool load = false; // clones and instances word the zero-ID message as a load
};

const Family kBox{"Failed to create box object ", " - ID already exists",
                  "Failed to create box object - No free IDs found"};
const Family kCapsule{"Failed to create capsule object ", " - ID already exists",
                      "Failed to create capsule object - No free IDs found"};
const Family kCone{"Failed to create cone object ", " - ID already exists",
                   "Failed to create cone object - No free IDs found"};
const Family kCylinder{"Failed to create cylinder object ", " - ID already exists",
                       "Failed to create cylinder object - No free IDs found"};
const Family kPlane{"Failed to create plane object ", " - ID already exists",
                    "Failed to create plane object - No free IDs found"};
const Family kSphere{"Failed to create sphere object ", " - ID already exists",
                     "Failed to create sphere object - No free IDs found"};
const Family kQuad{"Failed to create quad object ", " - ID already exists",
                   "Failed to create quad object - No free IDs found"};
const Family kHeightMap{"Failed to create object ", " from height map - ID already exists",
                        "Failed to create object - No free IDs found"};
const Family kFromMesh{"Failed to create object ", " from mesh - ID already exists",
                       "Failed to create object from mesh - No free IDs found"};
const Family kClone{"Failed to load object ", " - ID already exists",
                    "Failed to clone object - No free IDs found", true};
const Family kInstance{"Failed to load object ", " - ID already exists",
                       "Failed to instance object - No free IDs found", true};

void ReportWithId(const char* prefix, std::uint32_t id, const char* suffix) {
    const std::string message = prefix + std::to_string(id) + suffix;
    ReportError(message.c_str());
}

// The ID checks every ID form makes first: false after reporting.
bool IdUsable(std::uint32_t id, const Family& family) {
    if (id == 0) {
        ReportErrorF(family.load ? "Failed to load object %d, ID must be greater than 0"
                                 : "Failed to create object %d, ID must be greater than 0",
                     0);
        return false;
    }
    if (GetObjectPtr(id)) {
        ReportWithId(family.prefix, id, family.suffix);
        return false;
    }
    return true;
}

// Enters a filled object in the manager and the table. Until then the command owns it, so that an
// object whose making throws (a report that ends the run, a failed allocation) is not left behind.
void Register(std::unique_ptr<cObject3D> made, std::uint32_t id) {
    cObject3D* object = made.release();
    object->objectId = id;
    ObjectManager().AddObject(object);
    InsertObject(object, id);
}

// Builds an object the table already holds; it joins the manager whether or not the build
// returns, as a failed read leaves an object when the run goes on.
template <class Build>
void BuildListed(cObject3D* object, Build build) {
    try {
        build();
    } catch (...) {
        ObjectManager().AddObject(object);
        throw;
    }
    ObjectManager().AddObject(object);
}

// Generated primitives are kept to this many vertices, checked before anything is made: a wrong
// argument (an object ID given as rows, say) would otherwise ask for gigabytes.
constexpr std::int64_t kMaxPrimitiveVertices = 1 << 20;

// The vertex count of a primitive from its counts, raised to their minimums as the builders do
// (0 for the primitives of fixed size), and what the message calls the counts.
struct PrimitiveSize {
    std::int64_t vertices = 0;
    const char* counts = nullptr;
};

PrimitiveSize SphereSize(int rows, int columns) {
    return {(std::max<std::int64_t>(columns, 3) + 1) * (std::max<std::int64_t>(rows, 2) + 1),
            "rows and columns"};
}

PrimitiveSize RingSize(int segments, int verticesPerSegment) {
    return {std::max<std::int64_t>(segments, 3) * verticesPerSegment, "segments"};
}

bool SizeUsable(std::uint32_t id, const Family& family, const PrimitiveSize& size) {
    if (size.vertices <= kMaxPrimitiveVertices) return true;
    const std::string suffix = std::string(" - ") + size.counts + " make more than " +
                               std::to_string(kMaxPrimitiveVertices) + " vertices";
    ReportWithId(family.prefix, id, suffix.c_str());
    return false;
}

// Builds a new object under the ID; false when the ID checks or the family's checks refused.
template <class Build>
bool CreateWithId(std::uint32_t id, const Family& family, Build build, const PrimitiveSize& size = {}) {
    if (!IdUsable(id, family) || !SizeUsable(id, family, size)) return false;
    auto object = std::make_unique<cObject3D>();
    object->objectId = id;
    build(*object);
    Register(std::move(object), id);
    return true;
}

// The free-ID form over an ID form returning whether it made the object.
template <class Create>
int CreateWithFreeId(const Family& family, Create create) {
    const std::uint32_t id = FindFreeObjectId();
    if (id == 0) {
        ReportError(family.noFreeId);
        return 0;
    }
    return create(id) ? static_cast<int>(id) : 0;
}

// The free-ID form of a family whose builder fills the new object.
template <class Build>
int CreateFree(const Family& family, Build build, const PrimitiveSize& size = {}) {
    return CreateWithFreeId(family, [&](std::uint32_t id) { return CreateWithId(id, family, build, size); });
}

std::uint32_t U(int id) {
    return static_cast<std::uint32_t>(id);
}

bool RawHeightMapNameAccepted(const char* file) {
    const char* dot = file ? std::strrchr(file, '.') : nullptr;
    std::string extension = dot ? dot + 1 : "";
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "raw" || extension == "dat") return true;
    ReportError("Failed to CreateObjectFromRawHeightMap - raw heightmaps files must be called .raw or .dat");
    return false;
}

bool RawHeightMap(std::uint32_t id, const char* file, float width, float height, float length, int smoothing,
                  int split, int samplesX, int samplesZ) {
    if (!IdUsable(id, kHeightMap)) return false;
    // Fewer than two samples leave no cell; the cap keeps the sample arrays to a sane size.
    const auto outside = [](int n) { return n < 2 || U(n) > kMaxHeightSamples; };
    if (outside(samplesX) || outside(samplesZ)) {
        ReportErrorF("Failed to CreateObjectFromRawHeightMap - samples per row and rows must be from 2 to %u",
                     kMaxHeightSamples);
        return false;
    }
    auto* object = new cObject3D();
    InsertObject(object, id);
    BuildListed(object, [&] {
        object->CreateFromRawHeightMap(file, width, height, length, smoothing, split, U(samplesX),
                                       U(samplesZ));
    });
    return true;
}

bool HeightMap(std::uint32_t id, const char* file, float width, float height, float length, int smoothing,
               int split) {
    if (!IdUsable(id, kHeightMap)) return false;
    auto* object = new cObject3D();
    InsertObject(object, id);
    BuildListed(object, [&] { object->CreateFromHeightMap(file, width, height, length, smoothing, split); });
    return true;
}

bool FromObjectMesh(std::uint32_t id, std::uint32_t sourceId, int meshIndex) {
    if (!IdUsable(id, kFromMesh)) return false;
    cObject3D* source = GetObjectPtr(sourceId);
    if (!source) {
        ReportWithId("Failed to create object from mesh object ", sourceId, " - object does not exist");
        return false;
    }
    if (meshIndex < 1 || U(meshIndex) > source->GetMeshCount()) {
        ReportWithId("Failed to create object from mesh ", id, " - mesh index is out of range");
        return false;
    }
    auto object = std::make_unique<cObject3D>();
    std::unique_ptr<cMesh> mesh(new cMesh(object.get(), *source->GetMesh(U(meshIndex) - 1), 0));
    // A mesh of an instance shares its source's data, which this object does not follow.
    mesh->TakeOwnData();
    std::vector<cMesh*> list{mesh.get()};
    mesh.release();
    object->SetMeshes(std::move(list));
    Register(std::move(object), id);
    return true;
}

bool Copy(std::uint32_t id, std::uint32_t sourceId, int mode) {
    const Family& family = mode == 1 ? kInstance : kClone;
    if (!IdUsable(id, family)) return false;
    cObject3D* source = GetObjectPtr(sourceId);
    if (!source) {
        ReportWithId(mode == 1 ? "Failed to instance object " : "Failed to clone object ", sourceId,
                     " - object does not exist");
        return false;
    }
    Register(std::make_unique<cObject3D>(*source, mode), id);
    return true;
}

} // namespace

// ---- primitives ----

void CREATEOBJECTBOX_0_L_F_F_F(int id, float width, float height, float length) {
    CreateWithId(U(id), kBox, [&](cObject3D& o) { o.CreateBox(width, height, length); });
}
int CREATEOBJECTBOX_L_F_F_F(float width, float height, float length) {
    return CreateFree(kBox, [&](cObject3D& o) { o.CreateBox(width, height, length); });
}
void CREATEOBJECTCAPSULE_0_L_F_F_L(int id, float diameter, float height, int axis) {
    CreateWithId(U(id), kCapsule, [&](cObject3D& o) { o.CreateCapsule(diameter, height, axis); });
}
int CREATEOBJECTCAPSULE_L_F_F_L(float diameter, float height, int axis) {
    return CreateFree(kCapsule, [&](cObject3D& o) { o.CreateCapsule(diameter, height, axis); });
}
void CREATEOBJECTSPHERE_0_L_F_L_L(int id, float diameter, int rows, int columns) {
    CreateWithId(
        U(id), kSphere, [&](cObject3D& o) { o.CreateSphere(diameter, rows, columns); },
        SphereSize(rows, columns));
}
int CREATEOBJECTSPHERE_L_F_L_L(float diameter, int rows, int columns) {
    return CreateFree(
        kSphere, [&](cObject3D& o) { o.CreateSphere(diameter, rows, columns); }, SphereSize(rows, columns));
}
void CREATEOBJECTCONE_0_L_F_F_L(int id, float height, float diameter, int segments) {
    CreateWithId(
        U(id), kCone, [&](cObject3D& o) { o.CreateCone(height, diameter, segments); }, RingSize(segments, 6));
}
int CREATEOBJECTCONE_L_F_F_L(float height, float diameter, int segments) {
    return CreateFree(
        kCone, [&](cObject3D& o) { o.CreateCone(height, diameter, segments); }, RingSize(segments, 6));
}
void CREATEOBJECTCYLINDER_0_L_F_F_L(int id, float height, float diameter, int segments) {
    CreateWithId(
        U(id), kCylinder, [&](cObject3D& o) { o.CreateCylinder(height, diameter, segments); },
        RingSize(segments, 12));
}
int CREATEOBJECTCYLINDER_L_F_F_L(float height, float diameter, int segments) {
    return CreateFree(
        kCylinder, [&](cObject3D& o) { o.CreateCylinder(height, diameter, segments); },
        RingSize(segments, 12));
}
void CREATEOBJECTPLANE_0_L_F_F(int id, float width, float height) {
    CreateWithId(U(id), kPlane, [&](cObject3D& o) { o.CreatePlane(width, height); });
}
int CREATEOBJECTPLANE_L_F_F(float width, float height) {
    return CreateFree(kPlane, [&](cObject3D& o) { o.CreatePlane(width, height); });
}
void CREATEOBJECTQUAD_0_L(int id) {
    CreateWithId(U(id), kQuad, [](cObject3D& o) { o.CreateQuad(); });
}
int CREATEOBJECTQUAD_L_0() {
    return CreateFree(kQuad, [](cObject3D& o) { o.CreateQuad(); });
}

// ---- height maps ----

void CREATEOBJECTFROMHEIGHTMAP_0_L_S_F_F_F_L_L(int id, const char* file, float width, float height,
                                               float length, int smoothing, int split) {
    HeightMap(U(id), file, width, height, length, smoothing, split);
}
int CREATEOBJECTFROMHEIGHTMAP_L_S_F_F_F_L_L(const char* file, float width, float height, float length,
                                            int smoothing, int split) {
    return CreateWithFreeId(kHeightMap, [&](std::uint32_t id) {
        return HeightMap(id, file, width, height, length, smoothing, split);
    });
}
void CREATEOBJECTFROMRAWHEIGHTMAP_0_L_S_F_F_F_L_L_L_L(int id, const char* file, float width, float height,
                                                      float length, int smoothing, int split, int samplesX,
                                                      int samplesZ) {
    if (!RawHeightMapNameAccepted(file)) return;
    RawHeightMap(U(id), file, width, height, length, smoothing, split, samplesX, samplesZ);
}
int CREATEOBJECTFROMRAWHEIGHTMAP_L_S_F_F_F_L_L_L_L(const char* file, float width, float height, float length,
                                                   int smoothing, int split, int samplesX, int samplesZ) {
    return CreateWithFreeId(kHeightMap, [&](std::uint32_t id) {
        return RawHeightMapNameAccepted(file) &&
               RawHeightMap(id, file, width, height, length, smoothing, split, samplesX, samplesZ);
    });
}

// ---- copies ----

void CREATEOBJECTFROMOBJECTMESH_0_L_L_L(int id, int sourceId, int meshIndex) {
    FromObjectMesh(U(id), U(sourceId), meshIndex);
}
int CREATEOBJECTFROMOBJECTMESH_L_L_L(int sourceId, int meshIndex) {
    return CreateWithFreeId(kFromMesh,
                            [&](std::uint32_t id) { return FromObjectMesh(id, U(sourceId), meshIndex); });
}
void CLONEOBJECT_0_L_L(int id, int sourceId) {
    Copy(U(id), U(sourceId), 0);
}
int CLONEOBJECT_L_L(int sourceId) {
    return CreateWithFreeId(kClone, [&](std::uint32_t id) { return Copy(id, U(sourceId), 0); });
}
void INSTANCEOBJECT_0_L_L(int id, int sourceId) {
    Copy(U(id), U(sourceId), 1);
}
int INSTANCEOBJECT_L_L(int sourceId) {
    return CreateWithFreeId(kInstance, [&](std::uint32_t id) { return Copy(id, U(sourceId), 1); });
}

// ---- deletion and drawing ----

void DELETEOBJECT_0_L(int id) {
    DeleteObject(U(id));
}
void DELETEOBJECTWITHCHILDREN_0_L(int id) {
    DeleteObjectWithChildren(U(id));
}
void DELETEOBJECTTREE_0_L(int id) {
    DeleteObjectTree(U(id));
}
void DELETEALLOBJECTS_0_0() {
    DeleteAllObjects();
}

void DRAWOBJECT_0_L(int id) {
    cObject3D* object = ObjectFor(U(id), "Failed to draw object ");
    if (object && ActiveRenderer()) object->Draw();
}

} // namespace QEL
