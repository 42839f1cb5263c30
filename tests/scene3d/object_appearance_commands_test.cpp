// The appearance, render-state, query and texture commands of 3D objects as assembled programs:
// read-backs, the render-state word each setter leaves, the lookup and index messages, bounds,
// children, names, stages, UV transforms, constants, and what deleting images and shaders does.
#include "object_program_support.h"
#include "renderer/shader.h"
#include "renderer/shader_table.h"
#include "scene2d/image.h"
#include "scene3d/camera.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

using namespace QEL;
using QELTest::Call;

namespace {

using ObjectAppearance = QELTest::ObjectProgramTest;

} // namespace

// The default values are read only through the script getters. Each getter runs as its own
// program, so a failing read cannot disturb the next one.
TEST_F(ObjectAppearance, NewObjectReadsBackItsDefaults) {
    Box(1);
    const struct {
        const char* key;
        int value;
    } cases[] = {
        {"GETOBJECTCOLORRED_L_L", 255},     {"GETOBJECTCOLORGREEN_L_L", 255},
        {"GETOBJECTCOLORBLUE_L_L", 255},    {"GETOBJECTALPHA_L_L", 255},
        {"GETOBJECTTRANSPARENCY_L_L", 0},   {"GETOBJECTCULLMODE_L_L", 1},
        {"GETOBJECTDEPTHREADMODE_L_L", 1},  {"GETOBJECTDEPTHWRITE_L_L", 1},
        {"GETOBJECTCASTSHADOWMODE_L_L", 0}, {"GETOBJECTRECEIVESHADOWMODE_L_L", 1},
        {"GETOBJECTVISIBLE_L_L", 1},
    };
    // Each table row is run as a separate program with object id 1 pushed. The streamed key names
    // the row whose default differs.
    for (const auto& c : cases) EXPECT_EQ(RunInt(Call(c.key, {"1"})), c.value) << c.key;
    EXPECT_EQ(RunFloat(Call("GETOBJECTDEPTHBIAS_F_L", {"1"})), 0.0f);
    // A fresh object must satisfy every getter above. One error here means some getter treated
    // object 1 as missing or malformed.
    EXPECT_TRUE(run.Errors().empty());
}

// Colour channels arrive as 0..255 integers and are stored as floats scaled by 1/255. Nothing
// clamps them on the way in or on the way back out.
TEST_F(ObjectAppearance, ColoursAreUnclampedAndReadBackRoundedHalfToEven) {
    cObject3D* box = Box(1);
    // The getter's code follows the setter in one program, so the int RunInt sees is the red
    // read-back. 300 comes back as 300, above the usual 255 ceiling.
    EXPECT_EQ(RunInt(Call("SETOBJECTCOLOR_0_L_L_L_L_L", {"1", "300", "-255", "7", "128"}) +
                     Call("GETOBJECTCOLORRED_L_L", {"1"})),
              300);
    // Green -255 is stored as -255 / 255 = -1.0, so negative inputs also pass through unclamped.
    EXPECT_FLOAT_EQ(box->color[1], -1.0f);
    EXPECT_EQ(RunInt(Call("GETOBJECTALPHA_L_L", {"1"})), 128);
    // Setting the colour raises kObjectColorDirty, alongside the new values.
    EXPECT_TRUE(box->objectFlags & kObjectColorDirty);
    // 1.5 x 255 = 382.5 and 0.5 x 255 = 127.5: both go to the even neighbour.
    box->color[0] = 1.5f;
    box->color[2] = 0.5f;
    EXPECT_EQ(RunInt(Call("GETOBJECTCOLORRED_L_L", {"1"})), 382);
    EXPECT_EQ(RunInt(Call("GETOBJECTCOLORBLUE_L_L", {"1"})), 128);
    // Alpha follows the same path as the colour channels: 64 in, 64 back.
    EXPECT_EQ(RunInt(Call("SETOBJECTALPHA_0_L_L", {"1", "64"}) + Call("GETOBJECTALPHA_L_L", {"1"})), 64);
    Run(Call("SETOBJECTCOLOREMISSIVE_0_L_L_L_L", {"1", "255", "51", "0"}));
    // Green 51 becomes 51 / 255 = 0.2, the same scaling the base colour uses.
    EXPECT_FLOAT_EQ(box->emissive[1], 0.2f);
    // The emissive colour has its own dirty bit, separate from kObjectColorDirty.
    EXPECT_TRUE(box->objectFlags & kObjectEmissiveDirty);
}

// The transparency setter rewrites depth write and depth read as well as the blend bits.
TEST_F(ObjectAppearance, TransparencyRewritesBlendAndDepthState) {
    cObject3D* box = Box(1);
    // readBack folds two values into one int as depthWrite * 10 + depthReadMode. For example,
    // write 1 with read 1 gives 11, and write 0 with read 3 gives 3.
    const std::string readBack = Call("GETOBJECTDEPTHWRITE_L_L", {"1"}) + "    PUSHINT 10\n    MULI\n" +
                                 Call("GETOBJECTDEPTHREADMODE_L_L", {"1"}) + "    ADDI\n";
    EXPECT_EQ(RunInt(Call("SETOBJECTTRANSPARENCY_0_L_L", {"1", "1"}) + readBack), 3); // write 0, read 3
    // TakeTransparencyChanged reports a mode change once. Setting the same mode again does not
    // raise it, so the second take is false.
    EXPECT_TRUE(box->TakeTransparencyChanged());
    Run(Call("SETOBJECTTRANSPARENCY_0_L_L", {"1", "1"}));
    EXPECT_FALSE(box->TakeTransparencyChanged());
    // Bits 0-3 and 4-7 hold the blend source and destination, laid out as the custom-mode test
    // below spells out. 0x132 is checked whole, including the set bit 8.
    EXPECT_EQ(box->renderState.flags & 0x1FF, 0x132u);
    // Opaque again restores write 1 and read 1 whatever the script set meanwhile.
    EXPECT_EQ(RunInt(Call("SETOBJECTDEPTHREADMODE_0_L_L", {"1", "6"}) +
                     Call("SETOBJECTDEPTHWRITE_0_L_L", {"1", "1"}) +
                     Call("SETOBJECTTRANSPARENCY_0_L_L", {"1", "0"}) + readBack),
              11);
    // A mode above the named ones (7) and a negative one (-1) both read back as 3.
    for (const char* mode : {"7", "-1"})
        EXPECT_EQ(RunInt(Call("SETOBJECTTRANSPARENCY_0_L_L", {"1", mode}) +
                         Call("GETOBJECTTRANSPARENCY_L_L", {"1"})),
                  3);

    // Additive objects get the black fog constants; leaving the mode drops them.
    Run(Call("SETOBJECTTRANSPARENCY_0_L_L", {"1", "2"}));
    // Additive mode leaves 0x11 in the low byte: source 1 and destination 1 in the two blend
    // nibbles.
    EXPECT_EQ(box->renderState.flags & 0xFF, 0x11u);
    // The fog override pointer is the visible sign of the black fog constants named above.
    EXPECT_NE(box->fogColor1Override, nullptr);
    Run(Call("SETOBJECTTRANSPARENCY_0_L_L", {"1", "0"}));
    EXPECT_EQ(box->fogColor1Override, nullptr);
}

// Blend modes set outside custom transparency are kept on the object but not written into the
// render-state word until mode 3 is chosen.
TEST_F(ObjectAppearance, BlendModesShowOnlyUnderCustomTransparency) {
    cObject3D* box = Box(1);
    const std::uint32_t before = box->renderState.flags;
    Run(Call("SETOBJECTBLENDMODES_0_L_L_L", {"1", "2", "3"}));
    // The whole word is compared, so the early blend setter must leave every bit as it was.
    EXPECT_EQ(box->renderState.flags, before);
    // Switching to mode 3 applies the source 2 and destination 3 stored earlier, with no new blend
    // call.
    Run(Call("SETOBJECTTRANSPARENCY_0_L_L", {"1", "3"}));
    EXPECT_EQ(box->renderState.flags & 0xFF, 0x32u); // source 2 in bits 0-3, destination 3 in 4-7
    Run(Call("SETOBJECTBLENDMODES_0_L_L_L", {"1", "18", "4"}));
    // blendModes holds the source in bits 4-7 and the destination in bits 0-3, the reverse of the
    // render-state word. Source 18 keeps only its low nibble, 18 & 15 = 2, so the stored value is
    // 0x24.
    EXPECT_EQ(box->blendModes, 0x24);
    EXPECT_EQ(box->renderState.flags & 0xFF, 0x42u);
}

// Each setter here must change only its own field in renderState.flags, plus the separate depth
// values.
TEST_F(ObjectAppearance, RenderStateFieldsKeepTheirNeighbours) {
    cObject3D* box = Box(1);
    // Depth range: clamped, bit 16 clear exactly for 0..1.
    Run(Call("SETOBJECTDEPTHRANGE_0_L_F_F", {"1", "-1.0", "2.0"}));
    EXPECT_EQ(box->renderState.depthNear, 0.0f);
    EXPECT_EQ(box->renderState.depthFar, 1.0f);
    EXPECT_FALSE(box->renderState.flags & kRenderDepthRange);
    // Near above far is kept as given. Only the exact 0..1 pair clears the range flag, so this
    // reversed range sets it.
    Run(Call("SETOBJECTDEPTHRANGE_0_L_F_F", {"1", "0.5", "0.25"}));
    EXPECT_EQ(box->renderState.depthNear, 0.5f);
    EXPECT_EQ(box->renderState.depthFar, 0.25f);
    EXPECT_TRUE(box->renderState.flags & kRenderDepthRange);
    // Depth bias: bit 15 follows the value.
    Run(Call("SETOBJECTDEPTHBIAS_0_L_F", {"1", "-0.5"}));
    EXPECT_TRUE(box->renderState.flags & kRenderDepthBias);
    // A bias of 0 reads back as 0.0 and, in the check after it, clears the bias bit again.
    EXPECT_EQ(
        RunFloat(Call("SETOBJECTDEPTHBIAS_0_L_F", {"1", "0.0"}) + Call("GETOBJECTDEPTHBIAS_F_L", {"1"})),
        0.0f);
    EXPECT_FALSE(box->renderState.flags & kRenderDepthBias);

    // Out-of-range cull and depth modes are cut to their fields.
    const std::uint32_t others = box->renderState.flags & ~(kRenderCullMask | kRenderDepthFuncMask);
    // Cull 7 reads back as 3 and depth read -1 reads back as 7; each input is cut to what its
    // field can hold.
    EXPECT_EQ(RunInt(Call("SETOBJECTCULLMODE_0_L_L", {"1", "7"}) + Call("GETOBJECTCULLMODE_L_L", {"1"})), 3);
    EXPECT_EQ(
        RunInt(Call("SETOBJECTDEPTHREADMODE_0_L_L", {"1", "-1"}) + Call("GETOBJECTDEPTHREADMODE_L_L", {"1"})),
        7);
    EXPECT_EQ(box->renderState.flags & ~(kRenderCullMask | kRenderDepthFuncMask), others);
    EXPECT_EQ(RunInt(Call("SETOBJECTCULLMODE_0_L_L", {"1", "2"}) + Call("GETOBJECTCULLMODE_L_L", {"1"})), 2);
    // Depth write takes any nonzero value as on: 5 reads back as 1.
    EXPECT_EQ(RunInt(Call("SETOBJECTDEPTHWRITE_0_L_L", {"1", "5"}) + Call("GETOBJECTDEPTHWRITE_L_L", {"1"})),
              1);
}

// onMeansSet is false for screen culling: turning culling on clears kObjectNoScreenCulling, and
// turning it off sets the bit.
TEST_F(ObjectAppearance, FlagSettersAndMeshFlags) {
    cObject3D* box = Box(1);
    const struct {
        const char* key;
        std::uint32_t bit;
        bool onMeansSet;
    } flags[] = {
        {"SETOBJECTFOGMODE_0_L_L", kObjectFog, true},
        {"SETOBJECTLIGHTMODE_0_L_L", kObjectLit, true},
        {"SETOBJECTCASTSHADOW_0_L_L", kObjectCastShadow, true},
        {"SETOBJECTRECEIVESHADOW_0_L_L", kObjectReceiveShadow, true},
        {"SETOBJECTVISIBLE_0_L_L", kObjectVisible, true},
        {"SETOBJECTALPHAMASK_0_L_L", kObjectAlphaMask, true},
        {"SETOBJECTSCREENCULLING_0_L_L", kObjectNoScreenCulling, false},
        {"SETOBJECTCOLLISIONMODE_0_L_L", kObjectCollision, true},
    };
    for (const auto& c : flags) {
        // The negative mode "-3" checks that any nonzero value counts as on for the boolean
        // setters.
        for (const char* mode : {"0", "-3"}) {
            SCOPED_TRACE(std::string(c.key) + " " + mode);
            const std::uint32_t before = box->objectFlags;
            Run(Call(c.key, {"1", mode}));
            // A first character other than '0' counts as on, then the table's polarity is applied.
            const bool on = (mode[0] != '0') == c.onMeansSet;
            // Collision takes only 0 and 1: -3 leaves it as it was.
            const bool expected = c.bit == kObjectCollision && mode[0] == '-' ? (before & c.bit) != 0 : on;
            EXPECT_EQ((box->objectFlags & c.bit) != 0, expected);
            // Every other object flag must survive the call, so each setter writes exactly one
            // bit.
            EXPECT_EQ(box->objectFlags & ~c.bit, before & ~c.bit);
        }
    }

    // The added mesh becomes script mesh 2. Mesh indices in these commands start at 1, so mesh 2
    // is GetMesh(1).
    box->AddMesh(new cMesh(box));
    Run(Call("SETOBJECTMESHVISIBLE_0_L_L_L", {"1", "2", "0"}) +
        Call("SETOBJECTMESHCASTSHADOW_0_L_L_L", {"1", "1", "0"}) +
        Call("SETOBJECTMESHCOLLISIONMODE_0_L_L_L", {"1", "2", "0"}));
    // 0x70 masks the three per-mesh flags. Mesh 1 only had shadow casting switched off, so visible
    // and collision remain; mesh 2 keeps only shadow casting.
    EXPECT_EQ(box->GetMesh(0)->flags & 0x70, kMeshVisible | kMeshCollision);
    EXPECT_EQ(box->GetMesh(1)->flags & 0x70, kMeshCastShadow);
    EXPECT_TRUE(run.Errors().empty());
}

// The failing id -1 shows as 4294967295 in some messages and as -1 or -2 in others, so each
// command formats its id its own way. The table pins every exact text.
TEST_F(ObjectAppearance, LookupAndIndexMessages) {
    Box(1);
    const struct {
        std::string code;
        const char* message;
    } cases[] = {
        {Call("GETOBJECTCULLMODE_L_L", {"5"}) + "    POP\n",
         "Failed to get cull mode for object 5 - object does not exist"},
        {Call("SETOBJECTCOLOR_0_L_L_L_L_L", {"-1", "1", "1", "1", "1"}),
         "Failed to set color for object 4294967295 - object does not exist"},
        {Call("SETOBJECTMESHVISIBLE_0_L_L_L", {"1", "0", "1"}),
         "Failed to set mesh visibility for object 1 mesh 0 - mesh index is out of range"},
        {Call("SETOBJECTMESHCASTSHADOW_0_L_L_L", {"1", "-1", "1"}),
         "Failed to set mesh shadow casting for object 1 mesh -1 - mesh index is out of range"},
        {Call("SETOBJECTMESHCOLLISIONMODE_0_L_L_L", {"1", "2", "1"}),
         "Failed to set mesh collision for object 1 mesh 2 - mesh index is out of range"},
        {Call("SETOBJECTMESHVISIBLE_0_L_L_L", {"-2", "1", "1"}),
         "Failed to set mesh visibility for object -2 - object does not exist"},
        {Call("SETOBJECTMESHCOLLISIONMODE_0_L_L_L", {"-2", "1", "1"}),
         "Failed to set collision mode for object 4294967294 - object does not exist"},
        {Call("GETOBJECTSIZEMINY_F_L", {"9"}) + "    POP\n",
         "Failed to get object size min Y - object 9 does not exist"},
        {Call("GETOBJECTMESHSIZEMAXZ_F_L_L", {"9", "1"}) + "    POP\n",
         "Failed to get mesh size max Z for object 9 - object does not exist"},
        {Call("GETOBJECTMESHSIZEMINX_F_L_L", {"1", "2"}) + "    POP\n",
         "Failed to get mesh size min X for object 1 mesh 2 - mesh index is out of range"},
        {Call("GETOBJECTCHILDID_L_L_L", {"1", "0"}) + "    POP\n",
         "Failed to get child for object 1 - child index 0 is out of range"},
        {Call("GETOBJECTCHILDID_L_L_L", {"1", "-1"}) + "    POP\n",
         "Failed to get child for object 1 - child index -1 is out of range"},
        {Call("GETOBJECTTEXTURENAME_S_L_L", {"1", "1"}) + "    POP\n",
         "Failed to get mesh texture for object 1 texture 1 - texture index is out of range"},
        {Call("GETOBJECTISTWEENING_L_L", {"1"}) + "    POP\n",
         "Failed to get IsTweening for object 1 - object is not set up for animation, use "
         "LoadObjectWithChildren "
         "for animated objects"},
        {Call("GETOBJECTMESHPSSOURCE_S_L_L", {"1", "0"}) + "    POP\n",
         "Failed to get mesh shader source for object 1 mesh 0 - mesh index is out of range"},
        {Call("SETOBJECTMESHLIGHTMAP_0_L_L_L", {"1", "1", "0"}),
         "Failed to set mesh lightmap for object 1 - image 0 does not exist"},
        {Call("SETOBJECTMESHUVSCALE_0_L_L_L_F_F", {"1", "3", "0", "1.0", "1.0"}),
         "Failed to set mesh UV scale for object 1 mesh 3 - mesh index is out of range"},
        {Call("SETOBJECTMESHUVSCALE_0_L_L_L_F_F", {"4", "1", "0", "1.0", "1.0"}),
         "Failed to set mesh UV scale for object 4 - object does not exist"},
        {Call("SETOBJECTSHADER_0_L_L", {"1", "77"}),
         "Failed to set shader for object 1 - shader 77 does not exist"},
        {Call("SETOBJECTMESHSHADER_0_L_L_L", {"1", "1", "77"}),
         "Failed to set mesh shader for object 1 - shader 77 does not exist"},
        {Call("SETOBJECTMESHFROMMEMBLOCK_0_L_L_L", {"1", "2", "1"}),
         "Failed to set object 1 mesh from memblock - mesh index 2 is out of range"},
        {Call("SETOBJECTMESHFROMMEMBLOCK_0_L_L_L", {"1", "1", "1"}),
         "Failed to set object mesh from memblock 1, memblock does not exist"},
    };
    // Getter cases end with POP to drop the value their command leaves on the stack, so each
    // program ends with an empty stack.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Counting before and after shows each failing call adds exactly one report, not zero and
        // not one per argument.
        const std::size_t before = run.Errors().size();
        Run(c.code);
        EXPECT_EQ(run.Errors().size(), before + 1);
        // LastError is the newest report, which is the one this case just added.
        EXPECT_EQ(run.LastError(), c.message);
    }
}

// Object size reads the union of mesh bounds before the object's own scale and position are
// applied.
TEST_F(ObjectAppearance, SizesAreTheMeshBoundsInObjectSpace) {
    cObject3D* object = Box(1); // X -1..1
    auto* second = new cMesh(object);
    second->CreateBox(3.5f, 1, 1);
    second->TranslateVertices(-1.25f, 0, 0, 1); // X -3..0.5
    object->AddMesh(second);
    // Scale 2 and position 10 would give -6..2 or 4..12 in world space. The reads stay at -3..1,
    // the raw union of both meshes.
    object->SetScale(2, 2, 2);
    object->SetPosition(10, 0, 0);
    EXPECT_EQ(RunFloat(Call("GETOBJECTSIZEMINX_F_L", {"1"})), -3.0f);
    EXPECT_EQ(RunFloat(Call("GETOBJECTSIZEMAXX_F_L", {"1"})), 1.0f);
    // Mesh index 2 is the second mesh, whose X runs -3..0.5 after the translation.
    EXPECT_EQ(RunFloat(Call("GETOBJECTMESHSIZEMINX_F_L_L", {"1", "2"})), -3.0f);
    // Its Y extent is half the box's height of 1, so the maximum is 0.5.
    EXPECT_EQ(RunFloat(Call("GETOBJECTMESHSIZEMAXY_F_L_L", {"1", "2"})), 0.5f);
    EXPECT_EQ(RunInt(Call("GETOBJECTNUMMESHES_L_L", {"1"})), 2);

    // An object with no meshes reports 0.0 for its size and raises no error.
    auto* empty = new cObject3D();
    InsertObject(empty, 2);
    EXPECT_EQ(RunFloat(Call("GETOBJECTSIZEMAXX_F_L", {"2"})), 0.0f);
    EXPECT_TRUE(run.Errors().empty());
}

TEST_F(ObjectAppearance, ChildrenNamesAndTextures) {
    cObject3D* head = Box(1);
    Box(2);
    Box(3);
    // Children are indexed from 1 in the order they were added, so child index 2 is object 3.
    head->AddChildObject(GetObjectPtr(2));
    head->AddChildObject(GetObjectPtr(3));
    head->name = "root";
    head->GetMesh(0)->name = "hull";
    head->textureNames = {"a.png", "b.png"};
    EXPECT_EQ(RunInt(Call("GETOBJECTNUMCHILDREN_L_L", {"1"})), 2);
    EXPECT_EQ(RunInt(Call("GETOBJECTCHILDID_L_L_L", {"1", "2"})), 3);
    EXPECT_EQ(RunText(Call("GETOBJECTNAME_S_L", {"1"})), "root");
    // An object never given a name reads back as the empty string, without an error.
    EXPECT_EQ(RunText(Call("GETOBJECTNAME_S_L", {"2"})), "");
    EXPECT_EQ(RunText(Call("GETOBJECTMESHNAME_S_L_L", {"1", "1"})), "hull");
    EXPECT_EQ(RunInt(Call("GETOBJECTNUMTEXTURES_L_L", {"1"})), 2);
    EXPECT_EQ(RunText(Call("GETOBJECTTEXTURENAME_S_L_L", {"1", "2"})), "b.png");
    EXPECT_TRUE(run.Errors().empty());
    // Texture index 3 is past the two names, so the read yields "" and adds the one error counted
    // next.
    EXPECT_EQ(RunText(Call("GETOBJECTTEXTURENAME_S_L_L", {"1", "3"})), "");
    EXPECT_EQ(run.Errors().size(), 1u);
}

TEST_F(ObjectAppearance, InScreenTestsTheBoundsWhateverTheVisibility) {
    cObject3D* box = Box(1);
    // With no camera created, the in-screen test answers 0 and reports no error.
    EXPECT_EQ(RunInt(Call("GETOBJECTINSCREEN_L_L", {"1"})), 0); // no camera
    CreateCameraOne();
    cCamera* camera = GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    camera->SetPosition(0, 0, -10);
    camera->LookAt(0, 0, 0, 0);
    // The box is hidden first, so the 1 that follows proves visibility plays no part in the test.
    Run(Call("SETOBJECTVISIBLE_0_L_L", {"1", "0"}));
    EXPECT_EQ(RunInt(Call("GETOBJECTINSCREEN_L_L", {"1"})), 1);
    // The camera sits at z -10 looking toward the origin, so z -20 is ten units behind it.
    box->SetPosition(0, 0, -20); // behind the camera
    EXPECT_EQ(RunInt(Call("GETOBJECTINSCREEN_L_L", {"1"})), 0);
    EXPECT_TRUE(run.Errors().empty());
}

TEST_F(ObjectAppearance, ImagesLightMapsAndNormalMapsByStage) {
    cObject3D* object = Box(1);
    object->AddMesh(new cMesh(object));
    auto* image = new cImage();
    // Each image is inserted under a table key, and its id field is set to the same number by
    // hand.
    ImageTable().Insert(image, 5);
    image->id = 5;
    auto* other = new cImage();
    ImageTable().Insert(other, 6);
    other->id = 6;
    cMesh* first = object->GetMesh(0);
    cMesh* second = object->GetMesh(1);

    // An object-level image reaches every mesh, here on stage 0 of both.
    Run(Call("SETOBJECTIMAGE_0_L_L_L", {"1", "5", "0"}));
    EXPECT_EQ(first->textures[0], image);
    EXPECT_EQ(second->textures[0], image);
    // Stages outside 0..15 change nothing; image 0 (or a missing one) clears the stage.
    Run(Call("SETOBJECTIMAGE_0_L_L_L", {"1", "0", "16"}) + Call("SETOBJECTIMAGE_0_L_L_L", {"1", "0", "-1"}));
    EXPECT_EQ(first->textures[0], image);
    Run(Call("SETOBJECTIMAGE_0_L_L_L", {"1", "0", "0"}));
    EXPECT_EQ(first->textures[0], nullptr);

    // A light map with a missing image still marks the meshes; a plain image on stage 1 ends it.
    Run(Call("SETOBJECTLIGHTMAP_0_L_L", {"1", "99"}));
    // Stage 1 stays empty because image 99 does not exist, yet the light-map flag is set anyway.
    EXPECT_TRUE(first->flags & kMeshLightMap);
    EXPECT_EQ(first->textures[1], nullptr);
    // Both calls address mesh 1. The plain image on stage 1 clears that mesh's light-map flag,
    // while mesh 2 keeps the flag from the object-wide call.
    Run(Call("SETOBJECTMESHLIGHTMAP_0_L_L_L", {"1", "1", "5"}) +
        Call("SETOBJECTMESHIMAGE_0_L_L_L_L", {"1", "1", "6", "1"}));
    EXPECT_FALSE(first->flags & kMeshLightMap);
    EXPECT_EQ(first->textures[1], other);
    EXPECT_TRUE(second->flags & kMeshLightMap);
    // The normal map goes on stage 2. The scale call addresses mesh 2 only, so mesh 1 keeps U
    // scale 1.
    Run(Call("SETOBJECTNORMALMAP_0_L_L", {"1", "6"}) +
        Call("SETOBJECTMESHNORMALMAPSCALE_0_L_L_F_F", {"1", "2", "3.0", "4.0"}));
    EXPECT_TRUE(second->flags & kMeshNormalMap);
    EXPECT_EQ(second->textures[2], other);
    EXPECT_EQ(second->normalMapScaleV, 4.0f);
    EXPECT_EQ(first->normalMapScaleU, 1.0f);

    // UV transforms per stage and per mesh.
    Run(Call("SETOBJECTMESHUVOFFSET_0_L_L_L_F_F", {"1", "1", "2", "0.25", "0.5"}) +
        Call("SETOBJECTUVSCALE_0_L_L_F_F", {"1", "16", "2.0", "2.0"}));
    // The offset on mesh 1, stage 2, creates that stage's UV record. Stage 16 lies outside 0..15,
    // so the object-wide scale creates nothing on mesh 2.
    ASSERT_NE(first->uvBounds[2], nullptr);
    EXPECT_EQ(first->uvBounds[2]->offsetV, 0.5f);
    EXPECT_EQ(second->uvBounds[2], nullptr);
    EXPECT_TRUE(run.Errors().empty());

    // A deleted image leaves every stage that held it.
    Run(Call("SETOBJECTIMAGE_0_L_L_L", {"1", "6", "7"}));
    // Image 6 now sits on several stages: stage 1 of mesh 1, stage 2 of mesh 2 and stage 7 of
    // both. The loop below checks every stage of both meshes.
    DeleteImageById(6);
    for (cMesh* mesh : {first, second}) {
        for (cImage* stage : mesh->textures) EXPECT_NE(stage, other);
    }
}

// refCount counts the meshes using the shader: one mesh, so 1 after the object-wide set.
TEST_F(ObjectAppearance, ShadersAndConstants) {
    cObject3D* box = Box(1);
    auto* shader = new cShader();
    shader->flags |= kShaderFromScript | kShaderValid;
    ShaderTable().Insert(shader, 3);
    Run(Call("SETOBJECTSHADER_0_L_L", {"1", "3"}));
    EXPECT_EQ(box->GetMesh(0)->baseShader, shader);
    EXPECT_EQ(shader->refCount, 1);
    // Shader 0 on mesh 1 removes the base shader and drops the count back to 0.
    Run(Call("SETOBJECTMESHSHADER_0_L_L_L", {"1", "1", "0"}));
    EXPECT_EQ(box->GetMesh(0)->baseShader, nullptr);
    EXPECT_EQ(shader->refCount, 0);

    // Destroying a shader in use returns its meshes to generated ones.
    Run(Call("SETOBJECTSHADER_0_L_L", {"1", "3"}));
    // The mesh is still using the shader when it is erased and deleted. Afterwards the mesh no
    // longer points at it.
    ShaderTable().Erase(3);
    delete shader;
    EXPECT_EQ(box->GetMesh(0)->baseShader, nullptr);

    // One constant per name; the list is marked only when it changes.
    Run(Call("SETOBJECTSHADERCONSTANTBYNAME_0_L_S_F_F_F_F", {"1", "\"tint\"", "1.0", "2.0", "3.0", "4.0"}));
    // Reading the constants between the two sets is expected to clear the dirty mark. That way the
    // check after the second set sees only that call, which changes a value under an existing name
    // and leaves the mark clear.
    box->GetShaderConstants();
    Run(Call("SETOBJECTSHADERCONSTANTBYNAME_0_L_S_F_F_F_F", {"1", "\"tint\"", "5.0", "2.0", "3.0", "4.0"}));
    EXPECT_FALSE(box->objectFlags & kObjectConstantListDirty);
    // Setting "tint" twice keeps one entry, not two.
    EXPECT_EQ(box->userConstants->GetCount(), 1u);
    // An array command on the plain name changes nothing; on a new name it makes an array.
    Run(Call("SETOBJECTSHADERCONSTANTARRAYVEC2BYNAME_0_L_S_L_F_F", {"1", "\"tint\"", "0", "9.0", "9.0"}) +
        Call("SETOBJECTSHADERCONSTANTARRAYVEC3BYNAME_0_L_S_L_F_F_F",
             {"1", "\"weights\"", "2", "1.0", "2.0", "3.0"}) +
        Call("SETOBJECTSHADERCONSTANTBYNAME_0_L_S_F_F_F_F",
             {"1", "\"weights\"", "7.0", "7.0", "7.0", "7.0"}));
    // The vec2 array call on the plain name "tint" was ignored, so tint still holds the 5.0 from
    // before.
    EXPECT_EQ(box->userConstants->FindByName("tint")->GetValues()[0], 5.0f);
    // Index 2 on a new name makes an array of three elements, and the later plain set on "weights"
    // leaves it an array.
    auto* weights = dynamic_cast<QELShaderConstantArray*>(box->userConstants->FindByName("weights"));
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(weights->GetCount(), 3u);
    // Resetting a name that is absent changes nothing; resetting "tint" removes its entry
    // entirely.
    Run(Call("SETOBJECTSHADERCONSTANTDEFAULT_0_L_S", {"1", "\"missing\""}));
    EXPECT_EQ(box->userConstants->GetCount(), 2u);
    Run(Call("SETOBJECTSHADERCONSTANTDEFAULT_0_L_S", {"1", "\"tint\""}));
    EXPECT_EQ(box->userConstants->FindByName("tint"), nullptr);
    EXPECT_TRUE(run.Errors().empty());
}
