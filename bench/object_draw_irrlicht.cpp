// The reference side of bench_object_draw: the same 10,000 boxes (1,000 transparent, half
// behind the camera) in Irrlicht 1.8's scene manager on its null video driver; prints the mean
// nanoseconds of one frame (animate, register and cull, render), the scene manager's whole pass.
// With --moving the camera sways a little every frame, as bench_object_draw's moving scene does.
#include <irrlicht/irrlicht.h>

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace irr;

namespace {

// The same sway as bench_object_draw's SwayX.
float SwayX(int frame) {
    const int step = frame % 40;
    return 0.01f * float(step < 20 ? step : 40 - step);
}

} // namespace

int main(int argc, char** argv) {
    const bool moving = argc > 1 && std::strcmp(argv[1], "--moving") == 0;
    IrrlichtDevice* device = createDevice(video::EDT_NULL, core::dimension2d<u32>(640, 480));
    if (!device) return 1;
    video::IVideoDriver* driver = device->getVideoDriver();
    scene::ISceneManager* scene = device->getSceneManager();
    scene::ICameraSceneNode* camera =
        scene->addCameraSceneNode(nullptr, core::vector3df(0, 0, 0), core::vector3df(0, 0, 1));
    camera->setFarValue(1000.0f);
    for (int i = 0; i < 10000; ++i) {
        const float x = float(i % 100) * 2.5f - 125.0f;
        const float y = float((i / 100) % 10) * 2.5f - 12.5f;
        const float z = (i % 2 ? 1.0f : -1.0f) * (150.0f + float(i / 1000) * 4.0f);
        scene::IMeshSceneNode* box = scene->addCubeSceneNode(2.0f, nullptr, -1, core::vector3df(x, y, z));
        if (i % 10 == 0) box->setMaterialType(video::EMT_TRANSPARENT_VERTEX_ALPHA);
    }
    constexpr int kFrames = 200;
    auto move = [&](int frame) {
        if (!moving) return;
        camera->setPosition(core::vector3df(SwayX(frame), 0, 0));
        camera->setTarget(core::vector3df(SwayX(frame), 0, 1));
    };
    // A moving camera first draws the boxes its sway brings into view: one whole sway settles them.
    const int warmUp = moving ? 40 : 10;
    for (int i = 0; i < warmUp; ++i) {
        move(i);
        driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
        scene->drawAll();
        driver->endScene();
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        move(warmUp + i);
        driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
        scene->drawAll();
        driver->endScene();
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.0f\n", ns / kFrames);
    device->drop();
    return 0;
}
