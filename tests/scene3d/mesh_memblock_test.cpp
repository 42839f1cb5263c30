// Meshes written to and read from memory blocks: the layout as a Python struct reader sees it,
// round trips, the refusals (each leaving the mesh as it was), byte attributes, instances, the
// object and memblock commands, and the vertex accessors over well-formed and malformed blocks.
#include "foundation/memblock.h"
#include "object_program_support.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using namespace QEL;
using QELTest::Call;

namespace {

using MeshMemblock = QELTest::ObjectProgramTest;

// Writes the four bytes of value in host byte order at offset at, through memcpy so the offset
// needs no alignment; at + 4 must not pass the end of bytes.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(&bytes[at], &value, 4);
}
// Grows the string by four zero bytes and then overwrites them, so the new word always lands at
// the current end.
void Append32(std::string& bytes, std::uint32_t value) {
    bytes.append(4, '\0');
    Put32(bytes, bytes.size() - 4, value);
}
// Appends the float's raw four bytes in host byte order, the same way the mesh stores float
// attributes.
void AppendFloat(std::string& bytes, float value) {
    bytes.append(reinterpret_cast<const char*>(&value), 4);
}

// One attribute record as the block stores it: four single bytes followed by a name field of
// length bytes. A record therefore takes 4 + length bytes, so "position" with length 12 takes 16,
// which is why the tests place payloads at 24 + 16.
struct Record {
    std::uint8_t type, components, normalise, length;
    std::string name;
};

// A block with the header's counts, the records and the payload (vertices then indices); the
// size and offset words are left 0, which readers must not need.
std::string Block(std::uint32_t vertices, std::uint32_t indices, const std::vector<Record>& records,
                  const std::string& payload) {
    // The header is six 32-bit words: vertex count at 0, index count at 4 and record count at 8.
    // The words at 12, 16 and 20 are left zero here and are set by hand in the tests that need
    // them.
    std::string bytes(24, '\0');
    Put32(bytes, 0, vertices);
    Put32(bytes, 4, indices);
    Put32(bytes, 8, std::uint32_t(records.size()));
    for (const Record& r : records) {
        bytes += char(r.type);
        bytes += char(r.components);
        bytes += char(r.normalise);
        bytes += char(r.length);
        std::string field = r.name;
        // The name is padded with zeros or cut to exactly length bytes, so "color" with length 8
        // becomes five letters and three zeros, and the next record starts right after.
        field.resize(r.length, '\0');
        bytes += field;
    }
    // The payload follows the last record directly, so vertex data begins at 24 plus the sum of 4
    // + length over all records.
    return bytes + payload;
}

// A triangle with only positions: (0,0,0), (1,0,0), (0,2,0).
std::string Triangle() {
    // Nine floats give a 36-byte payload, so the whole block is 24 + 16 + 36 = 76 bytes with no
    // index data.
    std::string payload;
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 2.f, 0.f}) AppendFloat(payload, v);
    // The record reads type 0, 3 components, no normalise flag and a 12-byte name field.
    return Block(3, 0, {{0, 3, 0, 12, "position"}}, payload);
}

// The block goes into the global memblock table under id. Tests that reuse an id take it back with
// Erase and delete the returned pointer before inserting the next one.
cMemblock* PutBlock(std::uint32_t id, const std::string& bytes) {
    auto* block = new cMemblock(id, std::uint32_t(bytes.size()));
    std::memcpy(block->data, bytes.data(), bytes.size());
    GetMemblockTable().Insert(block, id);
    return block;
}

// Copies every byte of the block, including embedded zeros, so whole blocks or their tails can be
// compared as strings.
std::string BlockText(const cMemblock& block) {
    return std::string(reinterpret_cast<const char*>(block.data), block.size);
}

// Reads vertexCount × components floats from the position attribute, or returns an empty vector
// when the mesh has none, so "no positions" and "empty mesh" compare equal.
std::vector<float> Positions(const cMesh& mesh) {
    const cVertexAttrib* p = mesh.GetAttribute(kMeshPosition);
    return p ? std::vector<float>(p->Floats(), p->Floats() + mesh.vertexCount * p->components)
             : std::vector<float>();
}

} // namespace

TEST_F(MeshMemblock, BoxLayoutAsAStructReaderSeesIt) {
    cObject3D* box = Box(1, 2, 4, 6);
    // Writes mesh 1 of object 1 into memblock 10. Mesh numbers count from 1: the refusals below
    // show that 0 is out of range.
    Run(Call("CREATEMEMBLOCKFROMOBJECTMESH_0_L_L_L", {"10", "1", "1"}));
    const cMemblock* block = FindMemblock(10);
    ASSERT_NE(block, nullptr);
    QELTest::TempDir dir;
    ASSERT_TRUE(QELTest::WriteFile(dir / "box.bin", BlockText(*block)));
    int status = 0;
    // An external Python reader parses the saved file on its own. Its printed lines therefore
    // check the byte layout independently of the C++ reader.
    const std::string out = QELTest::RunTool(
        {QEL_SYSTEM_PYTHON, QEL_SCENE3D_TEST_DIR "/mesh_memblock_reader.py", dir / "box.bin"}, status,
        dir.Path());
    ASSERT_EQ(status, 0) << out;
    // The header traces as follows: 24 vertices, 36 indices, 3 records, and a stride of 32 from
    // (3+3+2) floats × 4. Vertex data starts at 60 = 24 + 16 + 12 + 8 record bytes, and index data
    // starts at 828 = 60 + 24 × 32.
    EXPECT_NE(out.find("header=24,36,3,32,60,828\n"), std::string::npos) << out;
    // 972 = 828 + 36 indices × 4 bytes, so the indices are stored as 32-bit words and nothing
    // follows them.
    EXPECT_NE(out.find("size=972\n"), std::string::npos) << out;
    // Each record is listed as name:type:components:length. The name fields are sized 12, 8 and 4,
    // the shortest multiple of 4 that holds each name.
    EXPECT_NE(out.find("records=position:0:3:12,normal:0:3:8,uv:0:2:4\n"), std::string::npos) << out;
    const cMesh& mesh = *box->GetMesh(0);
    char first[128];
    const float* p = mesh.GetAttribute(kMeshPosition)->Floats();
    const float* n = mesh.GetAttribute(kMeshNormal)->Floats();
    const float* uv = mesh.GetAttribute(kMeshUV)->Floats();
    // Vertex 0 in the file interleaves position, normal and uv, so the reader's first line must
    // equal the mesh's own three attribute arrays read separately.
    std::snprintf(first, sizeof first, "vertex0=%g,%g,%g,%g,%g,%g,%g,%g\n", p[0], p[1], p[2], n[0], n[1],
                  n[2], uv[0], uv[1]);
    EXPECT_NE(out.find(first), std::string::npos) << out;
    std::string indices = "indices=";
    for (std::uint32_t i = 0; i < mesh.indexCount; ++i)
        indices += (i ? "," : "") + std::to_string(mesh.indices[i]);
    EXPECT_NE(out.find(indices + "\n"), std::string::npos) << out;
    EXPECT_TRUE(run.Errors().empty());
}

TEST_F(MeshMemblock, RoundTripKeepsTheAttributesAndIgnoresTheStoredSizes) {
    cObject3D* box = Box(1, 2, 4, 6);
    cMesh* mesh = box->GetMesh(0);
    Run(Call("CREATEMEMBLOCKFROMOBJECTMESH_0_L_L_L", {"10", "1", "1"}));
    cMemblock* block = FindMemblock(10);
    const std::vector<float> before = Positions(*mesh);
    // The attribute vector's address is kept to show that reading back the same layout reuses the
    // mesh's attribute storage rather than replacing it.
    const cVertexAttrib* attributes = mesh->attributes.data();
    const AABox bounds = mesh->bounds;
    // Move vertex 0 through the accessors, then read the block back into the mesh with its size and
    // offset words spoilt (the accessors need them, the mesh reader does not).
    Run(Call("SETMESHMEMBLOCKVERTEXPOSITION_0_L_L_F_F_F", {"10", "0", "9.5", "-1.0", "2.0"}));
    // Words 12, 16 and 20 (stride, vertex offset and index offset in the layout above) are filled
    // with 0xAB bytes. The mesh reader must derive these positions from the counts and records
    // instead.
    for (int word : {12, 16, 20}) std::memset(block->data + word, 0xAB, 4);
    Run(Call("SETOBJECTMESHFROMMEMBLOCK_0_L_L_L", {"1", "1", "10"}));
    EXPECT_TRUE(run.Errors().empty()) << run.LastError();
    EXPECT_EQ(mesh->attributes.data(), attributes);
    std::vector<float> after = Positions(*mesh);
    EXPECT_EQ(after[0], 9.5f);
    // Only vertex 0's position was moved. Restoring its three floats makes every other vertex
    // comparable with the original.
    after[0] = before[0], after[1] = before[1], after[2] = before[2];
    EXPECT_EQ(after, before);
    // The bounds are recomputed from the data read back: maxX follows the moved vertex, while minZ
    // keeps the box's value.
    EXPECT_EQ(mesh->bounds.maxX, 9.5f);
    EXPECT_EQ(mesh->bounds.minZ, bounds.minZ);
    EXPECT_EQ(RunFloat(Call("GETOBJECTMESHSIZEMAXX_F_L_L", {"1", "1"})), 9.5f);
}

TEST_F(MeshMemblock, RefusedBlocksLeaveTheMeshAsItWas) {
    const std::string triangle = Triangle();
    // The block is one byte short of the 36-byte position payload the header claims.
    std::string shortBlock = triangle.substr(0, triangle.size() - 1);
    std::string type2 = triangle, five = triangle, length6 = triangle, badIndex;
    // Byte 24 is the first record's type, 25 its component count and 27 its name length. Six is
    // refused because the name length must be a multiple of 4.
    type2[24] = 2;
    five[25] = 5;
    length6[27] = 6;
    {
        // substr(40) is the 36-byte position payload. Index 3 equals the vertex count 3, so the
        // last index is out of range.
        std::string payload = triangle.substr(24 + 16);
        Append32(payload, 0), Append32(payload, 1), Append32(payload, 3);
        badIndex = Block(3, 3, {{0, 3, 0, 12, "position"}}, payload);
    }
    // A bare header claiming 256 records, one past the limit. The expected message shows that the
    // record count is checked before the block's size is compared with what the records would
    // need.
    std::string tooMany(24, '\0');
    Put32(tooMany, 8, 256);
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {shortBlock, "memblock is too small for the data it claims to contain"},
        {triangle.substr(0, 30), "memblock is too small for the data it claims to contain"},
        {type2, "vertex attribute data type must be 0 or 1"},
        {five, "vertex attribute component count must be between 1 and 4"},
        {length6, "vertex attribute name length must be a multiple of 4"},
        {badIndex, "an index is not below the vertex count"},
        {tooMany, "a mesh can hold at most 255 vertex attributes"},
    };
    cObject3D* box = Box(1, 2, 4, 6);
    cMesh* mesh = box->GetMesh(0);
    const std::vector<float> before = Positions(*mesh);
    // Every case reuses memblock 20, so each round erases and deletes it before the next PutBlock
    // inserts a new one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        PutBlock(20, c.bytes);
        Run(Call("SETOBJECTMESHFROMMEMBLOCK_0_L_L_L", {"1", "1", "20"}));
        EXPECT_EQ(run.LastError(), std::string("Failed to set mesh from memblock data, ") + c.message);
        EXPECT_EQ(Positions(*mesh), before);
        // The box's 24 vertices survive each refusal, and so do its positions.
        EXPECT_EQ(mesh->vertexCount, 24u);
        delete GetMemblockTable().Erase(20);
    }
}

TEST_F(MeshMemblock, NewLayoutsNamesSkinningAndByteAttributes) {
    cObject3D* box = Box(1, 2, 4, 6);
    cMesh* mesh = box->GetMesh(0);
    // Same types and counts under other names: the mesh keeps its names.
    Run(Call("CREATEMEMBLOCKFROMOBJECTMESH_0_L_L_L", {"10", "1", "1"}));
    cMemblock* block = FindMemblock(10);
    // Offset 28 is the first record's name field (24 header bytes plus 4 record bytes). Eight
    // bytes, "abcdefg" and its terminator, replace "position" while the types and counts stay the
    // same.
    std::memcpy(block->data + 28, "abcdefg", 8);
    Run(Call("SETOBJECTMESHFROMMEMBLOCK_0_L_L_L", {"1", "1", "10"}));
    EXPECT_EQ(mesh->attributes[0].name, "position");

    // A new layout with bone indices (bytes, 4 components) and a 3-component byte colour: the
    // colour takes the first three bytes of its word, and writing it back pads with zeros.
    std::string payload;
    // Each vertex takes 20 bytes: a 12-byte position (v, v², 0), four bone-index bytes and a
    // four-byte colour word. For v = 2 the y value is 4, which gives the maxY checked below.
    for (int v = 0; v < 3; ++v) {
        for (float f : {float(v), float(v * v), 0.f}) AppendFloat(payload, f);
        payload += std::string{char(v), 1, 2, 3};
        // The fourth colour byte, 99, lies outside the three colour components and must be dropped
        // on reading.
        payload += std::string{char(10 + v), char(20 + v), char(30 + v), char(99)};
    }
    // The colour record's normalise byte is 7, and the mesh stores it as 1. A "color" name needs
    // an 8-byte field.
    PutBlock(11, Block(3, 0, {{0, 3, 0, 12, "position"}, {1, 4, 0, 12, "boneindices"}, {1, 3, 7, 8, "color"}},
                       payload));
    Run(Call("SETOBJECTMESHFROMMEMBLOCK_0_L_L_L", {"1", "1", "11"}));
    EXPECT_TRUE(run.Errors().empty()) << run.LastError();
    EXPECT_TRUE(mesh->flags & kMeshSkinned);
    ASSERT_EQ(mesh->attributes.size(), 3u);
    const cVertexAttrib* color = mesh->GetAttribute(kMeshColor);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->normalise, 1);
    // Only the three colour components of each vertex are kept: 10,20,30 then 11,21,31 then
    // 12,22,32, with no 99s.
    EXPECT_EQ(color->data, (std::vector<std::uint8_t>{10, 20, 30, 11, 21, 31, 12, 22, 32}));
    EXPECT_EQ(mesh->bounds.maxY, 4.0f);
    Run(Call("CREATEMEMBLOCKFROMOBJECTMESH_0_L_L_L", {"12", "1", "1"}));
    std::string expected = payload;
    // The padding byte of vertex v's colour word sits at v × 20 + 19. The mesh writes it as zero,
    // so the expected payload differs from the input only there.
    for (int v = 0; v < 3; ++v) expected[v * 20 + 19] = 0;
    // The skipped prefix is 24 header bytes plus 16 + 16 + 12 record bytes. With no indices, the
    // rest is exactly the vertex payload.
    EXPECT_EQ(BlockText(*FindMemblock(12)).substr(24 + 16 + 16 + 12), expected);
    EXPECT_EQ(RunInt(Call("GETMESHMEMBLOCKVERTEXGREEN_L_L_L", {"12", "2"})), 22);

    // A refused block still ends the skinning: the flag follows the records read.
    PutBlock(13, Block(3, 0, {{0, 3, 0, 12, "position"}, {7, 3, 0, 4, "x"}}, ""));
    Run(Call("SETOBJECTMESHFROMMEMBLOCK_0_L_L_L", {"1", "1", "13"}));
    EXPECT_FALSE(mesh->flags & kMeshSkinned);
    EXPECT_EQ(mesh->attributes.size(), 3u);
}

TEST_F(MeshMemblock, InstancesWriteTheirSourceAndTakeOwnDataWhenSet) {
    cObject3D* source = Box(1, 2, 4, 6);
    // Mode 1 makes object 2 an instance of object 1's data.
    auto* instance = new cObject3D(*source, 1);
    InsertObject(instance, 2);
    Run(Call("CREATEMEMBLOCKFROMOBJECTMESH_0_L_L_L", {"10", "2", "1"}) +
        Call("CREATEMEMBLOCKFROMOBJECTMESH_0_L_L_L", {"11", "1", "1"}));
    // Both blocks are byte for byte the same and 972 bytes long, so the instance's mesh is written
    // from its source's data.
    EXPECT_EQ(BlockText(*FindMemblock(10)), BlockText(*FindMemblock(11)));
    EXPECT_EQ(FindMemblock(10)->size, 972u);

    PutBlock(12, Triangle());
    // Setting the instance's mesh gives it its own data: its source link is cleared and the source
    // keeps its 24 vertices.
    Run(Call("SETOBJECTMESHFROMMEMBLOCK_0_L_L_L", {"2", "1", "12"}));
    EXPECT_TRUE(run.Errors().empty()) << run.LastError();
    EXPECT_EQ(instance->GetMesh(0)->instanceSource, nullptr);
    EXPECT_EQ(instance->GetMesh(0)->vertexCount, 3u);
    EXPECT_EQ(source->GetMesh(0)->vertexCount, 24u);
    // The source can go: the instance's mesh no longer draws its data.
    DeleteObject(1);
    EXPECT_EQ(instance->GetMesh(0)->vertexCount, 3u);
}

TEST_F(MeshMemblock, ObjectAndMemblockCommands) {
    Box(1, 2, 4, 6);
    PutBlock(10, Triangle());
    // Eight bytes cannot hold even the 24-byte header, so any mesh read from this block fails its
    // size check.
    PutBlock(11, std::string(8, '\0'));
    // The form without _0_ picks a free object ID and returns it; here the first free one is
    // 100001.
    EXPECT_EQ(RunInt(Call("CREATEOBJECTFROMMESHMEMBLOCK_L_L", {"10"})), 100001);
    EXPECT_EQ(GetObjectPtr(100001)->GetMesh(0)->vertexCount, 3u);
    // The largest y of the triangle (0,0,0), (1,0,0), (0,2,0) is 2.
    EXPECT_EQ(RunFloat(Call("GETOBJECTSIZEMAXY_F_L", {"100001"})), 2.0f);
    Run(Call("ADDOBJECTMESHFROMMEMBLOCK_0_L_L", {"1", "10"}));
    EXPECT_EQ(GetObjectPtr(1)->GetMeshCount(), 2u);
    // Memblock IDs are counted separately from object IDs, so the first free memblock is also
    // 100001. It holds mesh 2, the added triangle.
    EXPECT_EQ(RunInt(Call("CREATEMEMBLOCKFROMOBJECTMESH_L_L_L", {"1", "2"})), 100001);
    // 24 header bytes, one 16-byte position record and 3 × 12 vertex bytes. There are no index
    // bytes because the triangle has no indices.
    EXPECT_EQ(FindMemblock(100001)->size, 24u + 16 + 36);
    EXPECT_TRUE(run.Errors().empty()) << run.LastError();

    // A block that is no mesh still makes the object, with one empty mesh, after the mesh's report.
    Run(Call("CREATEOBJECTFROMMESHMEMBLOCK_0_L_L", {"5", "11"}));
    EXPECT_EQ(run.LastError(),
              "Failed to set mesh from memblock data, memblock is too small for the data it claims "
              "to contain");
    ASSERT_NE(GetObjectPtr(5), nullptr);
    EXPECT_EQ(GetObjectPtr(5)->GetMesh(0)->vertexCount, 0u);

    const struct {
        std::string code;
        const char* message;
    } cases[] = {
        {Call("CREATEMEMBLOCKFROMOBJECTMESH_0_L_L_L", {"0", "9", "1"}),
         "Failed to create memblock, ID must be greater than 0"},
        {Call("CREATEMEMBLOCKFROMOBJECTMESH_0_L_L_L", {"10", "1", "1"}),
         "Failed to create memblock 10 from object 1, memblock already exists"},
        {Call("CREATEMEMBLOCKFROMOBJECTMESH_0_L_L_L", {"20", "9", "1"}),
         "Failed to create mesh memblock from object 9, object does not exist"},
        {Call("CREATEMEMBLOCKFROMOBJECTMESH_0_L_L_L", {"20", "1", "0"}),
         "Failed to create memblock from object 1 mesh 0 - mesh index is out of range"},
        {Call("CREATEMEMBLOCKFROMOBJECTMESH_0_L_L_L", {"20", "1", "3"}),
         "Failed to create memblock from object 1 mesh 3 - mesh index is out of range"},
        {Call("CREATEMEMBLOCKFROMOBJECTMESH_L_L_L", {"1", "-1"}) + "    STOREGINT r\n",
         "Failed to create memblock from object 1 mesh -1 - mesh index is out of range"},
        {Call("CREATEOBJECTFROMMESHMEMBLOCK_0_L_L", {"0", "10"}),
         "Failed to create object 0, ID must be greater than 0"},
        {Call("CREATEOBJECTFROMMESHMEMBLOCK_0_L_L", {"1", "10"}),
         "Failed to create object 1 from mesh memblock - object ID already exists"},
        {Call("CREATEOBJECTFROMMESHMEMBLOCK_0_L_L", {"6", "30"}),
         "Failed to create object 6 from memblock 30, memblock does not exist"},
        {Call("CREATEOBJECTFROMMESHMEMBLOCK_L_L", {"30"}) + "    STOREGINT r\n",
         "Failed to create object 100002 from memblock 30, memblock does not exist"},
        {Call("ADDOBJECTMESHFROMMEMBLOCK_0_L_L", {"9", "10"}),
         "Failed to add object mesh from memblock - object 9 does not exist"},
        {Call("ADDOBJECTMESHFROMMEMBLOCK_0_L_L", {"1", "30"}),
         "Failed to add object mesh from memblock 30, memblock does not exist"},
    };
    // The table counts are taken so that, after all the refusals, it can be shown that none of
    // them left an object or memblock behind.
    const std::uint32_t objects = ObjectTable().GetCount();
    const std::uint32_t blocks = GetMemblockTable().GetCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // r is preset to 7 before each case. A free-ID form that fails must then not store the ID
        // it would have used, 100002, as the messages show.
        Run("    PUSHINT 7\n    STOREGINT r\n" + c.code);
        EXPECT_EQ(run.LastError(), c.message);
        EXPECT_NE(run.Int("r"), 100002); // the free-ID forms answer 0 when nothing was made
    }
    EXPECT_EQ(ObjectTable().GetCount(), objects);
    EXPECT_EQ(GetMemblockTable().GetCount(), blocks);
    // The failed ADDOBJECTMESHFROMMEMBLOCK calls added no mesh to object 1, which still has the
    // two from before.
    EXPECT_EQ(GetObjectPtr(1)->GetMeshCount(), 2u);
}

TEST_F(MeshMemblock, AccessorsReadAndWriteOneVertex) {
    cObject3D* box = Box(1, 2, 4, 6);
    Run(Call("CREATEMEMBLOCKFROMOBJECTMESH_0_L_L_L", {"10", "1", "1"}));
    const cMesh& mesh = *box->GetMesh(0);
    const float* p = mesh.GetAttribute(kMeshPosition)->Floats();
    // Vertex 5's y is the second of its three position floats, at index 5 × 3 + 1.
    EXPECT_EQ(RunFloat(Call("GETMESHMEMBLOCKVERTEXY_F_L_L", {"10", "5"})), p[5 * 3 + 1]);
    EXPECT_EQ(RunFloat(Call("GETMESHMEMBLOCKVERTEXNORMALZ_F_L_L", {"10", "5"})),
              mesh.GetAttribute(kMeshNormal)->Floats()[5 * 3 + 2]);
    const struct {
        std::string set;
        const char* get;
        float value;
    } floats[] = {
        {Call("SETMESHMEMBLOCKVERTEXPOSITION_0_L_L_F_F_F", {"10", "3", "1.5", "2.5", "3.5"}),
         "GETMESHMEMBLOCKVERTEXZ_F_L_L", 3.5f},
        {Call("SETMESHMEMBLOCKVERTEXNORMAL_0_L_L_F_F_F", {"10", "3", "0.25", "0.5", "0.75"}),
         "GETMESHMEMBLOCKVERTEXNORMALX_F_L_L", 0.25f},
        {Call("SETMESHMEMBLOCKVERTEXUV_0_L_L_F_F", {"10", "3", "0.125", "0.625"}),
         "GETMESHMEMBLOCKVERTEXV_F_L_L", 0.625f},
    };
    // Each set and its matching get run in one program on vertex 3, so the value read is the one
    // just written.
    for (const auto& c : floats) EXPECT_EQ(RunFloat(c.set + Call(c.get, {"10", "3"})), c.value) << c.get;
    // Vertex 2's position is untouched by vertex 3's writes.
    EXPECT_EQ(RunFloat(Call("GETMESHMEMBLOCKVERTEXX_F_L_L", {"10", "2"})), p[6]);
    // An index past the last vertex is taken while its bytes (here the indices) lie inside the block.
    float beyond;
    // Vertex 26's x would sit at 60 + 26 × 32 = 892, inside the index data that runs from 828 to
    // 972. The accessor reads those bytes instead of refusing the vertex.
    std::memcpy(&beyond, FindMemblock(10)->data + 60 + 26 * 32, 4);
    EXPECT_EQ(RunFloat(Call("GETMESHMEMBLOCKVERTEXX_F_L_L", {"10", "26"})), beyond);
    EXPECT_TRUE(run.Errors().empty()) << run.LastError();

    // Colour: clamped to bytes in a 4-byte word.
    std::string payload;
    // Each vertex takes 16 bytes: the position (v, 0, 0) and a zeroed colour word.
    for (int v = 0; v < 3; ++v) {
        for (float f : {float(v), 0.f, 0.f}) AppendFloat(payload, f);
        Append32(payload, 0);
    }
    std::string colored = Block(3, 0, {{0, 3, 0, 12, "position"}, {1, 4, 1, 8, "color"}}, payload);
    // Block leaves the stride and vertex-offset words zero, and the accessors need them. The
    // stride is 16 = 12 + 4, and vertex data starts at 52 = 24 + 16 + 12.
    Put32(colored, 12, 16);
    Put32(colored, 16, 24 + 16 + 12);
    PutBlock(11, colored);
    // The components 300, -5, 128 and 255 are clamped into byte range, giving 255, 0, 128, 255.
    Run(Call("SETMESHMEMBLOCKVERTEXCOLOR_0_L_L_L_L_L_L", {"11", "1", "300", "-5", "128", "255"}));
    // Vertex 1 starts at 52 + 16, and its colour word follows its 12-byte position.
    const std::uint8_t* word = FindMemblock(11)->data + 52 + 16 + 12;
    EXPECT_EQ(std::vector<int>(word, word + 4), (std::vector<int>{255, 0, 128, 255}));
    EXPECT_EQ(RunInt(Call("GETMESHMEMBLOCKVERTEXRED_L_L_L", {"11", "1"})), 255);
    EXPECT_EQ(RunInt(Call("GETMESHMEMBLOCKVERTEXBLUE_L_L_L", {"11", "1"})), 128);
    EXPECT_EQ(RunInt(Call("GETMESHMEMBLOCKVERTEXALPHA_L_L_L", {"11", "0"})), 0);

    // The place found is cached: once found, a record renamed behind the first two letters still
    // answers, while a fresh block with that name has no position.
    EXPECT_EQ(RunFloat(Call("GETMESHMEMBLOCKVERTEXX_F_L_L", {"11", "1"})), 1.0f);
    std::memcpy(FindMemblock(11)->data + 28, "poXXXXX", 8);
    EXPECT_EQ(RunFloat(Call("GETMESHMEMBLOCKVERTEXX_F_L_L", {"11", "2"})), 2.0f);
    // The cached location for this block is 28, where the first record's name field begins.
    EXPECT_EQ(FindMemblock(11)->positionLocation[0], 28);
    EXPECT_TRUE(run.Errors().empty()) << run.LastError();
}

TEST_F(MeshMemblock, AccessorsRefuseMalformedBlocks) {
    std::string noStride = Triangle();
    // The vertex data offset is 40 = 24 + one 16-byte record. The copies below all share it, and
    // each changes only the stride or the name.
    Put32(noStride, 16, 24 + 16);
    std::string longer = noStride, empty = noStride, pastEnd = noStride, shortStride = noStride;
    Put32(noStride, 12, 0);
    Put32(longer, 12, 12);
    // The 12-byte field now spells "positionX", so no record is named exactly "position" even
    // though its length byte is still 12.
    std::memcpy(&longer[28], "positionX\0\0", 12);
    Put32(empty, 12, 12);
    // A name length of 0 leaves the record without a name field.
    empty[27] = 0;
    Put32(pastEnd, 12, 12);
    // A name length of 200 runs far past the 76-byte block.
    pastEnd[27] = char(200);
    // A stride of 8 is shorter than the 12-byte position it must contain.
    Put32(shortStride, 12, 8);
    std::string good = noStride;
    // A stride of 12 and an offset of 40 make the triangle readable by the accessors.
    Put32(good, 12, 12);
    const std::string kHead = "Failed to get memblock 20 vertex Z";
    const struct {
        std::string bytes;
        int vertex;
        std::string ending;
    } cases[] = {
        {std::string(23, '\0'), 0, ", memblock is not big enough to be holding a mesh"},
        {std::string(24, '\0'), 0, ", no position attribute found for this mesh"},
        {longer, 0, ", no position attribute found for this mesh"},
        {good, -1, ", memblock is not holding a mesh or it is not formatted correctly"},
        {good, 3, ", memblock is not holding a mesh or it is not formatted correctly"},
        {empty, 0, ", memblock is not holding a mesh or it is not formatted correctly"},
        {pastEnd, 0, ", memblock is not holding a mesh or it is not formatted correctly"},
        {shortStride, 0, ", memblock is not holding a mesh or it is not formatted correctly"},
        {noStride, 0, ", memblock is not holding a mesh or it is not formatted correctly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        PutBlock(20, c.bytes);
        // Each refusal makes the getter answer 0.0 and report its own reason.
        EXPECT_EQ(RunFloat(Call("GETMESHMEMBLOCKVERTEXZ_F_L_L", {"20", std::to_string(c.vertex)})), 0.0f);
        EXPECT_EQ(run.LastError(), kHead + c.ending);
        delete GetMemblockTable().Erase(20);
    }
    Run(Call("SETMESHMEMBLOCKVERTEXUV_0_L_L_F_F", {"21", "0", "1.0", "1.0"}));
    EXPECT_EQ(run.LastError(), "Failed to set memblock 21 vertex UV, memblock does not exist");
    PutBlock(21, good);
    Run(Call("SETMESHMEMBLOCKVERTEXUV_0_L_L_F_F", {"21", "0", "1.0", "1.0"}));
    EXPECT_EQ(run.LastError(), "Failed to set memblock 21 vertex UV, no UV attribute found for this mesh");
    // The refused UV write leaves every byte of the block unchanged.
    EXPECT_EQ(BlockText(*FindMemblock(21)), good);
}
