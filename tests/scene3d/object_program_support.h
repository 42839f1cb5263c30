#pragma once
// What the 3D object program tests share: a fixture that runs assembled programs storing into
// the globals r (int), f (float) and s (text), a box object in the table and the manager, and a
// writer of command calls.

#include "foundation/memblock.h"
#include "interpreter/run_program_support.h"
#include "renderer/shader_table.h"
#include "scene2d/image.h"
#include "scene3d/camera.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace QELTest {

// Pushes the arguments (a leading quote makes a text, a '.' a float, else an integer) and calls
// the command.
inline std::string Call(const std::string& key, std::initializer_list<std::string> args) {
    std::string code;
    for (const std::string& a : args) {
        const char* push =
            a[0] == '"' ? "PUSHSTR " : (a.find('.') != std::string::npos ? "PUSHFLOAT " : "PUSHINT ");
        code += "    " + std::string(push) + a + "\n";
    }
    return code + "    " + key + "\n";
}

class ObjectProgramTest : public testing::Test {
protected:
    void TearDown() override {
        QEL::DeleteAllObjects();
        QEL::DeleteAllMemblocks();
        QEL::DeleteAllImages();
        QEL::DeleteAllScriptShaders();
        QEL::DeleteAllCameras();
    }
    void Run(const std::string& code) {
        run.program = NewProgram();
        ASSERT_TRUE(run.Load(".int r = 0\n.float f = 0\n.str s = \"\"\n" + code + "\n    END\n"));
        ASSERT_EQ(run.RunToEnd(), 3);
    }
    int RunInt(const std::string& code) {
        Run(code + "    STOREGINT r\n");
        return run.Int("r");
    }
    float RunFloat(const std::string& code) {
        Run(code + "    STOREGFLOAT f\n");
        return run.Float("f");
    }
    std::string RunText(const std::string& code) {
        Run(code + "    STOREGSTR s\n");
        return run.Str("s");
    }
    QEL::cObject3D* Box(std::uint32_t id, float width = 2, float height = 2, float length = 2) {
        auto* object = new QEL::cObject3D();
        object->CreateBox(width, height, length);
        QEL::InsertObject(object, id);
        QEL::ObjectManager().AddObject(object);
        return object;
    }
    ScriptRun run;
};

} // namespace QELTest
