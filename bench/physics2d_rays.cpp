// 10,000 random rays through a 2,000-body scene with a closest-hit callback: the engine's world
// ray cast against the outside reference program's, time per ray and the ratio (goal at most 1.0).
// Run by hand from the release build: build/release/bench/bench_physics2d_rays

#include "engine_scene.h"
#include "physics2d_engine/b2_world_callbacks.h"
#include "scene_file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared here for posix_spawn, which takes the environment to pass to the child explicitly.
// POSIX requires a program to declare environ itself.
extern char** environ;

using namespace Physics2DReference;

namespace {

// 10,000 rays cast kRepeat = 20 times each gives 200,000 timed casts. The same repeat count goes
// to WriteRays, so the reference casts as often.
constexpr int kRays = 10000;
constexpr int kRepeat = 20;

// A fresh instance is needed for each ray, since closest starts at 1 (no hit) and only ever takes
// reported fractions.
class ClosestHit : public QEL::b2RayCastCallback {
public:
    // Under the Box2D ray-cast contract, returning the fraction clips the ray at this hit, so any
    // later report is nearer. closest therefore ends as the nearest hit.
    float ReportFixture(QEL::b2Fixture*, const QEL::b2Vec2&, const QEL::b2Vec2&, float fraction) override {
        closest = fraction;
        return fraction;
    }
    float closest = 1.0f;
};

// Writes the scene and rays into a fresh temporary folder and runs the reference with "rays". It
// returns the number after the last "time" word of its answers file. The result is -1 when the
// folder or spawn fails, or when no time is written.
double ReferenceMsPerRay(const Scene& scene, const std::vector<Ray>& rays) {
    // mkdtemp rewrites the XXXXXX in place, so this must be a writable array, not a pointer to a
    // literal.
    char folder[] = "/tmp/qel-physics-rays-XXXXXX";
    if (!mkdtemp(folder)) return -1.0;
    std::string in = std::string(folder) + "/rays.txt", out = std::string(folder) + "/answers.txt";
    // The temporary stream is flushed and closed at the end of this statement, before the child
    // reads the file.
    std::ofstream(in) << WriteRays(scene, rays, kRepeat);
    const char* argv[] = {QEL_PHYSICS2D_REFERENCE, "rays", in.c_str(), out.c_str(), nullptr};
    pid_t pid = 0;
    double ms = -1.0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
        int status = 0;
        // The answers file is read only after the child has exited, so it is complete.
        waitpid(pid, &status, 0);
        std::ifstream file(out);
        std::string word;
        while (file >> word) {
            if (word == "time") file >> ms;
        }
    }
    // Both files go first, because rmdir removes only an empty folder.
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(folder);
    return ms;
}

} // namespace

int main() {
    const Scene scene = RayScene(2000, 7);
    const std::vector<Ray> rays = RandomRays(kRays, 11);
    EngineScene engine = BuildEngineScene(scene, 0);
    engine.world->Step(scene.dt, scene.velocityIterations, scene.positionIterations);
    // Summing every closest fraction and printing it as a checksum keeps the casts' results in
    // use, so the timed loop cannot be dropped.
    float sink = 0.0f;
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < kRepeat; ++r) {
        for (const Ray& ray : rays) {
            ClosestHit hit;
            engine.world->RayCast(&hit, QEL::b2Vec2(ray.x1, ray.y1), QEL::b2Vec2(ray.x2, ray.y2));
            sink += hit.closest;
        }
    }
    // Total milliseconds divided by 200,000 casts; it is printed times 1000, as microseconds per
    // ray.
    const double ours =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
        (double(kRays) * kRepeat);
    const double reference = ReferenceMsPerRay(scene, rays);
    std::printf("rays: %d x %d through %zu bodies (checksum %.3f)\n", kRays, kRepeat, scene.bodies.size(),
                static_cast<double>(sink));
    // A failed reference (-1) prints a ratio of -1 instead of dividing by it.
    std::printf("engine    %.3f us/ray\nreference %.3f us/ray\nratio     %.2f (goal <= 1.0)\n", ours * 1000.0,
                reference * 1000.0, reference > 0.0 ? ours / reference : -1.0);
    return 0;
}
