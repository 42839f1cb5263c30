/*
 * Manages a fixture's lifetime and its broad-phase proxies. Create copies the definition, clones
 * the shape or borrows it, and allocates one proxy slot per shape child, but registers none, so
 * m_proxyCount stays 0. CreateProxies registers every slot with the broad phase and DestroyProxies
 * removes them again. Destroy frees the slot array and any owned shape. Synchronize and
 * ComputeSweptBox move each registered proxy to the box swept between two transforms.
 */
#include "physics2d_engine/b2_fixture.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_contact.h"
#include "physics2d_engine/b2_world.h"

namespace QEL {

void b2Fixture::Create(b2BlockAllocator* allocator, b2Body* body, const b2FixtureDef* def) {
    m_userData = def->userData;
    m_friction = def->friction;
    m_restitution = def->restitution;
    m_body = body;
    m_next = nullptr;
    m_filter = def->filter;
    m_isSensor = def->isSensor;
    m_ownsShape = def->cloneShape;
    // Without cloning, the fixture keeps the caller's shape, and m_ownsShape false stops Destroy
    // from freeing it.
    m_shape = def->cloneShape ? def->shape->Clone(allocator) : const_cast<b2Shape*>(def->shape);
    int32_t childCount = m_shape->GetChildCount();
    m_proxyArrayCount = childCount;
    // m_proxyArrayCount records the slot count, because Destroy needs the same byte size to free
    // the array.
    m_proxies = static_cast<b2FixtureProxy*>(
        allocator->Allocate(childCount * static_cast<int32_t>(sizeof(b2FixtureProxy))));
    for (int32_t i = 0; i < childCount; ++i) {
        m_proxies[i].fixture = nullptr;
        m_proxies[i].proxyId = b2_nullNode;
        m_proxies[i].childIndex = i;
    }
    // The slots exist, but none is registered with the broad phase until CreateProxies runs.
    m_proxyCount = 0;
    m_density = def->density;
}

void b2Fixture::Destroy(b2BlockAllocator* allocator) {
    allocator->Free(m_proxies, m_proxyArrayCount * static_cast<int32_t>(sizeof(b2FixtureProxy)));
    m_proxies = nullptr;
    m_proxyArrayCount = 0;
    if (m_ownsShape) b2DestroyShape(m_shape, allocator);
    m_shape = nullptr;
}

void b2Fixture::CreateProxies(b2BroadPhase* broadPhase, const b2Transform& xf) {
    // Activates one proxy per child, e.g. three for a shape with three children.
    m_proxyCount = m_proxyArrayCount;
    for (int32_t i = 0; i < m_proxyCount; ++i) {
        b2FixtureProxy* proxy = m_proxies + i;
        m_shape->ComputeAABB(&proxy->aabb, xf, i);
        // The proxy's own address is handed to the broad phase, so a broad-phase entry leads back
        // to its fixture and child index.
        proxy->proxyId = broadPhase->CreateProxy(proxy->aabb, proxy);
        proxy->fixture = this;
        proxy->childIndex = i;
    }
}

void b2Fixture::DestroyProxies(b2BroadPhase* broadPhase) {
    for (int32_t i = 0; i < m_proxyCount; ++i) {
        broadPhase->DestroyProxy(m_proxies[i].proxyId);
        m_proxies[i].proxyId = b2_nullNode;
    }
    m_proxyCount = 0;
}

void b2Fixture::ComputeSweptBox(b2FixtureProxy* proxy, const b2Transform& xf1, const b2Transform& xf2,
                                bool startKnown) {
    b2AABB aabb1;
    // With startKnown, the box saved at the end of the previous synchronisation is reused, which
    // saves one AABB computation per proxy.
    if (startKnown) {
        aabb1 = proxy->endAABB;
    } else {
        m_shape->ComputeAABB(&aabb1, xf1, proxy->childIndex);
    }
    m_shape->ComputeAABB(&proxy->endAABB, xf2, proxy->childIndex);
    // The combined box covers the child at both transforms.
    proxy->aabb.Combine(aabb1, proxy->endAABB);
}

void b2Fixture::Synchronize(b2BroadPhase* broadPhase, const b2Transform& xf1, const b2Transform& xf2,
                            bool startKnown) {
    for (int32_t i = 0; i < m_proxyCount; ++i) {
        b2FixtureProxy* proxy = m_proxies + i;
        ComputeSweptBox(proxy, xf1, xf2, startKnown);
        // The broad phase also receives the body's displacement over the step.
        broadPhase->MoveProxy(proxy->proxyId, proxy->aabb, xf2.p - xf1.p);
    }
}

void b2Fixture::SetFilterData(const b2Filter& filter) {
    m_filter = filter;
    Refilter();
}

void b2Fixture::Refilter() {
    // A fixture without a body has no contacts and no proxies to update.
    if (!m_body) return;
    for (b2ContactEdge* edge = m_body->GetContactList(); edge; edge = edge->next) {
        b2Contact* contact = edge->contact;
        // The body's contact list includes contacts of its other fixtures, so only those that
        // involve this fixture are flagged.
        if (contact->GetFixtureA() == this || contact->GetFixtureB() == this) contact->FlagForFiltering();
    }
    b2World* world = m_body->GetWorld();
    if (!world) return;
    b2BroadPhase* broadPhase = &world->GetContactManager().m_broadPhase;
    // Each registered proxy is touched so the broad phase takes it up again under the new filter.
    for (int32_t i = 0; i < m_proxyCount; ++i) broadPhase->TouchProxy(m_proxies[i].proxyId);
}

void b2Fixture::SetSensor(bool sensor) {
    // An unchanged flag returns at once and does not wake the body.
    if (sensor == m_isSensor) return;
    m_body->SetAwake(true);
    m_isSensor = sensor;
}

bool b2Fixture::TestPoint(const b2Vec2& p) const {
    // Tests against the body's current transform, so the result follows the body's latest
    // position.
    return m_shape->TestPoint(m_body->GetTransform(), p);
}

bool b2Fixture::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, int32_t childIndex) const {
    return m_shape->RayCast(output, input, m_body->GetTransform(), childIndex);
}

} // namespace QEL
