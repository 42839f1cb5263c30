// Objects from files: the engine's ".vzo" text format and its messages, the OBJ reader, models
// through the import library compared with the library's own command-line tool on Debian's test
// models, the library's file access kept inside the model's folder, and saving.
#include "scene3d/object3d.h"
#include "scene3d/skeleton3d.h"
#include "support/captured_reports.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <assimp/mesh.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace QEL;
using QELTest::CapturedReports;

namespace {

// Folder of the import library's sample models; every test that reads from it also runs the
// library's tool on the same file, so both sides see identical input.
const std::string kModels = "/usr/share/assimp/models/";

// Result of one load: the object is built before loading so LoadModel can fill it, and errors and
// warnings are kept apart because the engine reports some failures as warnings (OBJ) and others as
// errors (.vzo, library).
struct Loaded {
    std::unique_ptr<cObject3D> object = std::make_unique<cObject3D>();
    std::vector<std::string> errors, warnings;
};

// Function-local static, so child objects handed over by the loader outlive the call to Load;
// ChildrenReset empties it at the end of each import test.
std::vector<std::unique_ptr<cObject3D>>& Children() {
    static std::vector<std::unique_ptr<cObject3D>> children;
    return children;
}

// Takes ownership of the child and answers an id of 1000 plus the count after insertion, so the
// first child of an empty list gets 1001 and the second 1002; the ids checked below therefore need
// the list empty when a test starts.
std::uint32_t TakeChild(cObject3D* child) {
    Children().emplace_back(child);
    return std::uint32_t(1000 + Children().size());
}

// The captured reports live across the whole LoadModel call, so every message raised by the load,
// including the collision rebuild, is collected; withChildren and height are passed through
// unchanged.
Loaded Load(const std::string& path, int withChildren = 0, float height = 0.0f) {
    CapturedReports reports;
    Loaded result;
    // The "raw:" prefix is part of the name the loader reports, which is why every expected
    // message below quotes the path with it.
    result.object->LoadModel(("raw:" + path).c_str(), withChildren, height, TakeChild);
    result.errors = reports.Errors();
    result.warnings = reports.Warnings();
    return result;
}

// Writes the text and loads it; the name's extension picks the reader, so "m.vzo" and "q.obj"
// reach the engine's own readers while a name without an extension goes to the import library.
Loaded LoadText(const QELTest::TempDir& dir, const std::string& name, const std::string& text,
                float height = 0) {
    QELTest::WriteFile(dir / name, text);
    return Load(dir / name, 0, height);
}

// Copies vertexCount times components floats, e.g. 9 for three positions of 3 components; answers
// empty when the mesh lacks that attribute, so callers index only after a load they expect to
// succeed.
std::vector<float> Floats(cMesh* mesh, int kind) {
    const cVertexAttrib* a = mesh->GetAttribute(kind);
    if (!a) return {};
    return std::vector<float>(a->Floats(), a->Floats() + mesh->vertexCount * a->components);
}

// The import tool's per-mesh lines: vertices, bones, faces and the primitive types.
struct ToolMesh {
    std::string name;
    int vertices, bones, faces;
    std::string types;
};

// Runs the tool's info command with the post-processing switches listed, using "-og" when children
// are wanted and "-ptv" otherwise, then keeps only the per-mesh summary lines.
std::vector<ToolMesh> ToolInfo(const std::string& file, bool withChildren, const QELTest::TempDir& scratch) {
    std::vector<std::string> words = {
        "assimp", "info", file,   "-jiv", "-lh",  "-tri",  "-gsn",
        "-slm",   "-lbw", "-vds", "-icl", "-rrm", "-sbpt", "-fd",
        "-fid",   "-guv", "-tuv", "-om",  "-fuv", "-sbc",  withChildren ? "-og" : "-ptv"};
    // A failing tool run fails the test but still returns whatever lines were parsed, so the
    // comparisons that follow report their own differences.
    int status = 0;
    const std::string output = QELTest::RunTool(words, status, scratch.Path());
    EXPECT_EQ(status, 0) << output;
    std::vector<ToolMesh> meshes;
    // Matches lines such as "  3 (Box): [24 / 0 / 12 | triangle]", giving name "Box", 24 vertices,
    // 0 bones, 12 faces and types "triangle"; the name group is greedy, so it runs to the last "):
    // [" on the line.
    const std::regex line(R"(\s+\d+ \((.*)\): \[(\d+) / (\d+) / (\d+) \| ([a-z ]+)\])");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator();
         ++it) {
        meshes.push_back({(*it)[1], std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4]), (*it)[5]});
    }
    return meshes;
}

// Reads the whole file in binary through a 64 KiB buffer; an unopenable file gives an empty
// string, which the callers check or compare against.
std::string ReadAll(const std::string& path) {
    std::string bytes;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return bytes;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
    std::fclose(in);
    return bytes;
}

// Sums half the length of each triangle's edge cross product; for (0,0,0), (1,0,0), (0,1,0) the
// cross product is (0,0,1), giving 0.5. Work is in double, and a trailing index count not
// divisible by three is ignored.
double Area(cObject3D& object) {
    double area = 0;
    for (cMesh* mesh : object.meshes) {
        // Expects every mesh to carry a three-component position attribute; indices are scaled by
        // 3 to reach a vertex's x.
        const float* p = mesh->GetAttribute(kMeshPosition)->Floats();
        for (std::uint32_t i = 0; i + 2 < mesh->indexCount; i += 3) {
            const float* a = p + mesh->indices[i] * 3;
            const float* b = p + mesh->indices[i + 1] * 3;
            const float* c = p + mesh->indices[i + 2] * 3;
            const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2],
                         z = u[0] * v[1] - u[1] * v[0];
            area += 0.5 * std::sqrt(x * x + y * y + z * z);
        }
    }
    return area;
}

} // namespace

// ---- .vzo ----

TEST(ObjectFile, VzoMessagesAndEdgeCases) {
    QELTest::TempDir dir;
    // One character over the 30-character chunk name limit that the messages below quote.
    const std::string name31(31, 'N');
    // A one-triangle mesh reused by the cases that need real mesh data.
    const std::string mesh =
        "Mesh{VertexCount{3}IndexCount{3}"
        "VertexAttrib{Name{\"posi tion\"}Type{\"FLOAT\"}Components{3}Data{0,0,0, 1,0,0, 0,1,0}}"
        "Indices{0,1,2}}";
    struct Case {
        std::string text;
        std::string error; // the only error, or "" for none
        std::size_t meshes;
        // The object's local x after the load, showing how far the reader got before stopping: a
        // failure before Position leaves 0, one after it keeps the value.
        float x;
    };
    // Prefix shared by every .vzo failure message; the reason follows the comma.
    const std::string raw = "Failed to load object \"raw:" + (dir / "m.vzo") + "\", ";
    // Notes on the cases. An empty list item ("1,,3") is accepted. A 30-character chunk name
    // loads, but 31 does not. A comment may split a chunk name and runs to the end of its line. A
    // brace inside quotes is not structure, while one inside a comment is hidden and unbalances
    // the file. An unknown top chunk loads nothing without a message. Counts the data cannot fill
    // are refused.
    const Case cases[] = {
        {"# header\nObject{Position{1,2,3}}", "", 0, 1},
        {"Object{Position{1,,3}}", "", 0, 1},
        {"Object{Position{1,2}}",
         raw + "file format error, not enough float values in float array \"Position\"", 0, 0},
        {"Object{Position{1,2,3,4}}",
         raw + "file format error, too many float values in float array \"Position\"", 0, 0},
        {"Object{RotationQuat{1,0,0}}",
         raw + "file format error, not enough float values in float array \"RotationQuat\"", 0, 0},
        {"Object{" + std::string(30, 'N') + "{}Position{5,0,0}}", "", 0, 5},
        {"Object{" + name31 + "{}}",
         raw + "file is incorrectly formatted, chunk name beginning \"" + std::string(30, 'N') +
             "\" is too long (max 30)",
         0, 0},
        {"Object{Posi#comment {\ntion{7,0,0}}", "", 0, 7},
        {"Object{Pos}",
         raw + "file is incorrectly formatted, chunk name beginning \"Pos\" contains an unexpected "
               "close bracket }",
         0, 0},
        {"Object{Posit", raw + "unexpected end of file, perhaps a missing bracket?", 0, 0},
        {"Object{Position{1,2,3}",
         raw + "unexpected end of file reached, possibly missing a closing bracket }", 0, 1},
        {"Object{Position{1,2,3} # to the end }",
         raw + "unexpected end of file reached, possibly missing a closing "
               "bracket }",
         0, 1},
        {"Object{Extra{\"{\"}Position{2,0,0}}", "", 0, 2},
        {"Object{Extra{# {\n}Position{2,0,0}}",
         raw + "unexpected end of file reached, possibly missing a closing "
               "bracket }",
         0, 0},
        {"Other{Position{1,2,3}}", "", 0, 0},
        {"   # nothing\n", raw + "no object data chunk found", 0, 0},
        {"Object{" + mesh + mesh + "}", "", 2, 0},
        {"Object{" + mesh + "Mesh{IndexCount{0}Indices{}}}",
         raw + "file format error, too many integer values in integer array \"Indices\"", 1, 0},
        {"Object{Mesh{VertexCount{2}VertexAttrib{Name{\"uv\"}Components{2}Data{1,2,3}}}}",
         raw + "file format error, not enough float values in float array \"VertexAttrib:Data\"", 0, 0},
        // Counts the text cannot hold are refused before anything is allocated for them.
        {"Object{Mesh{VertexCount{2000000000}VertexAttrib{Data{1}}}}",
         raw + "file format error, not enough float values in float array \"VertexAttrib:Data\"", 0, 0},
        {"Object{Mesh{IndexCount{-3}Indices{1}}}",
         raw + "file format error, not enough integer values in integer array \"Indices\"", 0, 0},
    };
    // Each case rewrites the same file, so every load sees only that case's text.
    for (const Case& c : cases) {
        Loaded loaded = LoadText(dir, "m.vzo", c.text);
        // Each failing case expects exactly one error, so a second message from the same load
        // would fail it.
        const std::vector<std::string> expected =
            c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error};
        EXPECT_EQ(loaded.errors, expected) << c.text;
        EXPECT_EQ(loaded.object->GetMeshCount(), c.meshes) << c.text;
        EXPECT_EQ(loaded.object->GetLocalPosition().x, c.x) << c.text;
    }
}

TEST(ObjectFile, VzoAttributesAndTheOldLayout) {
    QELTest::TempDir dir;
    // The VertexAttrib directly under Object is the old layout; it raises the error below, but
    // loading continues with the Mesh chunk.
    const std::string text =
        "Object{ RotationQuat{0,0,1,0}\n"
        "VertexAttrib{Name{\"position\"}}\n"
        "Mesh{VertexCount{3} IndexCount{3}\n"
        " VertexAttrib{Name{\"position\"}Type{\"Float\"}Components{3}Data{0,0,0,1,0,0,0,1,0}}\n"
        " VertexAttrib{Name{\"color\"}Type{\"ubyte\"}Normalize{\"YES\"}Data{256,1,2,3, 4,5,6,7, "
        "8,9,10,511}}\n"
        " VertexAttrib{Name{\"bad\"}Type{\"half\"}Data{1}}\n"
        " VertexAttrib{Name{\"wide\"}Components{5}Data{1}}\n"
        " Indices{0,2,1}}}";
    // The upper-case extension still reaches the .vzo reader.
    Loaded loaded = LoadText(dir, "a.VZO", text);
    EXPECT_EQ(loaded.errors,
              std::vector<std::string>{"VZO format has changed to require a Mesh tag around vertex data"});
    ASSERT_EQ(loaded.object->GetMeshCount(), 1u);
    cMesh* mesh = loaded.object->GetMesh(0);
    // Only position and color survive: the "half" type and the 5-component attribute are not kept.
    EXPECT_EQ(mesh->attributes.size(), 2u);
    const cVertexAttrib* color = mesh->GetAttribute(kMeshColor);
    ASSERT_TRUE(color);
    // A "ubyte" type gives type 1, and "YES" turns normalising on.
    EXPECT_EQ(color->type, 1);
    EXPECT_EQ(color->normalise, 1);
    // Values are kept as bytes, so 256 reads back as 0 and 511 as 255.
    EXPECT_EQ(color->data[0], 0);
    EXPECT_EQ(color->data[11], 255);
    EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 2, 1}));
    // Bounds come from the loaded positions, whose largest x is 1.
    EXPECT_EQ(mesh->bounds.maxX, 1.0f);
    // The third of the four RotationQuat values reads back as the rotation's y.
    EXPECT_EQ(loaded.object->GetLocalRotation().y, 1.0f);
}

// ---- OBJ ----

TEST(ObjectFile, ObjFacesTokensAndAxes) {
    QELTest::TempDir dir;
    // A quad of four positions; the uv (0.25, 0.75) flips to (0.25, 0.25), z is negated.
    Loaded quad = LoadText(dir, "q.obj",
                           "v 0 0 0\r\nv 1 0 0\nv 1 1 3\nv 0 1 0\nvt 0.25 0.75\nvn 0 0 2\nvn 0 0 0\n"
                           "f 1/1/1 2/1/1 3/1/1 4/1/1\nf 1/1/1 1//1 2/1/1\nf 3 2\n");
    EXPECT_TRUE(quad.warnings.empty());
    ASSERT_EQ(quad.object->GetMeshCount(), 1u);
    cMesh* mesh = quad.object->GetMesh(0);
    // "1/1/1" is reused; "1//1" is another vertex.
    EXPECT_EQ(mesh->vertexCount, 5u);
    // Trace: the quad fans to 0,1,2 and 0,2,3; the second face is "1/1/1" (reused as 0), then the
    // new "1//1" (4) and "2/1/1" (1).
    EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 4, 1}));
    const std::vector<float> p = Floats(mesh, kMeshPosition);
    // The third vertex is (1, 1, 3); its z becomes -3.
    EXPECT_EQ(p[6], 1.0f);
    EXPECT_EQ(p[7], 1.0f);
    EXPECT_EQ(p[8], -3.0f);
    const std::vector<float> uv = Floats(mesh, kMeshUV);
    EXPECT_EQ(uv[0], 0.25f);
    EXPECT_EQ(uv[1], 0.25f);
    // The "1//1" vertex has no texture coordinate: zeros.
    EXPECT_EQ(uv[8], 0.0f);
    EXPECT_EQ(uv[9], 0.0f);
    const std::vector<float> n = Floats(mesh, kMeshNormal);
    // The normal (0, 0, 2) is scaled to unit length and its z negated, giving -1.
    EXPECT_EQ(n[2], -1.0f);

    // A zero normal becomes (x, 1, -z); size 10 over y from -1 to 4 doubles every coordinate.
    Loaded sized = LoadText(dir, "s.obj", "v 1 -1 1\nv 2 4 0\nv 0 0 0\nvn 0 0 0\nf 1//1 2//1 3//1\n", 10.0f);
    const std::vector<float> ps = Floats(sized.object->GetMesh(0), kMeshPosition);
    // Trace: the factor 10 / 5 = 2 applies to all three axes and z is negated, so (1,-1,1) becomes
    // (2,-2,-2) and (2,4,0) becomes (4,8,0).
    EXPECT_EQ(ps, (std::vector<float>{2, -2, -2, 4, 8, 0, 0, 0, 0}));
    EXPECT_EQ(Floats(sized.object->GetMesh(0), kMeshNormal)[1], 1.0f);
    // The height is applied to the stored positions, so the mesh's importScale stays 1.
    EXPECT_EQ(sized.object->GetMesh(0)->importScale, 1.0f);
}

TEST(ObjectFile, ObjRefusals) {
    QELTest::TempDir dir;
    const std::string file = "raw:" + (dir / "e.obj");
    // OBJ indices start at 1, so index 0 and index 5 with four positions are both out of range;
    // "1/1" and "1//1" need vt and vn lines that are missing here, and "1 / 3" leaves a bare slash
    // as a token.
    const std::pair<std::string, std::string> cases[] = {
        {"vn 0 1 0\nf 1 2 3\n", "no vertex position data found"},
        {"v 0 0 0\nv 1 0 0\nf 1 2\n", "no polygon data found"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 5\n", "position index out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "position index out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1 2/1 3/1\n", "texture coordinate index out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//1 2//1 3//1\n", "normal index out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 / 3\n", "unexpected blank token in face list"},
    };
    for (const auto& [text, what] : cases) {
        Loaded loaded = LoadText(dir, "e.obj", text);
        // OBJ failures arrive as warnings, not errors.
        std::vector<std::string> expected{"Failed to load object \"" + file + "\", " + what};
        // The collision tree's rebuild then finds an empty mesh.
        if (text.find("v ") == std::string::npos || text.find("f 1 2\n") != std::string::npos)
            expected.push_back("No vertex position attribute found to build collision data");
        EXPECT_EQ(loaded.warnings, expected) << text;
        // A mesh is still added after the failure, but it has no vertex buffers.
        ASSERT_EQ(loaded.object->GetMeshCount(), 1u);
        EXPECT_TRUE(loaded.object->GetMesh(0)->vertexBuffers.empty());
    }
    Loaded empty = LoadText(dir, "e.obj", "");
    EXPECT_EQ(empty.warnings,
              std::vector<std::string>{"Failed to load object \"" + file + "\", file contains no data"});
    // A missing OBJ file is also a warning, and no error is raised with it.
    Loaded missing = Load(dir / "none.obj");
    EXPECT_EQ(missing.warnings, std::vector<std::string>{"Failed to load object \"raw:" + (dir / "none.obj") +
                                                         "\", file not found"});
    EXPECT_TRUE(missing.errors.empty());
}

TEST(ObjectFile, ObjAgainstTheImportLibrary) {
    QELTest::TempDir scratch;
    for (const char* model : {"OBJ/box.obj", "OBJ/spider.obj"}) {
        Loaded ours = Load(kModels + model);
        EXPECT_TRUE(ours.warnings.empty()) << model;
        int toolFaces = 0;
        // With "-ptv" the tool may split or merge meshes differently, so only the total face count
        // is compared.
        for (const ToolMesh& m : ToolInfo(kModels + model, false, scratch)) toolFaces += m.faces;
        ASSERT_EQ(ours.object->GetMeshCount(), 1u);
        // The engine's OBJ reader gives one mesh whose triangle count equals the tool's total.
        EXPECT_EQ(int(ours.object->GetMesh(0)->indexCount / 3), toolFaces) << model;

        // The same text without its extension goes to the import library, whose left-handed
        // positions must equal ours: the same box and the same surface area.
        QELTest::WriteFile(scratch / "model", ReadAll(kModels + model));
        Loaded theirs = Load(scratch / "model");
        ASSERT_GT(theirs.object->GetMeshCount(), 0u) << model;
        // The tolerance is relative: one part in ten thousand of our area.
        EXPECT_NEAR(Area(*ours.object), Area(*theirs.object), 1e-4 * Area(*ours.object)) << model;
        const float ourBox[6] = {ours.object->GetSizeMinX(), ours.object->GetSizeMinY(),
                                 ours.object->GetSizeMinZ(), ours.object->GetSizeMaxX(),
                                 ours.object->GetSizeMaxY(), ours.object->GetSizeMaxZ()};
        const float theirBox[6] = {theirs.object->GetSizeMinX(), theirs.object->GetSizeMinY(),
                                   theirs.object->GetSizeMinZ(), theirs.object->GetSizeMaxX(),
                                   theirs.object->GetSizeMaxY(), theirs.object->GetSizeMaxZ()};
        // The bounding boxes of both loads must agree on all six limits within 0.001.
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(ourBox[k], theirBox[k], 1e-3f) << model << " " << k;
    }
}

// ---- imported models ----

namespace {

// Clears the child list when the test ends, including after an ASSERT returns early, so the next
// test's ids start again at 1001.
struct ChildrenReset {
    ~ChildrenReset() { Children().clear(); }
};

} // namespace

TEST(ObjectImport, SkinnedModelsWithChildrenMatchTheTool) {
    ChildrenReset reset;
    QELTest::TempDir scratch;
    struct Case {
        const char* file;
        std::uint32_t bones;
    };
    // The expected skeleton size of each model.
    for (const Case c : {Case{"glTF2/simple_skin/simple_skin.gltf", 3}, Case{"X/BCN_Epileptic.X", 58}}) {
        const std::vector<ToolMesh> tool = ToolInfo(kModels + c.file, true, scratch);
        // Children are requested, matching the tool's "-og" run above.
        Loaded loaded = Load(kModels + c.file, 1);
        EXPECT_TRUE(loaded.errors.empty()) << c.file;
        ASSERT_TRUE(loaded.object->skeleton) << c.file;
        EXPECT_EQ(loaded.object->skeleton->GetBoneCount(), c.bones) << c.file;
        ASSERT_EQ(loaded.object->GetMeshCount(), tool.size()) << c.file;
        for (std::size_t m = 0; m < tool.size(); ++m) {
            cMesh* mesh = loaded.object->GetMesh(std::uint32_t(m));
            EXPECT_EQ(mesh->name, tool[m].name);
            EXPECT_EQ(int(mesh->vertexCount), tool[m].vertices) << tool[m].name;
            EXPECT_EQ(int(mesh->indexCount / 3), tool[m].faces) << tool[m].name;
            EXPECT_TRUE(mesh->flags & kMeshSkinned);
            // Every influence names a bone of the skeleton, and as many bones weigh the mesh as
            // the tool counts.
            const cVertexAttrib* indices = mesh->GetAttribute(kMeshBoneIndices);
            const cVertexAttrib* weights = mesh->GetAttribute(kMeshBoneWeights);
            ASSERT_TRUE(indices && weights);
            std::set<int> used;
            // Bone index and weight data line up slot by slot; bone indices are bytes and must
            // stay below the skeleton's bone count.
            for (std::size_t i = 0; i < indices->data.size(); ++i) {
                EXPECT_LT(indices->data[i], c.bones);
                // Only slots with a positive weight count as a bone using the mesh, matching the
                // tool's bone figure.
                if (weights->Floats()[i] > 0.0f) used.insert(indices->data[i]);
            }
            EXPECT_EQ(int(used.size()), tool[m].bones) << tool[m].name;
        }
        // Root bones hang under the object; bone boxes were grown from the skinned meshes.
        EXPECT_EQ(loaded.object->skeleton->GetBone(0)->GetParent(), loaded.object.get());
        EXPECT_EQ(loaded.object->GetMeshFacts().boneCount, c.bones);
    }
    // Vertex counts of the first three meshes are fixed values for this model.
    Loaded bcn = Load(kModels + "X/BCN_Epileptic.X", 1);
    EXPECT_EQ(bcn.object->GetMesh(0)->vertexCount, 1170u);
    EXPECT_EQ(bcn.object->GetMesh(1)->vertexCount, 1196u);
    EXPECT_EQ(bcn.object->GetMesh(2)->vertexCount, 648u);

    // Without children the same model is flat: no skeleton and no bone attributes.
    Loaded flat = Load(kModels + "glTF2/simple_skin/simple_skin.gltf", 0);
    EXPECT_FALSE(flat.object->skeleton);
    EXPECT_FALSE(flat.object->boneQuats1);
    ASSERT_EQ(flat.object->GetMeshCount(), 1u);
    EXPECT_FALSE(flat.object->GetMesh(0)->GetAttribute(kMeshBoneWeights));
    EXPECT_FALSE(flat.object->GetMesh(0)->flags & kMeshSkinned);
}

TEST(ObjectImport, NodesWithPlainMeshesBecomeChildObjectsUnderTheirBones) {
    ChildrenReset reset;
    // The nodes give three bones but no skinned meshes, so each box is kept as a child object
    // rather than a mesh of the object.
    Loaded loaded = Load(kModels + "glTF/TwoBoxes/TwoBoxes.gltf", 1);
    EXPECT_TRUE(loaded.errors.empty());
    cObject3D& object = *loaded.object;
    ASSERT_TRUE(object.skeleton);
    ASSERT_EQ(object.skeleton->GetBoneCount(), 3u);
    EXPECT_EQ(object.GetMeshCount(), 0u);
    // Ids 1001 and 1002 come from TakeChild, in the order the children were handed over.
    EXPECT_EQ(object.childObjectIds, (std::vector<std::uint32_t>{1001, 1002}));
    ASSERT_EQ(Children().size(), 2u);
    const char* names[] = {"BottomBox", "TopBox"};
    for (int i = 0; i < 2; ++i) {
        cObject3D* child = Children()[std::size_t(i)].get();
        EXPECT_EQ(child->name, names[i]);
        EXPECT_EQ(child->objectId, 1001u + std::uint32_t(i));
        // Each child is attached to the bone of its own name.
        EXPECT_EQ(child->GetParent(), object.skeleton->FindBone(names[i]));
        ASSERT_EQ(child->GetMeshCount(), 1u);
        // 36 indices make 12 triangles, two per face of a box.
        EXPECT_EQ(child->GetMesh(0)->indexCount, 36u);
    }
    // Dropping the skeleton's bones leaves the children alive as roots.
    object.SetSkeleton(nullptr);
    EXPECT_EQ(Children()[0]->GetParent(), nullptr);
}

TEST(ObjectImport, FlatModelsTextureNamesHeightAndLineMeshes) {
    ChildrenReset reset;
    QELTest::TempDir scratch;
    Loaded duck = Load(kModels + "Collada/duck.dae", 0, 10.0f);
    EXPECT_TRUE(duck.errors.empty());
    // The texture name is kept as the file writes it, with the leading "./".
    EXPECT_EQ(duck.object->textureNames, std::vector<std::string>{"./duckCM.tga"});
    ASSERT_EQ(duck.object->GetMeshCount(), 1u);
    // A height of 10 makes the model's vertical extent 10.
    EXPECT_NEAR(duck.object->GetSizeMaxY() - duck.object->GetSizeMinY(), 10.0f, 1e-3f);

    // Lines and points are removed; the triangle meshes are the tool's (which keeps the lines).
    const std::string engine = kModels + "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
    std::vector<std::pair<int, int>> ours, theirs;
    int lineMeshes = 0;
    for (const ToolMesh& m : ToolInfo(engine, false, scratch)) {
        // Only meshes whose types are exactly "triangle" are compared; any mesh with other
        // primitives counts as a line mesh.
        if (m.types == "triangle")
            theirs.emplace_back(m.vertices, m.faces);
        else
            ++lineMeshes;
    }
    EXPECT_GT(lineMeshes, 0);
    Loaded loaded = Load(engine, 0);
    EXPECT_TRUE(loaded.errors.empty());
    for (cMesh* mesh : loaded.object->meshes)
        ours.emplace_back(int(mesh->vertexCount), int(mesh->indexCount / 3));
    // Sorting compares the pairs as a multiset, since the two sides need not list meshes in the
    // same order.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_GT(theirs.size(), 5u);
    EXPECT_EQ(ours, theirs);
}

TEST(ObjectImport, MaterialsGiveAtMostThirtyTextureNames) {
    ChildrenReset reset;
    QELTest::TempDir dir;
    // OBJ text under a name without an extension goes to the library, which reads the MTL file
    // beside it: 35 materials, each with a diffuse map and a triangle of its own.
    std::string obj = "mtllib many.mtl\n", mtl;
    // Each triangle has three vertices of its own, so face i uses the one-based indices 3i+1 to
    // 3i+3; for i = 2 that is "f 7 8 9" over (2,0,0), (2,1,0) and (3,0,0).
    for (int i = 0; i < 35; ++i) {
        const std::string n = std::to_string(i);
        mtl += "newmtl m" + n + "\nmap_Kd t" + n + ".png\n";
        obj += "v " + n + " 0 0\nv " + n + " 1 0\nv " + std::to_string(i + 1) + " 0 0\nusemtl m" + n +
               "\nf " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) + " " +
               std::to_string(3 * i + 3) + "\n";
    }
    QELTest::WriteFile(dir / "many", obj);
    QELTest::WriteFile(dir / "many.mtl", mtl);
    Loaded loaded = Load(dir / "many");
    EXPECT_TRUE(loaded.errors.empty());
    // Of 35 diffuse maps, the first 30 are kept, in material order.
    ASSERT_EQ(loaded.object->textureNames.size(), 30u);
    EXPECT_EQ(loaded.object->textureNames[0], "t0.png");
    EXPECT_EQ(loaded.object->textureNames[29], "t29.png");
}

TEST(ObjectImport, TheLibraryReadsOnlyInsideTheModelsFolder) {
    ChildrenReset reset;
    QELTest::TempDir dir;
    const std::string gltf = ReadAll(kModels + "glTF/TwoBoxes/TwoBoxes.gltf");
    const std::string bin = ReadAll(kModels + "glTF/TwoBoxes/Box.bin");
    ASSERT_FALSE(gltf.empty());
    QELTest::WriteFile(dir / "model/TwoBoxes.gltf", gltf);
    QELTest::WriteFile(dir / "model/Box.bin", bin);
    // With the buffer beside the file, the library loads one mesh, which is the baseline for the
    // refusals below.
    EXPECT_EQ(Load(dir / "model/TwoBoxes.gltf", 0).object->GetMeshCount(), 1u);
    // The same buffer named from outside the folder is not opened.
    const std::string inside = "\"Box.bin\"";
    // Three ways to name a file outside the folder: a parent-relative path, an absolute path, and
    // an absolute path with the engine's "raw:" prefix.
    for (const std::string& outside : {std::string("\"../Box.bin\""), "\"" + (dir / "Box.bin") + "\"",
                                       "\"raw:" + (dir / "Box.bin") + "\""}) {
        std::string moved = gltf;
        // Every occurrence is replaced, since the buffer name may appear more than once in the
        // text.
        for (std::size_t at; (at = moved.find(inside)) != std::string::npos;)
            moved.replace(at, inside.size(), outside);
        // The buffer does exist outside, so the failure comes from the refusal, not from a missing
        // file.
        QELTest::WriteFile(dir / "Box.bin", bin);
        QELTest::WriteFile(dir / "model/Moved.gltf", moved);
        Loaded loaded = Load(dir / "model/Moved.gltf", 0);
        EXPECT_EQ(loaded.object->GetMeshCount(), 0u) << outside;
        ASSERT_EQ(loaded.errors.size(), 1u) << outside;
        // rfind from position 0 tests that the error starts with this prefix; the library's own
        // reason follows the " - ".
        EXPECT_EQ(
            loaded.errors[0].rfind("Failed to load object \"raw:" + (dir / "model/Moved.gltf") + "\" - ", 0),
            0u)
            << loaded.errors[0];
    }
    // A subfolder of the model's folder is inside it.
    std::string sub = gltf;
    for (std::size_t at; (at = sub.find(inside)) != std::string::npos;)
        sub.replace(at, inside.size(), "\"sub/Box.bin\"");
    QELTest::WriteFile(dir / "model/sub/Box.bin", bin);
    QELTest::WriteFile(dir / "model/Sub.gltf", sub);
    EXPECT_EQ(Load(dir / "model/Sub.gltf", 0).object->GetMeshCount(), 1u);

    // A missing file with a library extension fails as an error, where a missing OBJ gave a
    // warning.
    Loaded missing = Load(dir / "none.fbx", 0);
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_EQ(missing.errors[0].rfind("Failed to load object \"raw:" + (dir / "none.fbx") + "\" - ", 0), 0u);
}

// ---- saving ----

TEST(ObjectSave, WritesObjAndDaeTheToolReadsBack) {
    QELTest::TempDir dir;
    cObject3D object;
    // Each mesh is made with the object as its owner and then added to it.
    auto* box = new cMesh(&object);
    box->CreateBox(2, 4, 6);
    object.AddMesh(box);
    auto* sphere = new cMesh(&object);
    sphere->CreateSphere(1, 6, 8);
    object.AddMesh(sphere);
    std::vector<int> ours;
    // Triangle counts per mesh, sorted so they can be compared regardless of mesh order.
    for (cMesh* mesh : object.meshes) ours.push_back(int(mesh->indexCount / 3));
    std::sort(ours.begin(), ours.end());
    for (const char* name : {"saved.obj", "saved.DAE"}) {
        CapturedReports reports;
        // The extension is matched regardless of case, as "saved.DAE" shows.
        object.Save(("raw:" + (dir / name)).c_str());
        EXPECT_TRUE(reports.Errors().empty()) << name;
        int status = 0;
        // "-r" reads the file raw, without post-processing, so mesh splits reflect what was
        // written.
        const std::string info = QELTest::RunTool({"assimp", "info", dir / name, "-r"}, status, dir.Path());
        ASSERT_EQ(status, 0) << info;
        // Read raw: the collada reader keeps our meshes, the OBJ reader makes one of them.
        std::vector<int> theirs;
        const std::regex line(R"(\s+\d+ \((.*)\): \[(\d+) / (\d+) / (\d+) \| ([a-z ]+)\])");
        for (auto it = std::sregex_iterator(info.begin(), info.end(), line); it != std::sregex_iterator();
             ++it)
            theirs.push_back(std::stoi((*it)[4]));
        std::sort(theirs.begin(), theirs.end());
        if (std::string(name) == "saved.obj")
            EXPECT_EQ(theirs, std::vector<int>{ours[0] + ours[1]}) << info;
        else
            EXPECT_EQ(theirs, ours) << info;
    }
    // A saved file reloads with the same box.
    Loaded back = Load(dir / "saved.obj");
    // A box of 2 by 4 by 6 reloads with z down to -3 and y up to 2, half of 6 and half of 4.
    EXPECT_NEAR(back.object->GetSizeMinZ(), -3.0f, 1e-5f);
    EXPECT_NEAR(back.object->GetSizeMaxY(), 2.0f, 1e-5f);
}

TEST(ObjectSave, RefusesOtherExtensions) {
    QELTest::TempDir dir;
    cObject3D object;
    const std::pair<std::string, std::string> cases[] = {
        {"raw:" + (dir / "saved"), "Failed to save object, no file extension found"},
        {"raw:" + (dir / "saved.stl"),
         "Failed to save object, unrecognised fileextension. Only .DAE and .OBJ are "
         "currently supported"},
        {"raw:" + (dir / "saved.ply"),
         "Failed to save object, unrecognised fileextension. Only .DAE and .OBJ are "
         "currently supported"},
    };
    for (const auto& [name, message] : cases) {
        CapturedReports reports;
        object.Save(name.c_str());
        EXPECT_EQ(reports.Errors(), std::vector<std::string>{message}) << name;
        // Dropping the four-character "raw:" gives the real path, which must not exist after a
        // refused save.
        EXPECT_FALSE(std::fopen(name.substr(4).c_str(), "rb")) << name;
    }
}

// An imported mesh record made by hand: what the builder keeps of weights, faces and colours.
TEST(ObjectImport, ImportedMeshWeightsFacesAndColours) {
    cObject3D object;
    std::vector<Bone3D*> bones;
    // Five bones, a to e, whose positions 0 to 4 become the stored bone indices.
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        bones.push_back(new Bone3D);
        bones.back()->name = name;
    }
    auto skeleton = std::make_unique<Skeleton3D>();
    skeleton->SetBones(bones);
    object.SetSkeleton(std::move(skeleton));

    aiMesh record;
    record.mNumVertices = 8;
    record.mVertices = new aiVector3D[8];
    // Eight vertices at (v, v % 2, 0).
    for (unsigned v = 0; v < 8; ++v) record.mVertices[v] = aiVector3D(float(v), float(v % 2), 0);
    record.mColors[0] = new aiColor4D[8];
    // Out-of-range colour channels and a NaN alpha, which the builder must turn into bytes.
    for (unsigned v = 0; v < 8; ++v) record.mColors[0][v] = aiColor4D(2.0f, -1.0f, 0.5f, std::nanf(""));
    record.mNumFaces = 3;
    record.mFaces = new aiFace[3];
    // The middle face names vertex 9 of only 8 and is dropped, so two triangles remain.
    const unsigned corners[3][3] = {{0, 1, 2}, {5, 6, 9}, {7, 6, 5}};
    for (unsigned f = 0; f < 3; ++f) {
        record.mFaces[f].mNumIndices = 3;
        record.mFaces[f].mIndices = new unsigned[3]{corners[f][0], corners[f][1], corners[f][2]};
    }
    // Six bones weigh vertex 7: "x" is no bone of the skeleton, the fifth real one is dropped.
    const char* names[] = {"x", "a", "b", "c", "d", "e"};
    record.mNumBones = 6;
    record.mBones = new aiBone*[6];
    for (unsigned b = 0; b < 6; ++b) {
        record.mBones[b] = new aiBone;
        record.mBones[b]->mName = aiString(names[b]);
        record.mBones[b]->mNumWeights = 2;
        record.mBones[b]->mWeights =
            new aiVertexWeight[2]{aiVertexWeight(7, 0.1f * float(b + 1)), aiVertexWeight(8, 1.0f)};
    }
    CapturedReports reports;
    cMesh mesh(&object);
    // Height 0 and children on, so the skin attributes are built against the object's skeleton.
    mesh.CreateFromImportedMesh(record, 0.0f, 1);
    EXPECT_TRUE(mesh.flags & kMeshSkinned);
    EXPECT_EQ(mesh.importScale, 1.0f);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 7, 6, 5}));
    const cVertexAttrib* weights = mesh.GetAttribute(kMeshBoneWeights);
    const cVertexAttrib* indices = mesh.GetAttribute(kMeshBoneIndices);
    ASSERT_TRUE(weights && indices);
    // Vertex 7's four slots start at 7 × 4 = 28: "x" (0.1) is skipped, a to d give 0.2 to 0.5, and
    // e's 0.6 is the fifth and is dropped.
    EXPECT_EQ(std::vector<float>(weights->Floats() + 28, weights->Floats() + 32),
              (std::vector<float>{0.2f, 0.3f, 0.4f, 0.5f}));
    // Slot values 0 to 3 are the skeleton positions of a to d.
    EXPECT_EQ(std::vector<std::uint8_t>(indices->data.begin() + 28, indices->data.end()),
              (std::vector<std::uint8_t>{0, 1, 2, 3}));
    const std::string warning = "Object 0 has more than 4 bone weights per vertex, QEL only supports 4 "
                                "weights, the rest will be ignored";
    // Once per run: an earlier test in this process may have used it up.
    EXPECT_LE(reports.Warnings().size(), 1u);
    if (!reports.Warnings().empty()) {
        EXPECT_EQ(reports.Warnings()[0], warning);
    }
    const cVertexAttrib* color = mesh.GetAttribute(kMeshColor);
    ASSERT_TRUE(color);
    // 2.0 becomes 255, -1.0 becomes 0, 0.5 becomes 127 (0.5 × 255 = 127.5, cut down), and the NaN
    // alpha becomes 0.
    EXPECT_EQ(std::vector<std::uint8_t>(color->data.begin(), color->data.begin() + 4),
              (std::vector<std::uint8_t>{255, 0, 127, 0}));
}
