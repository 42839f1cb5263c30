// The object ID table: lookup, existence through the command, automatic IDs and the camera's
// object lookup.
#include "scene3d/object_table.h"

#include "interpreter/run_program_support.h"
#include "scene3d/object3d.h"
#include "scene3d/scene_links.h"

#include <gtest/gtest.h>

using namespace QEL;
using QELTest::ScriptRun;

namespace {

struct ObjectTableTest : testing::Test {
    // Destroys the table together with its objects, because this test inserts objects directly
    // without the manager.
    void TearDown() override { ObjectTable().DestroyWithItems(); }
};

} // namespace

TEST_F(ObjectTableTest, LookupExistenceAndFreeIds) {
    // On an empty table the automatic IDs begin at 100001.
    EXPECT_EQ(FindFreeObjectId(), 100001u);
    auto* a = new cObject3D();
    InsertObject(a, 100001);
    auto* b = new cObject3D();
    InsertObject(b, 4294967295u); // -1 from the script is an ordinary ID
    EXPECT_EQ(a->objectId, 100001u);
    EXPECT_EQ(GetObjectPtr(100001), a);
    EXPECT_EQ(FindObjectNode(4294967295u), b);
    EXPECT_EQ(GetObjectPtr(7), nullptr);
    // Taking 100001 moves the next free ID on to 100002. The object at 4294967295 does not raise
    // it.
    EXPECT_EQ(FindFreeObjectId(), 100002u);

    ScriptRun run;
    // The script's -1 finds the object stored at 4294967295, while ID 0 reports 0.
    ASSERT_TRUE(run.Load(".int a = 0\n.int b = 0\n.int c = 0\n"
                         "    PUSHINT 100001\n    GETOBJECTEXISTS_L_L\n    STOREGINT a\n"
                         "    PUSHINT -1\n    GETOBJECTEXISTS_L_L\n    STOREGINT b\n"
                         "    PUSHINT 0\n    GETOBJECTEXISTS_L_L\n    STOREGINT c\n    END\n"));
    EXPECT_EQ(run.RunToEnd(), 3);
    EXPECT_EQ(run.Int("a"), 1);
    EXPECT_EQ(run.Int("b"), 1);
    EXPECT_EQ(run.Int("c"), 0);
    EXPECT_TRUE(run.Errors().empty());

    // A missing ID returns null and reports the given prefix with the ID, and that report shows up
    // in run's errors.
    EXPECT_EQ(ObjectFor(9, "Failed to get position for object "), nullptr);
    EXPECT_EQ(run.LastError(), "Failed to get position for object 9 - object does not exist");
}
