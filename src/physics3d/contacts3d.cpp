// Contact reports: the points an object's body gained in the last step, collected from the
// world's manifolds into one list the script walks with a cursor, and the on-the-spot contact
// test of two bodies.

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "physics3d/rigid_body3d.h"
#include "physics3d/vector3.h"

#include <btBulletDynamicsCommon.h>

#include <optional>
#include <string>
#include <vector>

namespace QEL {

namespace {

// A contact point counts when its distance is at or below this value, in the library's units, so
// touching and penetrating points are both accepted.
constexpr float kContactDistanceThreshold3D = 0.05f;

struct ContactReport {
    int objectA;
    int objectB;
    // Copied, so the list outlives the manifolds and the world.
    btVector3 positionWorldOnB;
};

// Reports read by the script in order: Current is the cursor's report, or null when the list is
// empty.
struct ContactReportList3D {
    std::vector<ContactReport> reports;
    std::size_t cursor = 0;

    const ContactReport* Current() const { return cursor < reports.size() ? &reports[cursor] : nullptr; }
    const ContactReport* Next() {
        // At the last report Next returns null and the cursor stays put, so Current still returns
        // that last report. Example: with three reports and the cursor at 2, Next gives null and
        // Current stays on report 2.
        if (cursor + 1 >= reports.size()) return nullptr;
        return &reports[++cursor];
    }
};

ContactReportList3D& Contacts() {
    // One list shared by every contact command; each First call rebuilds it.
    static ContactReportList3D list;
    return list;
}

// Only points that appeared in the last step; older ones were reported before.
bool CollectNewContacts3D(const btRigidBody* body) {
    ContactReportList3D& list = Contacts();
    // Clearing first means a First call with no new contacts leaves an empty list, so Next and
    // Current return null.
    list.cursor = 0;
    list.reports.clear();
    btDispatcher* dispatcher = CurrentDynamicsWorld3D()->getDispatcher();
    const int manifolds = dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        const btCollisionObject* b0 = manifold->getBody0();
        const btCollisionObject* b1 = manifold->getBody1();
        // upcast gives null for objects that are not rigid bodies, such as ghosts, so those never
        // match.
        const bool first = btRigidBody::upcast(b0) == body;
        if (!first && btRigidBody::upcast(b1) != body) continue;
        // The asked-about object is always A; the position stays on the manifold's second body.
        const int id0 = PhysicsWorld3D::GetObjectIDOfBody(btRigidBody::upcast(b0));
        const int id1 = PhysicsWorld3D::GetObjectIDOfBody(btRigidBody::upcast(b1));
        for (int j = 0; j < manifold->getNumContacts(); ++j) {
            const btManifoldPoint& point = manifold->getContactPoint(j);
            if (point.m_lifeTime != 1) continue;
            // Only the IDs are swapped; objectB is always the other body.
            list.reports.push_back(first ? ContactReport{id0, id1, point.m_positionWorldOnB}
                                         : ContactReport{id1, id0, point.m_positionWorldOnB});
        }
    }
    // 1 for the script only when at least one point is new this step.
    return !list.reports.empty();
}

struct MyContactResultCallback : btCollisionWorld::ContactResultCallback {
    bool found = false;
    btVector3 positionWorldOnA{0, 0, 0};
    float threshold = kContactDistanceThreshold3D;

    // The last point within the threshold wins; a distance that does not compare is ignored.
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        if (cp.m_distance1 <= threshold) {
            found = true;
            positionWorldOnA = cp.m_positionWorldOnA;
        }
        // Returning 1 lets the test carry on, so later points can replace earlier ones.
        return 1;
    }
};

std::optional<btVector3> TestContactPair3D(btRigidBody* a, btRigidBody* b) {
    MyContactResultCallback callback;
    // Stack objects that borrow the bodies' shapes and transforms; they are discarded when the
    // function returns.
    btCollisionObject first;
    btCollisionObject second;
    first.setWorldTransform(a->getWorldTransform());
    first.setCollisionShape(a->getCollisionShape());
    second.setWorldTransform(b->getWorldTransform());
    second.setCollisionShape(b->getCollisionShape());
    CurrentDynamicsWorld3D()->contactPairTest(&first, &second, callback);
    if (!callback.found) return std::nullopt;
    // The point lies on A's surface, in physics units.
    return callback.positionWorldOnA;
}

const ContactReport* CurrentContact(const char* name) {
    const ContactReport* report = Contacts().Current();
    // Reports an error for an empty list or a cursor past the end; the callers then return 0.
    if (!report) ReportError((std::string(name) + ": No Contact Exists").c_str());
    return report;
}

btRigidBody* ContactBody(int objectId, const std::string& prefix) {
    if (!CheckObjectID3D(objectId, (prefix + " ID Is Not Valid").c_str())) return nullptr;
    btRigidBody* body = FindBody3D(objectId);
    return CheckPointer3D(body, (prefix + " does not have a Physics body").c_str()) ? body : nullptr;
}

} // namespace

int GETOBJECT3DPHYSICSFIRSTCONTACT_L_L(int objectId) {
    const btRigidBody* body = CheckedBody3D(objectId, "GetObject3DPhysicsFirstContact");
    return body && CollectNewContacts3D(body) ? 1 : 0;
}

int GETOBJECT3DPHYSICSNEXTCONTACT_L_0() {
    if (!CheckPhysicsWorld3D()) return 0;
    // No error when there is no further contact; the result is just 0.
    return Contacts().Next() ? 1 : 0;
}

float GETOBJECT3DPHYSICSCONTACTX_F_0() {
    if (!CheckPhysicsWorld3D()) return 0.0f;
    const ContactReport* report = CurrentContact("GetObject3DPhysicsContactX");
    // Unlike the vector command, these getters return the position without multiplying by
    // WorldScale3D.
    return report ? report->positionWorldOnB.x() : 0.0f;
}

float GETOBJECT3DPHYSICSCONTACTY_F_0() {
    if (!CheckPhysicsWorld3D()) return 0.0f;
    const ContactReport* report = CurrentContact("GetObject3DPhysicsContactY");
    return report ? report->positionWorldOnB.y() : 0.0f;
}

float GETOBJECT3DPHYSICSCONTACTZ_F_0() {
    if (!CheckPhysicsWorld3D()) return 0.0f;
    const ContactReport* report = CurrentContact("GetObject3DPhysicsContactZ");
    return report ? report->positionWorldOnB.z() : 0.0f;
}

int GETOBJECT3DPHYSICSCONTACTVECTOR_L_L(int vectorId) {
    const char* name = "GetObject3DPhysicsContactVector";
    if (!CheckPhysicsWorld3D()) return 0;
    if (!CheckVector3(vectorId, (std::string(name) + ": Vector ID not valid").c_str())) return 0;
    const ContactReport* report = CurrentContact(name);
    if (!report) return 0;
    // Multiplied by WorldScale3D to give object units.
    SetVector3ByID(vectorId, report->positionWorldOnB * WorldScale3D());
    return 1;
}

int GETOBJECT3DPHYSICSCONTACTOBJECTB_L_0() {
    if (!CheckPhysicsWorld3D()) return 0;
    const ContactReport* report = Contacts().Current();
    // -1 when there is no current report, without an error.
    return report ? report->objectB : -1;
}

int GETOBJECTS3DPHYSICSCONTACTPOSITIONVECTOR_L_L_L_L(int objectA, int objectB, int vectorId) {
    const std::string name = "GetObjects3DPhysicsContactPositionVector";
    if (!CheckPhysicsWorld3D()) return 0;
    btRigidBody* a = ContactBody(objectA, name + ": Object A");
    if (!a) return 0;
    btRigidBody* b = ContactBody(objectB, name + ": Object B");
    if (!b) return 0;
    if (!CheckVector3(vectorId, (name + ": positionVec3 ID not valid").c_str())) return 0;
    // Runs a contact test now rather than reading the list, so the cursor and the last step's
    // reports are untouched.
    const std::optional<btVector3> point = TestContactPair3D(a, b);
    if (!point) return 0;
    SetVector3ByID(vectorId, *point * WorldScale3D());
    return 1;
}

} // namespace QEL
