// The object creation, copy, deletion and draw commands as assembled programs, the primitives
// and height maps they build (height maps against numpy's answers for fixtures made by
// ImageMagick and Python), and the life of shared data, child lists and camera links.
#include "engine/family_hooks.h"
#include "foundation/memblock.h"
#include "interpreter/run_program_support.h"
#include "renderer/shader.h"
#include "scene2d/image.h"
#include "scene3d/camera.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"
#include "support/recording_renderer.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace QEL;
using QELTest::ScriptRun;

namespace {

struct ObjectCommands : testing::Test {
    void TearDown() override {
        DeleteAllObjects();
        DeleteAllCameras();
    }
    // Runs the code as a new program and returns the global int "r" (0 when the code sets none).
    int Run(ScriptRun& run, const std::string& code) {
        run.program = QELTest::NewProgram();
        EXPECT_TRUE(run.Load(".int r = 0\n" + code + "\n    END\n"));
        EXPECT_EQ(run.RunToEnd(), 3);
        return run.Int("r");
    }
};

std::string Box(int id, float size = 2) {
    const std::string s = std::to_string(size);
    return "    PUSHINT " + std::to_string(id) + "\n    PUSHFLOAT " + s + "\n    PUSHFLOAT " + s +
           "\n    PUSHFLOAT " + s + "\n    CREATEOBJECTBOX_0_L_F_F_F\n";
}

std::vector<std::uint16_t> ReadSamples(const std::string& path) {
    const std::string bytes = QELTest::ReadFile(path);
    std::vector<std::uint16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::uint16_t(std::uint8_t(bytes[2 * i]) | (std::uint8_t(bytes[2 * i + 1]) << 8));
    return out;
}

} // namespace

TEST_F(ObjectCommands, RefusalsReportTheirMessagesAndCreateNothing) {
    struct Case {
        std::string code;
        std::string message;
        int result; // the global r afterwards
    } cases[] = {
        {Box(0), "Failed to create object 0, ID must be greater than 0", 0},
        {"    PUSHINT 0\n    PUSHINT 5\n    CLONEOBJECT_0_L_L\n",
         "Failed to load object 0, ID must be greater than 0", 0},
        {Box(5, 9), "Failed to create box object 5 - ID already exists", 0},
        {"    PUSHINT 7\n    CLONEOBJECT_L_L\n    STOREGINT r\n",
         "Failed to clone object 7 - object does not exist", 0},
        {"    PUSHINT 8\n    PUSHINT 7\n    INSTANCEOBJECT_0_L_L\n",
         "Failed to instance object 7 - object does not exist", 0},
        {"    PUSHINT 10\n    PUSHINT 5\n    PUSHINT 0\n    CREATEOBJECTFROMOBJECTMESH_0_L_L_L\n",
         "Failed to create object from mesh 10 - mesh index is out of range", 0},
        {"    PUSHINT 10\n    PUSHINT 5\n    PUSHINT 2\n    CREATEOBJECTFROMOBJECTMESH_0_L_L_L\n",
         "Failed to create object from mesh 10 - mesh index is out of range", 0},
        {"    PUSHINT 10\n    PUSHINT 3\n    PUSHINT 1\n    CREATEOBJECTFROMOBJECTMESH_0_L_L_L\n",
         "Failed to create object from mesh object 3 - object does not exist", 0},
        {"    PUSHSTR \"map.png\"\n    PUSHFLOAT 1\n    PUSHFLOAT 1\n    PUSHFLOAT 1\n    PUSHINT 0\n"
         "    PUSHINT 0\n    PUSHINT 4\n    PUSHINT 4\n    CREATEOBJECTFROMRAWHEIGHTMAP_L_S_F_F_F_L_L_L_L\n"
         "    STOREGINT r\n",
         "Failed to CreateObjectFromRawHeightMap - raw heightmaps files must be called .raw or .dat", 0},
        {"    PUSHINT 11\n    PUSHSTR \"a.RAW\"\n    PUSHFLOAT 1\n    PUSHFLOAT 1\n    PUSHFLOAT 1\n"
         "    PUSHINT 0\n    PUSHINT 0\n    PUSHINT 1\n    PUSHINT 4\n"
         "    CREATEOBJECTFROMRAWHEIGHTMAP_0_L_S_F_F_F_L_L_L_L\n",
         "Failed to CreateObjectFromRawHeightMap - samples per row and rows must be from 2 to 8192", 0},
        {"    PUSHINT 9\n    DRAWOBJECT_0_L\n", "Failed to draw object 9 - object does not exist", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ScriptRun run;
        Run(run, Box(5));
        const std::uint32_t before = ObjectTable().GetCount();
        EXPECT_EQ(Run(run, c.code), c.result);
        EXPECT_EQ(run.LastError(), c.message);
        EXPECT_EQ(ObjectTable().GetCount(), before);
        // Object 5 is left as it was.
        EXPECT_FLOAT_EQ(GetObjectPtr(5)->GetSizeMaxX(), 1.0f);
        DeleteAllObjects();
    }
}

TEST_F(ObjectCommands, ReportsThatEndTheRunLeaveNoHalfMadeObject) {
    // Object 1: a box and a second mesh that a memblock too small for its header left empty (the
    // refusal reported and the run went on), so that copying it reports "vertex array must
    // contain at least 3 vertices" after the box's copy is made. In error mode 2 each command
    // below throws: what it had made goes back (the leak checker watches the objects and meshes),
    // and an object the table took first is left whole, in the manager too.
    ScriptRun setup;
    Run(setup, Box(1) + "    PUSHINT 9\n    PUSHINT 8\n    CREATEMEMBLOCK_0_L_L\n"
                        "    PUSHINT 1\n    PUSHINT 9\n    ADDOBJECTMESHFROMMEMBLOCK_0_L_L\n");
    ASSERT_EQ(GetObjectPtr(1)->GetMeshCount(), 2u);
    QELTest::TempDir dir;
    const std::string missing = "raw:" + (dir / "none");
    struct Case {
        std::string code;
        std::uint32_t listed; // the object the command leaves under its ID (0 for none)
    } cases[] = {
        {"    PUSHINT 5\n    PUSHINT 9\n    CREATEOBJECTFROMMESHMEMBLOCK_0_L_L\n", 0},
        {"    PUSHINT 9\n    CREATEOBJECTFROMMESHMEMBLOCK_L_L\n    STOREGINT r\n", 0},
        {"    PUSHINT 1\n    PUSHINT 9\n    ADDOBJECTMESHFROMMEMBLOCK_0_L_L\n", 0},
        {"    PUSHINT 6\n    PUSHINT 1\n    CLONEOBJECT_0_L_L\n", 0},
        {"    PUSHINT 1\n    CLONEOBJECT_L_L\n    STOREGINT r\n", 0},
        {"    PUSHINT 7\n    PUSHINT 1\n    PUSHINT 2\n    CREATEOBJECTFROMOBJECTMESH_0_L_L_L\n", 0},
        {"    PUSHINT 8\n    PUSHSTR \"" + missing +
             ".png\"\n    PUSHFLOAT 10\n    PUSHFLOAT 2\n    PUSHFLOAT 10\n    PUSHINT 0\n    PUSHINT 1\n"
             "    CREATEOBJECTFROMHEIGHTMAP_0_L_S_F_F_F_L_L\n",
         8},
        {"    PUSHINT 8\n    PUSHSTR \"" + missing +
             ".raw\"\n    PUSHFLOAT 10\n    PUSHFLOAT 2\n    PUSHFLOAT 10\n    PUSHINT 0\n    PUSHINT 1\n"
             "    PUSHINT 4\n    PUSHINT 4\n    CREATEOBJECTFROMRAWHEIGHTMAP_0_L_S_F_F_F_L_L_L_L\n",
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ScriptRun run(2);
        ASSERT_TRUE(run.Load(".int r = 0\n" + c.code + "    END\n"));
        EXPECT_ANY_THROW(run.Run());
        EXPECT_NE(run.LastError(), "");
        EXPECT_EQ(ObjectTable().GetCount(), c.listed ? 2u : 1u);
        EXPECT_EQ(GetObjectPtr(1)->GetMeshCount(), 2u);
        if (c.listed) {
            cObject3D* left = GetObjectPtr(c.listed);
            ASSERT_NE(left, nullptr);
            EXPECT_TRUE(left->objectFlags & kObjectInManager);
            DeleteObject(c.listed);
        }
    }
    DeleteAllMemblocks();
}

TEST_F(ObjectCommands, CreationDeletionAndAutomaticIds) {
    ScriptRun run;
    EXPECT_EQ(Run(run, "    PUSHFLOAT 1\n    PUSHFLOAT 1\n    PUSHFLOAT 1\n    CREATEOBJECTBOX_L_F_F_F\n"
                       "    POP\n    CREATEOBJECTQUAD_L_0\n    STOREGINT r\n"),
              100002);
    cObject3D* box = GetObjectPtr(100001);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectId, 100001u);
    EXPECT_TRUE(box->objectFlags & kObjectInManager);
    EXPECT_EQ(box->GetMeshCount(), 1u);
    EXPECT_EQ(box->GetMesh(0)->vertexCount, 24u);

    // Copies of one mesh, clones and instances; deleting a missing ID says nothing.
    EXPECT_EQ(Run(run,
                  "    PUSHINT 100001\n    PUSHINT 1\n    CREATEOBJECTFROMOBJECTMESH_L_L_L\n    POP\n"
                  "    PUSHINT 100001\n    CLONEOBJECT_L_L\n    POP\n"
                  "    PUSHINT -1\n    PUSHINT 100001\n    INSTANCEOBJECT_0_L_L\n"
                  "    PUSHINT 424242\n    DELETEOBJECT_0_L\n    PUSHINT 424242\n    DELETEOBJECTTREE_0_L\n"
                  "    PUSHINT 424242\n    DELETEOBJECTWITHCHILDREN_0_L\n"
                  "    PUSHINT 100001\n    DELETEOBJECT_0_L\n    PUSHINT 100001\n    GETOBJECTEXISTS_L_L\n"
                  "    STOREGINT r\n"),
              0);
    EXPECT_TRUE(run.Errors().empty());
    EXPECT_EQ(GetObjectPtr(100003)->GetMesh(0)->vertexCount, 24u);
    EXPECT_EQ(GetObjectPtr(100004)->GetMesh(0)->indexCount, 36u);
    ASSERT_NE(GetObjectPtr(4294967295u), nullptr);

    // After deleting everything the automatic IDs start again.
    EXPECT_EQ(Run(run, "    DELETEALLOBJECTS_0_0\n    PUSHFLOAT 1\n    PUSHFLOAT 1\n    PUSHFLOAT 1\n"
                       "    CREATEOBJECTBOX_L_F_F_F\n    STOREGINT r\n"),
              100001);
    EXPECT_EQ(ObjectTable().GetCount(), 1u);
}

TEST_F(ObjectCommands, DeletingASourceTurnsItsInstancesAndTheirClonesIntoClones) {
    auto* source = new cObject3D();
    source->CreateBox(2, 4, 6);
    InsertObject(source, 1);
    auto* instance = new cObject3D(*source, 1);
    InsertObject(instance, 2);
    auto* cloneOfInstance = new cObject3D(*instance, 0);
    InsertObject(cloneOfInstance, 3);
    auto* instanceOfInstance = new cObject3D(*instance, 1);
    InsertObject(instanceOfInstance, 4);
    EXPECT_EQ(instance->instanceSource, source);
    EXPECT_EQ(instanceOfInstance->instanceSource, source);
    EXPECT_EQ(cloneOfInstance->GetMesh(0)->instanceSource, source->GetMesh(0));

    DeleteObject(1);
    for (cObject3D* object : {instance, cloneOfInstance, instanceOfInstance}) {
        EXPECT_EQ(object->instanceSource, nullptr);
        const cMesh* mesh = object->GetMesh(0);
        EXPECT_EQ(mesh->instanceSource, nullptr);
        EXPECT_EQ(mesh->vertexCount, 24u);
        EXPECT_FLOAT_EQ(mesh->bounds.maxZ, 3.0f);
    }
    // Now clones, they may be scaled for good.
    instance->SetScalePermanent(2, 2, 2);
    EXPECT_FLOAT_EQ(instance->GetSizeMaxZ(), 6.0f);

    // An instance deleted before its source leaves it nothing to update.
    auto* another = new cObject3D(*instance, 1);
    InsertObject(another, 5);
    DeleteObject(5);
    DeleteAllObjects();
    EXPECT_EQ(ObjectTable().GetCount(), 0u);
}

TEST_F(ObjectCommands, LoadedChildrenAndTreeDeletion) {
    // Loaded children: 1 heads 2 and 3, 2 heads 4. Object 9 is hung on 1 in the scene only.
    cObject3D* o[10] = {};
    for (std::uint32_t id : {1u, 2u, 3u, 4u, 9u}) {
        o[id] = new cObject3D();
        InsertObject(o[id], id);
        ObjectManager().AddObject(o[id]);
    }
    o[1]->AddChildObject(o[2]);
    o[1]->AddChildObject(o[3]);
    o[2]->AddChildObject(o[4]);
    o[1]->AddChild(o[9]);
    o[9]->SetPosition(1, 0, 0);
    o[1]->SetPosition(10, 0, 0);
    EXPECT_FLOAT_EQ(o[9]->GetWorldPosition().x, 11.0f);

    // A deleted child leaves its parent's list: a reused ID is not deleted with the tree.
    DeleteObject(3);
    EXPECT_EQ(o[1]->childObjectIds, std::vector<std::uint32_t>{2});
    auto* reused = new cObject3D();
    InsertObject(reused, 3);

    DeleteObjectTree(1);
    for (std::uint32_t id : {1u, 2u, 4u}) EXPECT_EQ(GetObjectPtr(id), nullptr) << id;
    EXPECT_EQ(GetObjectPtr(3), reused);
    // The scene child lives on as a root at its local place.
    ASSERT_EQ(GetObjectPtr(9), o[9]);
    EXPECT_EQ(o[9]->GetParent(), nullptr);
    EXPECT_FLOAT_EQ(o[9]->GetWorldPosition().x, 1.0f);

    // With children: only the first level goes with it; plain deletion keeps them all.
    for (std::uint32_t id : {1u, 2u, 4u, 5u}) {
        o[id] = new cObject3D();
        InsertObject(o[id], id);
    }
    o[1]->AddChildObject(o[2]);
    o[2]->AddChildObject(o[4]);
    o[1]->AddChildObject(o[5]);
    DeleteObjectWithChildren(1);
    EXPECT_EQ(GetObjectPtr(2), nullptr);
    EXPECT_EQ(GetObjectPtr(5), nullptr);
    ASSERT_NE(GetObjectPtr(4), nullptr);
    EXPECT_EQ(o[4]->loadedParentId, 0u);
}

TEST_F(ObjectCommands, PrimitivesKeepTheirShapeAndFlags) {
    cObject3D alongX, alongY, quad, sphere, cone;
    alongX.CreateCapsule(1, 4, 0);
    alongY.CreateCapsule(1, 4, 5);
    EXPECT_NEAR(alongX.GetSizeMaxX(), 2.0f, 1e-5);
    EXPECT_NEAR(alongX.GetSizeMaxY(), 0.5f, 0.01);
    EXPECT_NEAR(alongY.GetSizeMaxY(), 2.0f, 1e-5);
    EXPECT_NEAR(alongY.GetSizeMaxX(), 0.5f, 0.01);
    EXPECT_EQ(alongY.GetMesh(0)->vertexCount, 17u * 12u);

    sphere.CreateSphere(1, 1, 2);
    EXPECT_EQ(sphere.GetMesh(0)->vertexCount, 12u);

    // A flat cone still has unit normals.
    cone.CreateCone(0, 2, 8);
    const float* n = cone.GetMesh(0)->GetAttribute(kMeshNormal)->Floats();
    for (std::uint32_t i = 0; i < 3 * cone.GetMesh(0)->vertexCount; i += 3)
        ASSERT_NEAR(n[i] * n[i] + n[i + 1] * n[i + 1] + n[i + 2] * n[i + 2], 1.0f, 1e-5) << i / 3;

    quad.CreateQuad();
    EXPECT_EQ(quad.objectFlags & (kObjectLit | kObjectCollision | kObjectFog | kObjectReceiveShadow), 0u);
    EXPECT_TRUE(quad.objectFlags & kObjectQuad);
    EXPECT_TRUE(quad.objectFlags & kObjectNoScreenCulling);
    const std::uint32_t word = quad.renderState.flags;
    EXPECT_EQ(word & (kRenderDepthTest | kRenderDepthWrite | kRenderCullMask), 0u);
    EXPECT_EQ((word & kRenderDepthFuncMask) >> kRenderDepthFuncShift, 7u);
    EXPECT_TRUE(word & kRenderOwnScissor);
    EXPECT_EQ(quad.GetMesh(0)->flags & kMeshCollision, 0u);
    EXPECT_FALSE(quad.GetMesh(0)->HasNormals());
}

// Counts past the vertex limit (an object ID given as rows, say) are refused before anything is
// allocated; they once asked for gigabytes and ran for minutes.
TEST_F(ObjectCommands, PrimitiveCountsPastTheVertexLimitAreRefused) {
    struct Case {
        std::string code;
        std::string message;
    } cases[] = {
        {"    PUSHINT 5\n    PUSHFLOAT 1\n    PUSHFLOAT 1\n    PUSHINT 2147483647\n"
         "    CREATEOBJECTCYLINDER_0_L_F_F_L\n",
         "Failed to create cylinder object 5 - segments make more than 1048576 vertices"},
        {"    PUSHFLOAT 1\n    PUSHFLOAT 1\n    PUSHINT 2147483647\n    CREATEOBJECTCONE_L_F_F_L\n"
         "    STOREGINT r\n",
         "Failed to create cone object 100001 - segments make more than 1048576 vertices"},
        {"    PUSHFLOAT 1\n    PUSHINT 100001\n    PUSHINT 100001\n    CREATEOBJECTSPHERE_L_F_L_L\n"
         "    STOREGINT r\n",
         "Failed to create sphere object 100001 - rows and columns make more than 1048576 vertices"},
        {"    PUSHINT 5\n    PUSHFLOAT 1\n    PUSHINT 1024\n    PUSHINT 1023\n    "
         "CREATEOBJECTSPHERE_0_L_F_L_L\n",
         "Failed to create sphere object 5 - rows and columns make more than 1048576 vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ScriptRun run;
        EXPECT_EQ(Run(run, c.code), 0);
        EXPECT_EQ(run.LastError(), c.message);
        EXPECT_EQ(ObjectTable().GetCount(), 0u);
    }
}

TEST_F(ObjectCommands, HeightSamplesSmoothAndSplit) {
    // One peak smoothed once: a half of a half at the peak, a quarter of that beside it.
    std::vector<std::uint16_t> peak(25, 0);
    peak[12] = 65535;
    cObject3D smoothed;
    smoothed.CreateFromHeightSamples(peak.data(), 5, 5, 4, 1, 4, 1, 1);
    EXPECT_EQ(smoothed.heightSamples[12], 16383);
    EXPECT_EQ(smoothed.heightSamples[11], 8191);
    EXPECT_EQ(smoothed.heightSamples[7], 8191);
    EXPECT_EQ(smoothed.heightSamples[6], 4095);
    EXPECT_FALSE(smoothed.objectFlags & kObjectCollision);

    struct Case {
        std::uint32_t size;
        int split;
        std::uint32_t meshes;
    } cases[] = {{3, 4, 4}, {3, 0, 1}, {3, -5, 1}, {256, 2, 4}, {9, 3, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " split " << c.split);
        std::vector<std::uint16_t> samples(std::size_t(c.size) * c.size, 100);
        cObject3D map;
        const float extent = float(c.size - 1); // column c at x = c
        map.CreateFromHeightSamples(samples.data(), c.size, c.size, extent, 1, extent, 0, c.split);
        ASSERT_EQ(map.GetMeshCount(), c.meshes);
        // Together the sections cover the grid, neighbours sharing their border samples.
        EXPECT_FLOAT_EQ(map.GetSizeMinX(), 0.0f);
        EXPECT_FLOAT_EQ(map.GetSizeMaxX(), extent);
        EXPECT_FLOAT_EQ(map.GetSizeMaxZ(), extent);
        if (c.size == 256) {
            EXPECT_FLOAT_EQ(map.GetMesh(0)->bounds.maxX, 128.0f);
            EXPECT_FLOAT_EQ(map.GetMesh(1)->bounds.minX, 128.0f);
            EXPECT_FLOAT_EQ(map.GetMesh(1)->bounds.maxX, 255.0f);
            EXPECT_FLOAT_EQ(map.GetMesh(2)->bounds.maxX, 128.0f);
        }
    }
}

TEST_F(ObjectCommands, HugeSmoothingCountsEndOnceTheMapSettles) {
    // Once a pass leaves every sample as it was, every later pass would too: the largest count
    // gives at once what it would give after all its passes.
    cObject3D flat;
    flat.CreateFromHeightSamples(nullptr, 0, 0, 100, 100, 100, 2147483647, 1);
    EXPECT_EQ(flat.heightSamplesX, 100);
    EXPECT_EQ(flat.heightSamples, std::vector<std::uint16_t>(100 * 100, 0));

    std::vector<std::uint16_t> peak(25, 0);
    peak[12] = 65535;
    cObject3D settled, huge;
    settled.CreateFromHeightSamples(peak.data(), 5, 5, 4, 1, 4, 100000, 1);
    huge.CreateFromHeightSamples(peak.data(), 5, 5, 4, 1, 4, 2147483647, 1);
    EXPECT_EQ(huge.heightSamples, settled.heightSamples);
    EXPECT_NE(settled.heightSamples, peak);
    // A count whose every pass changes the map is taken as it is.
    std::vector<std::vector<std::uint16_t>> early;
    for (int passes = 1; passes <= 3; ++passes) {
        cObject3D map;
        map.CreateFromHeightSamples(peak.data(), 5, 5, 4, 1, 4, passes, 1);
        early.push_back(map.heightSamples);
    }
    EXPECT_NE(early[0], early[1]);
    EXPECT_NE(early[1], early[2]);
}

TEST_F(ObjectCommands, HeightMapsFromFilesMatchNumpy) {
    QELTest::TempDir dir;
    int status = 0;
    const std::string output = QELTest::RunTool(
        {QEL_SYSTEM_PYTHON, QEL_SCENE3D_TEST_DIR "/height_map_fixtures.py", dir.Path()}, status, dir.Path());
    ASSERT_EQ(status, 0) << output;
    const auto raw = [&](const std::string& name) { return "raw:" + (dir / name); };

    // Without a renderer the image has no pixels to read.
    ScriptRun run;
    cObject3D noPixels;
    noPixels.CreateFromHeightMap(raw("map.png").c_str(), 4, 1, 3, 0, 1);
    EXPECT_EQ(QELTest::CapturedReports::Warnings().back(), "Failed to get image data");
    EXPECT_EQ(noPixels.GetMeshCount(), 0u);

    QELTest::RecordingRenderer renderer;
    SetActiveRenderer(&renderer);
    for (int smoothing : {0, 2}) {
        cObject3D map;
        map.CreateFromHeightMap(raw("map.png").c_str(), 4, 1, 3, smoothing, 1);
        EXPECT_EQ(map.heightSamplesX, 5);
        EXPECT_EQ(map.heightSamplesZ, 4);
        EXPECT_EQ(map.heightSamples, ReadSamples(dir / (smoothing ? "map_s2.u16" : "map_s0.u16")));
        EXPECT_EQ(map.GetMeshCount(), 1u);
    }
    SetActiveRenderer(nullptr);

    cObject3D dat, shortRaw;
    dat.CreateFromRawHeightMap(raw("heights.dat").c_str(), 1, 1, 1, 0, 1, 4, 3);
    EXPECT_EQ(dat.heightSamples, ReadSamples(dir / "heights_dat.u16"));
    EXPECT_EQ(dat.heightSamples[8], 1700); // the first file row is the last sample row
    shortRaw.CreateFromRawHeightMap(raw("short.raw").c_str(), 1, 1, 1, 0, 1, 3, 4);
    EXPECT_EQ(shortRaw.heightSamples, ReadSamples(dir / "short_raw.u16"));

    // A missing file: the message, and the object is made but empty.
    const std::string missing = raw("missing.raw");
    EXPECT_EQ(Run(run, "    PUSHINT 3\n    PUSHSTR \"" + missing +
                           "\"\n    PUSHFLOAT 1\n    PUSHFLOAT 1\n    PUSHFLOAT 1\n"
                           "    PUSHINT 0\n    PUSHINT 0\n    PUSHINT 4\n    PUSHINT 4\n"
                           "    CREATEOBJECTFROMRAWHEIGHTMAP_0_L_S_F_F_F_L_L_L_L\n"
                           "    PUSHINT 3\n    GETOBJECTEXISTS_L_L\n    STOREGINT r\n"),
              1);
    EXPECT_EQ(run.LastError(), "Failed to open .raw HeightMap data " + missing + ", file does not exist");
    EXPECT_EQ(GetObjectPtr(3)->GetMeshCount(), 0u);
}

TEST_F(ObjectCommands, CameraFixedToAnObjectAndTheResetDeletesObjects) {
    CreateCameraOne();
    ScriptRun run;
    Run(run, Box(4));
    GetObjectPtr(4)->SetPosition(10, 0, 0);
    Run(run, "    PUSHINT 1\n    PUSHINT 4\n    FIXCAMERATOOBJECT_0_L_L\n");
    cCamera* camera = CameraTable().Find(1);
    EXPECT_TRUE(run.Errors().empty());
    EXPECT_FLOAT_EQ(camera->GetWorldPosition().x, 10.0f);
    EXPECT_FLOAT_EQ(camera->GetWorldPosition().y, 10.0f);
    EXPECT_FLOAT_EQ(camera->GetWorldPosition().z, -20.0f);

    // Deleting the object frees the camera, which keeps its local place.
    ResetScene3D();
    EXPECT_EQ(ObjectTable().GetCount(), 0u);
    EXPECT_EQ(FindFreeObjectId(), 100001u);
}
