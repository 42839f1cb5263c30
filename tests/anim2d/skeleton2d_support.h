#pragma once
// Sprites over the recording renderer with the skeleton hooks installed, every skeleton deleted
// again, and small skeletons built in code.

#include "anim2d/skeleton2d.h"
#include "anim2d/skeleton2d_commands.h"
#include "scene2d/image_load.h"
#include "scene2d/sprite_test_support.h"
#include "support/temp_dir.h"

#include <string>
#include <typeinfo>

namespace QELTest {

class SkeletonTest : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        QEL::InstallSkeletonHooks();
    }
    void TearDown() override {
        QEL::DeleteAllSkeletons();
        SpriteTest::TearDown();
    }
};

// Skeleton files written into a temporary folder, loaded with the image loaders installed.
class SkeletonFileTest : public SkeletonTest {
protected:
    void SetUp() override {
        SkeletonTest::SetUp();
        QEL::InstallImageLoaderHooks();
    }
    void TearDown() override {
        QEL::DeleteAllSkeletons();
        SkeletonTest::TearDown();
        QEL::GetImageLoaderHooks() = QEL::ImageLoaderHooks();
    }
    // The file written, as a "raw:" name.
    std::string Write(const std::string& name, const std::string& json) {
        EXPECT_TRUE(WriteFile(dir_ / name, json));
        return "raw:" + (dir_ / name);
    }
    TempDir dir_;
};

// The dynamic type of a key frame, taken from a plain reference: typeid of a dereferenced pointer
// evaluates a call inside typeid.
template <typename Key>
const std::type_info& KindOf(const Key& key) {
    return typeid(key);
}

// Bones named by the list, each the child of the one before (the first a root); sized once.
inline void AddBoneChain(QEL::Skeleton2D& s, std::initializer_list<const char*> names) {
    s.bones.resize(names.size());
    std::size_t i = 0;
    for (const char* name : names) {
        QEL::Bone2D& b = s.bones[i];
        b.skeleton = &s;
        b.name.Assign(name);
        b.setupX = 10.0f;
        if (i == 0)
            b.flags |= QEL::kBoneRoot;
        else
            b.parent = &s.bones[i - 1];
        ++i;
    }
}

} // namespace QELTest
