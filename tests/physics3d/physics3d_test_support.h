#pragma once
// 3D objects made in C++ under chosen IDs and found by the physics through its object lookup, a
// step clock the test advances, and a teardown that leaves no world, handle or object behind.

#include "commands/command_handlers.h"
#include "physics3d/physics_world3d.h"
#include "physics3d/rigid_body3d.h"
#include "physics3d/vector3.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"
#include "support/captured_reports.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>

namespace QELTest {

class Physics3DTest : public testing::Test {
protected:
    void SetUp() override {
        Now() = 1000;
        QEL::SetObjectLookup3D(Lookup);
        QEL::SetPhysicsClock3D(Clock);
    }
    void TearDown() override {
        QEL::DeleteAllPhysicsWorlds3D();
        QEL::Vector3Table().DestroyWithItems();
        Objects().clear();
        QEL::SetObjectLookup3D(nullptr);
        QEL::SetPhysicsClock3D(nullptr);
    }

    static std::map<std::uint32_t, std::unique_ptr<QEL::cObject3D>>& Objects() {
        static std::map<std::uint32_t, std::unique_ptr<QEL::cObject3D>> objects;
        return objects;
    }
    // Objects the commands make themselves (capsules of controllers and ragdolls) are found in
    // the object table.
    static QEL::cObject3D* Lookup(std::uint32_t id) {
        auto it = Objects().find(id);
        return it == Objects().end() ? QEL::GetObjectPtr(id) : it->second.get();
    }
    static std::uint64_t& Now() {
        static std::uint64_t now = 0;
        return now;
    }
    static std::uint64_t Clock() { return Now(); }

    // An object without meshes, so without collision faces.
    static QEL::cObject3D* MakeObject(std::uint32_t id) {
        auto object = std::make_unique<QEL::cObject3D>();
        object->objectId = id;
        QEL::cObject3D* raw = object.get();
        Objects()[id] = std::move(object);
        return raw;
    }
    // A box mesh of the size centred on the object's origin.
    static QEL::cObject3D* MakeBox(std::uint32_t id, float w, float h, float d) {
        QEL::cObject3D* object = MakeObject(id);
        auto* mesh = new QEL::cMesh(object);
        mesh->CreateBox(w, h, d);
        object->AddMesh(mesh);
        return object;
    }
    static void DeleteObject(std::uint32_t id) { Objects().erase(id); }

    // Advances the step clock by ms and steps the world.
    static void Step(std::uint64_t ms) {
        Now() += ms;
        QEL::STEP3DPHYSICSWORLD_0_0();
    }

    static btRigidBody* Body(int id) { return QEL::FindBody3D(id); }

    CapturedReports reports;
};

} // namespace QELTest
