// The load and save commands as assembled programs: the ID rules and messages, loads that fail
// in the reader still leaving an object, models with child objects under fresh IDs, and saving
// into the write folder.
#include "foundation/folders.h"
#include "interpreter/run_program_support.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"
#include "scene3d/skeleton3d.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

using namespace QEL;
using QELTest::ScriptRun;

namespace {

// Folder of sample models for the glTF and X loads below, written with the same raw: prefix the
// temporary file paths use.
const std::string kModels = "raw:/usr/share/assimp/models/";

struct LoadCommands : testing::Test {
    // Emptying the table after each test lets every test expect automatic IDs to start again at
    // 100001.
    void TearDown() override { DeleteAllObjects(); }
    // Runs the code as a new program and returns the global int "r".
    int Run(ScriptRun& run, const std::string& code) {
        // Each call runs a fresh program, but the same ScriptRun keeps its reports, so LastError
        // and Errors can be checked after any later run.
        run.program = QELTest::NewProgram();
        // ASSERT_* cannot be used in a function that returns a value, so EXPECT_* is used here and
        // the failure is still recorded.
        EXPECT_TRUE(run.Load(".int r = 0\n" + code + "\n    END\n"));
        // With a default ScriptRun the failing loads below still reach END with status 3. The test
        // built with run(2) shows a report ending the run instead.
        EXPECT_EQ(run.RunToEnd(), 3);
        return run.Int("r");
    }
};

// Pushes the ID, then the path, then calls the command. For example, LoadTo(7, "raw:/t/a.obj")
// gives PUSHINT 7, PUSHSTR "raw:/t/a.obj", LOADOBJECT_0_L_S.
std::string LoadTo(int id, const std::string& file, const char* command = "LOADOBJECT_0_L_S") {
    return "    PUSHINT " + std::to_string(id) + "\n    PUSHSTR \"" + file + "\"\n    " + command + "\n";
}

} // namespace

TEST_F(LoadCommands, IdRulesAndFailedReadsLeaveAnEmptyObject) {
    QELTest::TempDir dir;
    // One triangle with three vertices, so a good load leaves mesh 0 with vertexCount 3, which is
    // checked after each case.
    QELTest::WriteFile(dir / "box.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::string box = "raw:" + (dir / "box.obj");
    struct Case {
        std::string code;
        std::string message;
        bool created; // an object under 7 afterwards
    } cases[] = {
        {LoadTo(0, box), "Failed to load object 0, ID must be greater than 0", false},
        {LoadTo(0, box, "LOADOBJECTWITHCHILDREN_0_L_S"), "Failed to load object 0, ID must be greater than 0",
         false},
        {LoadTo(5, box), "Failed to load object 5 - ID already exists", false},
        {LoadTo(5, box, "LOADOBJECTWITHCHILDREN_0_L_S"), "Failed to load object 5 - ID already exists",
         false},
        {LoadTo(7, "raw:" + (dir / "none.vzo")),
         "Failed to load object \"raw:" + (dir / "none.vzo") + "\", file not found", true},
        {LoadTo(7, "raw:" + (dir / "none.3ds")),
         "Failed to load object \"raw:" + (dir / "none.3ds") +
             "\" - Unable to open file \"raw:" + (dir / "none.3ds") + "\".",
         true},
    };
    // Each case starts from a table holding only the box at 5. The table is emptied at the end, so
    // 7 is free every time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ScriptRun run;
        // Loading the box into 5 first gives the duplicate-ID cases a taken ID and lets every case
        // show that 5 is left untouched.
        Run(run, LoadTo(5, box));
        ASSERT_NE(GetObjectPtr(5), nullptr);
        Run(run, c.code);
        // The two missing files fail in different ways: .vzo gives "file not found" with the
        // quoted path, while .3ds passes on the reader's own "Unable to open file" text.
        EXPECT_EQ(run.LastError(), c.message);
        // Object 5 is left as it was.
        EXPECT_EQ(GetObjectPtr(5)->GetMesh(0)->vertexCount, 3u);
        cObject3D* seven = GetObjectPtr(7);
        // An ID of 0 or 5 is refused before any object exists. A read that fails under the free ID
        // 7 still leaves an object there.
        EXPECT_EQ(seven != nullptr, c.created);
        if (seven) {
            // The object left behind has no meshes but is still flagged as in the manager.
            EXPECT_EQ(seven->GetMeshCount(), 0u);
            EXPECT_TRUE(seven->objectFlags & kObjectInManager);
        }
        DeleteAllObjects();
    }
}

TEST_F(LoadCommands, AReportThatEndsTheRunStillLeavesTheObjectRegistered) {
    QELTest::TempDir dir;
    for (const char* command : {"LOADOBJECT_0_L_S", "LOADOBJECTWITHCHILDREN_0_L_S"}) {
        for (const char* file : {"none.vzo", "none.3ds"}) {
            SCOPED_TRACE(testing::Message() << command << " " << file);
            // Built with 2, the error report ends the run, so run.Run() throws before END is
            // reached.
            ScriptRun run(2);
            ASSERT_TRUE(run.Load(LoadTo(7, "raw:" + (dir / file), command) + "    END\n"));
            EXPECT_ANY_THROW(run.Run());
            EXPECT_NE(run.LastError(), "");
            cObject3D* seven = GetObjectPtr(7);
            ASSERT_NE(seven, nullptr);
            // Even though the run ended early, the object made for 7 is already in the table and
            // the manager.
            EXPECT_TRUE(seven->objectFlags & kObjectInManager);
            DeleteAllObjects();
        }
    }
}

TEST_F(LoadCommands, FreeIdFormsHeightAndTheReaderByExtension) {
    QELTest::TempDir dir;
    // The uppercase .OBJ still picks the OBJ reader. The y values span -1 to 4, five units, and
    // the height argument 10 scales that span to 10.
    QELTest::WriteFile(dir / "tri.OBJ", "v 0 -1 0\nv 1 4 0\nv 0 1 0\nf 1 2 3\n");
    // The position z of 3 set in this text is read back from object 100002.
    QELTest::WriteFile(dir / "tri.vzo", "Object{Position{1,2,3}}");
    ScriptRun run;
    // The forms without an ID take the next free one and return it: the first load gets 100001 and
    // is popped, the second gets 100002 and is stored in r.
    EXPECT_EQ(Run(run, "    PUSHSTR \"raw:" + (dir / "tri.OBJ") +
                           "\"\n    PUSHFLOAT 10\n    LOADOBJECT_L_S_F\n    POP\n"
                           "    PUSHSTR \"raw:" +
                           (dir / "tri.vzo") + "\"\n    LOADOBJECT_L_S\n    STOREGINT r\n"),
              100002);
    EXPECT_TRUE(run.Errors().empty());
    cObject3D* sized = GetObjectPtr(100001);
    ASSERT_NE(sized, nullptr);
    EXPECT_FLOAT_EQ(sized->GetSizeMaxY() - sized->GetSizeMinY(), 10.0f);
    EXPECT_EQ(GetObjectPtr(100002)->GetLocalPosition().z, 3.0f);

    // A skinned model loaded without children is flat.
    EXPECT_EQ(Run(run, "    PUSHSTR \"" + kModels +
                           "glTF2/simple_skin/simple_skin.gltf\"\n    LOADOBJECT_L_S\n"
                           "    STOREGINT r\n"),
              100003);
    EXPECT_FALSE(GetObjectPtr(100003)->skeleton);
    EXPECT_EQ(GetObjectPtr(100003)->GetMeshCount(), 1u);
}

TEST_F(LoadCommands, ChildrenTakeFreshIdsInWalkOrderAndGoWithTheTree) {
    ScriptRun run;
    // TwoBoxes goes into 100001 and its two children take 100002 and 100003. The X model, given no
    // ID, then gets 100004.
    EXPECT_EQ(
        Run(run, LoadTo(100001, kModels + "glTF/TwoBoxes/TwoBoxes.gltf", "LOADOBJECTWITHCHILDREN_0_L_S") +
                     "    PUSHSTR \"" + kModels +
                     "X/BCN_Epileptic.X\"\n    LOADOBJECTWITHCHILDREN_L_S\n"
                     "    STOREGINT r\n"),
        100004);
    cObject3D* boxes = GetObjectPtr(100001);
    ASSERT_NE(boxes, nullptr);
    // The parent kept its ID although it was taken before the children's.
    EXPECT_EQ(boxes->childObjectIds, (std::vector<std::uint32_t>{100002, 100003}));
    EXPECT_EQ(GetObjectPtr(100002)->name, "BottomBox");
    // A child hangs from the bone of the same name in the parent's skeleton, not from the parent
    // object itself.
    EXPECT_EQ(GetObjectPtr(100002)->GetParent(), boxes->skeleton->FindBone("BottomBox"));
    EXPECT_TRUE(GetObjectPtr(100003)->objectFlags & kObjectInManager);
    cObject3D* man = GetObjectPtr(100004);
    ASSERT_TRUE(man->skeleton);
    EXPECT_EQ(man->skeleton->GetBoneCount(), 58u);
    EXPECT_EQ(man->GetMeshCount(), 3u);

    // A deleted child leaves its parent's list; the tree takes the other child with it.
    Run(run, "    PUSHINT 100002\n    DELETEOBJECT_0_L\n    PUSHINT 100001\n    DELETEOBJECTTREE_0_L\n");
    EXPECT_EQ(GetObjectPtr(100001), nullptr);
    EXPECT_EQ(GetObjectPtr(100003), nullptr);
    EXPECT_NE(GetObjectPtr(100004), nullptr);
    // Deleting the tree after one child was already deleted raises no report.
    EXPECT_TRUE(run.Errors().empty());
}

TEST_F(LoadCommands, SaveWritesIntoTheWriteFolder) {
    // Sets up the folders before the save and MapToWriteFolder below use them.
    InitFilePaths();
    ScriptRun run;
    // Creates a 1x1x1 box under 3 and saves it under a name containing a space.
    Run(run,
        "    PUSHINT 3\n    PUSHFLOAT 1\n    PUSHFLOAT 1\n    PUSHFLOAT 1\n    CREATEOBJECTBOX_0_L_F_F_F\n"
        "    PUSHINT 3\n    PUSHSTR \"saved box.obj\"\n    SAVEOBJECT_0_L_S\n");
    EXPECT_TRUE(run.Errors().empty());
    const std::string written = MapToWriteFolder("saved box.obj");
    EXPECT_EQ(GetPathKind(written.c_str()), 2) << written;
    // A missing ID and an extension other than .DAE or .OBJ each give their own message.
    Run(run, "    PUSHINT 9\n    PUSHSTR \"x.obj\"\n    SAVEOBJECT_0_L_S\n");
    EXPECT_EQ(run.LastError(), "Failed to save object 9 - object does not exist");
    Run(run, "    PUSHINT 3\n    PUSHSTR \"x.fbx\"\n    SAVEOBJECT_0_L_S\n");
    EXPECT_EQ(
        run.LastError(),
        "Failed to save object, unrecognised fileextension. Only .DAE and .OBJ are currently supported");
}
