// Shape files: saved in the write folder in the library's format, read back by the reference
// program's importer and by LOADOBJECTSHAPE into another body; damaged files are refused before
// the importer sees them.
#include "foundation/folders.h"
#include "physics3d/shape_files3d.h"
#include "physics3d_reference/shape_description.h"
#include "physics3d_test_support.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

using namespace QEL;
using namespace QELTest;

namespace {

// Fixture whose SetUp builds one world with three dynamic bodies. Object 1 is a 40×20×40 box,
// object 2 carries a sphere mesh and object 3 is a 10×10×10 box. Body 1 is the usual source of
// saved shapes and body 3 the usual target of loads, so a load can be checked against a shape that
// differs from the one body 3 started with.
class ShapeFiles : public Physics3DTest {
protected:
    // The order matters: the world must exist before any body is created, and each object must
    // have its mesh before its body is made from it.
    void SetUp() override {
        Physics3DTest::SetUp();
        MakeWritePath();
        CREATE3DPHYSICSWORLD_0_0();
        MakeBox(1, 40, 20, 40);
        cObject3D* ball = MakeObject(2);
        auto* mesh = new cMesh(ball);
        mesh->CreateSphere(40, 6, 8);
        ball->AddMesh(mesh);
        MakeBox(3, 10, 10, 10);
        // The world was created with the default scale, which the world tests show is 40 (an
        // object at x = 80 gives a body origin of 2.0).
        for (int id : {1, 2, 3}) CREATE3DPHYSICSDYNAMICBODY_0_L(id);
    }

    // Builds the full path of a saved file from a name given without its extension. The name may
    // include a subfolder, as "levels/mesh" does.
    static std::string Saved(const char* name) { return GetWriteFolder() + name + ".bcs"; }

    // Saves object 1's shape, checks the file, loads it into object 3 and compares the two.
    void RoundTrip(const char* name) {
        // RoundTrip runs several times within one test, so each failure is labelled with the
        // shape's name.
        SCOPED_TRACE(name);
        // The save command takes the name without ".bcs" and returns 1 on success. The load
        // command further down takes the name with ".bcs", relative to the write folder.
        ASSERT_EQ(SAVEOBJECTSHAPE_L_L_S(1, name), 1) << reports.LastError();
        const std::string bytes = ReadFile(Saved(name));
        // The size is asserted first so the header comparison only runs on a file long enough to
        // hold the 12-byte tag.
        ASSERT_GE(bytes.size(), 12u);
        EXPECT_EQ(bytes.substr(0, 12), "BULLETf-v324");
        EXPECT_EQ(CheckShapeFile3D(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), "");

        // Shapes are compared as description text in the format the reference program's importer
        // prints. This lets the reference program and the library check each other without sharing
        // any types.
        const std::string ours = DescribeShape(Body(1)->getCollisionShape());
        TempDir dir;
        int status = -1;
        // The reference tool runs in its own temporary directory. It prints the description
        // followed by a newline, and an exit status of 0 means it accepted the file.
        const std::string theirs =
            RunTool({QEL_PHYSICS3D_REFERENCE, "import", Saved(name)}, status, dir.Path());
        EXPECT_EQ(status, 0);
        EXPECT_EQ(theirs, ours + "\n");

        // Body 3's mass (1 / inverse mass) and local inertia are read before the load. Replacing
        // the shape must leave both unchanged, as the box test in the shape programs shows for
        // SETOBJECTSHAPEBOX.
        const float mass = 1.0f / Body(3)->getInvMass();
        const btVector3 inertia = Body(3)->getLocalInertia();
        ASSERT_EQ(LOADOBJECTSHAPE_L_L_S(3, (std::string(name) + ".bcs").c_str()), 1) << reports.LastError();
        EXPECT_EQ(DescribeShape(Body(3)->getCollisionShape()), ours);
        // The margin is compared directly as well as through the description.
        EXPECT_EQ(Body(3)->getCollisionShape()->getMargin(), Body(1)->getCollisionShape()->getMargin());
        EXPECT_EQ(1.0f / Body(3)->getInvMass(), mass);
        EXPECT_EQ(Body(3)->getLocalInertia(), inertia);
    }
};

// Body 1's shape changes between round trips, so one saved file is produced for each kind: box,
// convex hull, static triangle mesh and compound.
TEST_F(ShapeFiles, HullMeshCompoundAndBoxRoundTrip) {
    RoundTrip("box");
    SETOBJECTSHAPECONVEXHULL_0_L(1);
    RoundTrip("hull");
    // The mesh is saved under a subfolder name, so saving has to cope with a path deeper than the
    // write folder.
    SETOBJECTSHAPESTATICPOLYGON_0_L(1);
    RoundTrip("levels/mesh");
    // SETOBJECTSHAPECOMPOUND starts an empty compound, and children can only be added after it.
    // The compound tests show an ADD before it is refused.
    SETOBJECTSHAPECOMPOUND_0_L(1);
    const int at = CREATEVECTOR3_L_F_F_F(10, 0, 0);
    const int turn = CREATEVECTOR3_L_F_F_F(0, 45, 0);
    const int size = CREATEVECTOR3_L_F_F_F(20, 5, 5);
    // All five child kinds share one position handle, so the saved compound holds one child of
    // each kind.
    ADDOBJECTSHAPEBOX_0_L_L_L_L(1, at, turn, size);
    ADDOBJECTSHAPESPHERE_0_L_L_F(1, at, 12);
    ADDOBJECTSHAPECAPSULE_0_L_L_L_L_L(1, at, turn, size, 0);
    ADDOBJECTSHAPECONE_0_L_L_L_L_L(1, at, turn, size, 2);
    ADDOBJECTSHAPECYLINDER_0_L_L_L_L_L(1, at, turn, size, 1);
    RoundTrip("compound");
    // A mesh loaded into a body that smooths its inner edges gets edge information of its own.
    CREATE3DPHYSICSSTATICBODY_0_L(2);
    // The file saved in the earlier round trip is still in the write folder, so body 2 can load it
    // here.
    ASSERT_EQ(LOADOBJECTSHAPE_L_L_S(2, "levels/mesh.bcs"), 1);
    // This cast relies on the loaded file holding a triangle mesh.
    EXPECT_NE(static_cast<btBvhTriangleMeshShape*>(Body(2)->getCollisionShape())->getTriangleInfoMap(),
              nullptr);
    // Twenty 17 ms steps with the reloaded mesh in the world must report no errors.
    for (int i = 0; i < 20; ++i) Step(17);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

// Runs in the opposite direction to the round trips. For each text description, the reference
// tool's "save" writes a .bcs file into the write folder, its "import" prints what it reads back,
// and body 3 then loads the same file and must print the same thing.
TEST_F(ShapeFiles, FilesTheReferenceWritesLoadIntoABody) {
    const char* shapes[] = {
        "scale 40 hull 5 0 0 0 40 0 0 0 40 0 0 0 40 10 10 10",
        "scale 40 compound 2 box 10 0 0 0 45 0 20 5 5 sphere 0 20 0 0 0 0 8 0 0",
        "scale 40 mesh 2 0 0 0 40 0 0 0 0 40 40 0 0 40 0 40 0 0 40",
    };
    TempDir dir;
    for (const char* shape : shapes) {
        SCOPED_TRACE(shape);
        ASSERT_TRUE(WriteFile(dir / "in.txt", shape));
        // Every shape reuses the file name "theirs.bcs", so each pass overwrites the previous file
        // before it is loaded.
        const std::string file = GetWriteFolder() + "theirs.bcs";
        int status = -1;
        RunTool({QEL_PHYSICS3D_REFERENCE, "save", dir / "in.txt", file}, status, dir.Path());
        ASSERT_EQ(status, 0);
        const std::string theirs = RunTool({QEL_PHYSICS3D_REFERENCE, "import", file}, status, dir.Path());
        const float mass = 1.0f / Body(3)->getInvMass();
        const btVector3 inertia = Body(3)->getLocalInertia();
        ASSERT_EQ(LOADOBJECTSHAPE_L_L_S(3, "theirs.bcs"), 1) << reports.LastError();
        // The tool's output ends with a newline and DescribeShape's does not, so one is appended
        // before comparing.
        EXPECT_EQ(DescribeShape(Body(3)->getCollisionShape()) + "\n", theirs);
        EXPECT_EQ(1.0f / Body(3)->getInvMass(), mass);
        EXPECT_EQ(Body(3)->getLocalInertia(), inertia);
    }
}

// Object 3 has a body, object 4 exists but has no body, and object 9 does not exist. Each case has
// its own message, and a missing file reports two errors in turn.
TEST_F(ShapeFiles, MissingFilesObjectsAndBodies) {
    const btCollisionShape* before = Body(3)->getCollisionShape();
    MakeObject(4);
    EXPECT_EQ(LOADOBJECTSHAPE_L_L_S(3, "nothing.bcs"), 0);
    // TakeErrors empties the list, so the later comparison sees only the errors raised after this
    // point.
    EXPECT_EQ(reports.TakeErrors(),
              (std::vector<std::string>{"LoadObjectShape: File Path Not Valid",
                                        "LoadObjectShape: ERROR: Unable To Load File "}));
    // A failed load leaves the body with the very same shape pointer, not merely an equal shape.
    EXPECT_EQ(Body(3)->getCollisionShape(), before);
    EXPECT_EQ(LOADOBJECTSHAPE_L_L_S(4, "nothing.bcs"), 0);
    EXPECT_EQ(LOADOBJECTSHAPE_L_L_S(9, "nothing.bcs"), 0);
    EXPECT_EQ(SAVEOBJECTSHAPE_L_L_S(4, "x"), 0);
    EXPECT_EQ(reports.TakeErrors(),
              (std::vector<std::string>{"LoadObjectShape: Object does not have a Physics body",
                                        "LoadObjectShape: Object ID Is Not Valid",
                                        "SaveObjectShape: Object does not have a Physics body"}));
    // A folder where the file should go.
    std::filesystem::create_directories(GetWriteFolder() + "taken.bcs");
    // Opening the file fails because a folder already holds its name.
    EXPECT_EQ(SAVEOBJECTSHAPE_L_L_S(3, "taken"), 0);
    EXPECT_EQ(reports.LastError(), "SaveObjectShape: Error: Unable to open file to write");
    // The failed save also leaves no "taken.bcs.part" file beside that folder.
    EXPECT_FALSE(std::filesystem::exists(GetWriteFolder() + "taken.bcs.part"));
}

// Saves a two-sphere compound from body 1 and a triangle mesh from body 2, then damages copies of
// those files in several ways. Body 3 must refuse each damaged copy without losing its shape.
TEST_F(ShapeFiles, DamagedFilesAreRefusedAndTheBodyKeepsItsShape) {
    SETOBJECTSHAPECOMPOUND_0_L(1);
    const int at = CREATEVECTOR3_L_F_F_F(10, 0, 0);
    ADDOBJECTSHAPESPHERE_0_L_L_F(1, at, 12);
    ADDOBJECTSHAPESPHERE_0_L_L_F(1, at, 8);
    SETOBJECTSHAPESTATICPOLYGON_0_L(2);
    ASSERT_EQ(SAVEOBJECTSHAPE_L_L_S(1, "compound"), 1);
    ASSERT_EQ(SAVEOBJECTSHAPE_L_L_S(2, "mesh"), 1);
    const btCollisionShape* before = Body(3)->getCollisionShape();

    // Kinds the player never saves, files without a shape and files cut short are always refused.
    std::vector<std::pair<std::string, std::string>> refused;
    // SerializeShape3D writes shapes in memory. This lets the test build files the save command
    // would never produce, such as a plane, no shape at all and shapes with non-finite values.
    auto plane = new btStaticPlaneShape(btVector3(0, 1, 0), 0);
    refused.emplace_back("a plane", SerializeShape3D(plane));
    delete plane;
    refused.emplace_back("no shape", SerializeShape3D(nullptr));
    // Sizes and points that are not finite.
    const float nan = std::nanf("");
    const btVector3 points[] = {btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, nan, 0),
                                btVector3(0, 0, 1)};
    auto* hull = new btConvexHullShape(&points[0][0], 4, sizeof(btVector3));
    refused.emplace_back("a hull point that is not a number", SerializeShape3D(hull));
    delete hull;
    auto* box = new btBoxShape(btVector3(1, std::numeric_limits<float>::infinity(), 1));
    refused.emplace_back("an infinite box", SerializeShape3D(box));
    delete box;
    // Every 32-bit word of the first 4 KB set to a large value: refused, or a sound shape when the
    // word was only a coordinate.
    std::vector<std::pair<std::string, std::string>> overwritten;
    for (const char* name : {"compound", "mesh"}) {
        const std::string good = ReadFile(Saved(name));
        // Cuts at every length up to 512 bytes, then every 97 bytes. For a 1000-byte file the cuts
        // are 0 through 512, then 609, 706, 803, 900 and 997. The whole file is never included
        // because n stays below the size.
        for (std::size_t n = 0; n < good.size(); n += (n < 512 ? 1 : 97))
            refused.emplace_back(std::string(name) + " cut at " + std::to_string(n), good.substr(0, n));
        // Starts after the 12-byte header and overwrites only whole 4-byte words inside the first
        // 4096 bytes. For a 100-byte file the words start at 12, 16, … and end at 96. memcpy
        // writes the value in the machine's own byte order.
        for (std::size_t word = 12; word + 4 <= std::min<std::size_t>(good.size(), 4096); word += 4) {
            std::string bad = good;
            const int big = 0x40000000;
            std::memcpy(&bad[word], &big, 4);
            overwritten.emplace_back(std::string(name) + " word at " + std::to_string(word), bad);
        }
    }
    // Each refused file must return 0, end with the load error message and leave body 3's shape
    // pointer unchanged.
    for (const auto& [what, bytes] : refused) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(WriteFile(GetWriteFolder() + "bad.bcs", bytes));
        EXPECT_EQ(LOADOBJECTSHAPE_L_L_S(3, "bad.bcs"), 0);
        EXPECT_EQ(reports.LastError(), "LoadObjectShape: ERROR: Unable To Load File ");
        EXPECT_EQ(Body(3)->getCollisionShape(), before);
    }
    for (const auto& [what, bytes] : overwritten) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(WriteFile(GetWriteFolder() + "bad.bcs", bytes));
        // An overwritten word may be a coordinate, so loading can succeed. On success the new
        // shape becomes the baseline for later refusals, and a step must run on it. On failure the
        // current shape must stay.
        if (LOADOBJECTSHAPE_L_L_S(3, "bad.bcs") == 0) {
            EXPECT_EQ(Body(3)->getCollisionShape(), before);
        } else {
            before = Body(3)->getCollisionShape();
            Step(17);
        }
    }
}

} // namespace
