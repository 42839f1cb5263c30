#pragma once
// Runs the outside reference program on a neutral scene or case file, and converts neutral shapes
// into the engine's.

#include "engine_scene.h"
#include "scene_file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Physics2DTest {

// The reference program's answer to input in mode "scene" or "cases"; empty on failure (the
// failure is recorded).
inline std::string RunReference(const std::string& mode, const std::string& input) {
    QELTest::TempDir dir;
    std::string in = dir / "input.txt", out = dir / "output.txt";
    if (!QELTest::WriteFile(in, input)) {
        ADD_FAILURE() << "cannot write " << in;
        return "";
    }
    QELTest::ChildProcess child({QEL_PHYSICS2D_REFERENCE, mode, in, out},
                                QELTest::OwnHomeEnvironment(dir.Path(), ""), dir / "stderr.txt");
    int status = -1;
    if (!child.Started() || !child.WaitExit(120000, status) || status != 0) {
        ADD_FAILURE() << "reference program failed (" << status << "): " << child.Output();
        return "";
    }
    return QELTest::ReadFile(out);
}

inline Physics2DReference::States ReferenceStates(const Physics2DReference::Scene& scene) {
    Physics2DReference::States states;
    std::string text = RunReference("scene", Physics2DReference::WriteScene(scene));
    EXPECT_TRUE(Physics2DReference::ParseStates(text, states));
    return states;
}

// The engine's shape for a neutral one (circle or polygon).
inline std::unique_ptr<QEL::b2Shape> MakeShape(const Physics2DReference::Shape& shape) {
    if (shape.circle) {
        auto circle = std::make_unique<QEL::b2CircleShape>();
        circle->m_radius = shape.radius;
        circle->m_p.Set(shape.px, shape.py);
        return circle;
    }
    auto polygon = std::make_unique<QEL::b2PolygonShape>();
    QEL::b2Vec2 points[QEL::b2_maxPolygonVertices];
    int count = static_cast<int>(shape.points.size() / 2);
    for (int i = 0; i < count && i < QEL::b2_maxPolygonVertices; ++i) {
        points[i].Set(shape.points[2 * i], shape.points[2 * i + 1]);
    }
    polygon->Set(points, count);
    return polygon;
}

} // namespace Physics2DTest
