// Jointed structures against the outside reference program, single-threaded: a 200-link chain
// hanging from a pivot and a 60-plank bridge pinned at both ends. Median step time of 1,000 steps
// each, the ratio (goal at most 1.0), and the largest gap between the two anchors of any joint at
// the end (ours no larger). Run by hand from the release build:
//   build/release/bench/bench_physics2d_joints

#include "engine_scene.h"
#include "physics2d_reference_run.h"
#include "scene_file.h"

#include <cstdio>

using namespace Physics2DReference;

namespace {

void Compare(const char* name, Scene scene) {
    scene.sleep = false; // every step does the full work
    States ours = RunEngineScene(scene, 0);
    States theirs;
    if (!QELBench::ReferenceStates(scene, theirs) || ours.bodies.empty() || theirs.bodies.empty()) {
        std::printf("%-28s reference failed\n", name);
        return;
    }
    std::printf("%-28s %8.3f ms %8.3f ms %7.2f %10.5f m %10.5f m\n", name, ours.medianStepMs,
                theirs.medianStepMs,
                theirs.medianStepMs > 0.0 ? ours.medianStepMs / theirs.medianStepMs : 0.0,
                static_cast<double>(MaxRevoluteSeparation(scene, ours.bodies.back())),
                static_cast<double>(MaxRevoluteSeparation(scene, theirs.bodies.back())));
    std::fflush(stdout);
}

} // namespace

int main() {
    std::printf("%-28s %11s %11s %7s %12s %12s\n", "scene (median of 1,000)", "engine", "reference", "ratio",
                "engine gap", "ref. gap");
    Compare("200-link chain, 8/3", HangingChain(200, 1000));
    Compare("60-plank bridge, 8/3", Bridge(60, 1000));
    return 0;
}
