// Scene nodes and camera culling: 10,000 nodes in chains of 10; each frame moves 100 roots,
// reads every world position and tests 10,000 boxes against camera 1's six planes. Against a
// plain glm loop that recomputes every world matrix and the planes each frame, as a scene without
// dirty tracking must. Prints the ratio (goal: at most 0.5).
#define GLM_ENABLE_EXPERIMENTAL
#include "scene3d/aabox.h"
#include "scene3d/camera.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace QEL;

namespace {

// 1,000 chains of depth 10 give 10,000 nodes.
constexpr int kChains = 1000;
constexpr int kDepth = 10;
// With 100 roots a frame out of 1,000 chains, each root is moved once every ten frames.
constexpr int kMovedRoots = 100;
constexpr int kBoxes = 10000;

// Both scenes cull with this one loop (every plane tested, no early exit), so the comparison is
// of the transform and plane work alone.
int CountVisible(const std::vector<AABox>& boxes, const Vec3 normals[6], const float distances[6]) {
    // The farthest corner along n lies at centre + |n|-weighted half extents.
    float ax[6], ay[6], az[6];
    // The absolute normal components are computed once per plane, outside the box loop.
    for (int i = 0; i < 6; ++i) {
        ax[i] = std::fabs(normals[i].x);
        ay[i] = std::fabs(normals[i].y);
        az[i] = std::fabs(normals[i].z);
    }
    int visible = 0;
    for (const AABox& box : boxes) {
        // The centre and half extents come from the box's min and max corners.
        const float cx = 0.5f * (box.maxX + box.minX), cy = 0.5f * (box.maxY + box.minY),
                    cz = 0.5f * (box.maxZ + box.minZ);
        const float ex = 0.5f * (box.maxX - box.minX), ey = 0.5f * (box.maxY - box.minY),
                    ez = 0.5f * (box.maxZ - box.minZ);
        // reach is the signed distance of the box's farthest corner along each plane normal. A box
        // counts as visible only when the smallest reach is above zero. For example, normal
        // (1,0,0), distance 5, centre x = -6 and half extent 1 give -6 + 1 + 5 = 0, so the box is
        // culled.
        float nearest = 1.0f;
        for (int i = 0; i < 6; ++i) {
            const float reach = normals[i].x * cx + normals[i].y * cy + normals[i].z * cz + ax[i] * ex +
                                ay[i] * ey + az[i] * ez + distances[i];
            nearest = std::min(nearest, reach);
        }
        visible += nearest > 0.0f ? 1 : 0;
    }
    return visible;
}

struct Scene {
    std::vector<std::unique_ptr<cNode>> nodes; // chain c occupies [c * kDepth, (c + 1) * kDepth)
    std::vector<AABox> boxes;
    cCamera camera;

    Scene() {
        // A fixed seed keeps the scene the same on every run. PlainScene copies it, so both sides
        // work on identical data.
        std::mt19937 random(1);
        std::uniform_real_distribution<float> offset(-2.0f, 2.0f);
        std::uniform_real_distribution<float> angle(-30.0f, 30.0f);
        for (int c = 0; c < kChains; ++c) {
            for (int d = 0; d < kDepth; ++d) {
                auto node = std::make_unique<cNode>();
                // Roots spread up to ±100 on x; each child sits within ±2 of its parent on every
                // axis.
                node->SetPosition(offset(random) * (d == 0 ? 50.0f : 1.0f), offset(random), offset(random));
                node->SetRotation(Quat::FromEuler(angle(random), angle(random), angle(random)));
                // When d > 0, nodes.back() is the previous node of the same chain, so each chain
                // forms a single parent-to-child line of ten nodes.
                if (d > 0) nodes.back()->AddChild(node.get());
                nodes.push_back(std::move(node));
            }
        }
        std::uniform_real_distribution<float> place(-200.0f, 200.0f);
        for (int i = 0; i < kBoxes; ++i) {
            // y is divided by four, keeping boxes within ±50 vertically and ±200 on x and z.
            const float x = place(random), y = place(random) / 4.0f, z = place(random);
            AABox box;
            box.Set(x - 1, y - 1, z - 1, x + 1, y + 1, z + 1);
            boxes.push_back(box);
        }
        camera.SetPosition(0.0f, 10.0f, -20.0f);
        camera.LookAt(0.0f, 0.0f, 0.0f, 0.0f);
    }

    // One frame; returns what was read so nothing is optimised away.
    float Frame(int frame, bool move) {
        if (move) {
            for (int i = 0; i < kMovedRoots; ++i) {
                // (frame*100 + i) % 1000 picks the chain, and multiplying by kDepth gives its
                // root. For example, frame 3 and i = 5 give chain 305, node 3050. Frame 10 wraps
                // back to chain 0.
                cNode& root = *nodes[((frame * kMovedRoots + i) % kChains) * kDepth];
                const Vec3& p = root.GetLocalPosition();
                // A 0.01 shift of a root changes the world position of all ten nodes in its chain.
                root.SetPosition(p.x + 0.01f, p.y, p.z);
            }
        }
        float sum = 0.0f;
        // Reads every world position, leaving the cost of bringing moved chains up to date to the
        // node code.
        for (const auto& node : nodes) sum += node->GetWorldPosition().x;
        Vec3 normals[6];
        float distances[6];
        // The planes are fetched from the camera every frame, as the comparison requires.
        for (int i = 0; i < 6; ++i) camera.GetFrustumPlane(i, normals[i], distances[i]);
        return sum + static_cast<float>(CountVisible(boxes, normals, distances));
    }
};

// The same scene as plain records: every world matrix and the planes recomputed each frame.
struct PlainScene {
    struct Node {
        glm::vec3 position;
        glm::quat rotation;
    };
    std::vector<Node> nodes;
    std::vector<AABox> boxes;
    glm::vec3 eye{0.0f, 10.0f, -20.0f};

    // Copies each node's local position and rotation. glm::quat takes w first, unlike the order of
    // the fields read.
    explicit PlainScene(Scene& s) {
        for (const auto& n : s.nodes) {
            const Vec3& p = n->GetLocalPosition();
            const Quat& q = n->GetLocalRotation();
            nodes.push_back({glm::vec3(p.x, p.y, p.z), glm::quat(q.w, q.x, q.y, q.z)});
        }
        boxes = s.boxes;
    }

    float Frame(int frame) {
        for (int i = 0; i < kMovedRoots; ++i)
            nodes[((frame * kMovedRoots + i) % kChains) * kDepth].position.x += 0.01f;
        float sum = 0.0f;
        for (int c = 0; c < kChains; ++c) {
            // Each chain's matrix is rebuilt from the root down every frame. world[3][0] is the x
            // translation in glm's column-major layout.
            glm::mat4 world(1.0f);
            for (int d = 0; d < kDepth; ++d) {
                const Node& n = nodes[c * kDepth + d];
                world = world * glm::translate(glm::mat4(1.0f), n.position) * glm::mat4_cast(n.rotation);
                sum += world[3][0];
            }
        }
        // A left-handed projection and view built from the same eye and the same look-at point as
        // the camera.
        const glm::mat4 m = glm::perspectiveLH_NO(glm::radians(55.0f), 1.333f, 1.0f, 1000.0f) *
                            glm::lookAtLH(eye, glm::vec3(0.0f), glm::vec3(0, 1, 0));
        glm::vec4 planes[6];
        // Each plane is the matrix's fourth row plus or minus one of its first three rows, read
        // across columns as m[c][i].
        for (int i = 0; i < 3; ++i) {
            const glm::vec4 row(m[0][i], m[1][i], m[2][i], m[3][i]);
            const glm::vec4 w(m[0][3], m[1][3], m[2][3], m[3][3]);
            // Dividing by the normal's length makes w a true distance, which CountVisible's reach
            // needs.
            planes[2 * i] = (w + row) / glm::length(glm::vec3(w + row));
            planes[2 * i + 1] = (w - row) / glm::length(glm::vec3(w - row));
        }
        Vec3 normals[6];
        float distances[6];
        for (int i = 0; i < 6; ++i) {
            normals[i] = Vec3(planes[i].x, planes[i].y, planes[i].z);
            distances[i] = planes[i].w;
        }
        return sum + static_cast<float>(CountVisible(boxes, normals, distances));
    }
};

void BM_SceneNodesFrame(benchmark::State& state) {
    Scene scene;
    int frame = 0;
    // frame increases, so each iteration moves a different set of roots.
    for (auto _ : state) benchmark::DoNotOptimize(scene.Frame(frame++, true));
}
BENCHMARK(BM_SceneNodesFrame)->Unit(benchmark::kMicrosecond);

void BM_SceneNodesFrameNothingMoved(benchmark::State& state) {
    Scene scene;
    // Every root is moved once before timing. The timed frames then move nothing, measuring a
    // frame where all nodes are unchanged.
    scene.Frame(0, true);
    for (auto _ : state) benchmark::DoNotOptimize(scene.Frame(0, false));
}
BENCHMARK(BM_SceneNodesFrameNothingMoved)->Unit(benchmark::kMicrosecond);

void BM_PlainGlmFrame(benchmark::State& state) {
    Scene scene;
    PlainScene plain(scene);
    int frame = 0;
    for (auto _ : state) benchmark::DoNotOptimize(plain.Frame(frame++));
}
BENCHMARK(BM_PlainGlmFrame)->Unit(benchmark::kMicrosecond);

// Both in one run, medians of 200 frames each, and their ratio.
void BM_Ratio(benchmark::State& state) {
    Scene scene;
    PlainScene plain(scene);
    // Takes the median of 200 frame timings to damp outliers: element 100 after sorting.
    auto median = [](auto&& frame) {
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(frame(i));
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        // Both sides run in the same iteration over the same frame indices, 0 to 199.
        ours = median([&](int i) { return scene.Frame(i, true); });
        theirs = median([&](int i) { return plain.Frame(i); });
    }
    state.counters["ours_us"] = ours * 1e6;
    state.counters["glm_us"] = theirs * 1e6;
    state.counters["ratio"] = ours / theirs;
}
// One iteration is enough, since each iteration already times 400 frames.
BENCHMARK(BM_Ratio)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
