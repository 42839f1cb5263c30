// bcasm: assembles a program text into a bytecode file.
//   bcasm input.qasm [-o output.byc]
#include "bcasm/assembler.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // "-o" takes the next argument as the output path. A trailing "-o" with nothing after it,
        // a second input, or any other dash argument all fall through to the usage error.
        if (arg == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (input.empty() && arg[0] != '-')
            input = arg;
        else {
            std::fprintf(stderr, "usage: bcasm input.qasm [-o output.byc]\n");
            return 2;
        }
    }
    if (input.empty()) {
        std::fprintf(stderr, "usage: bcasm input.qasm [-o output.byc]\n");
        return 2;
    }
    // Without -o, the output path replaces the input's extension: "a/prog.qasm" gives
    // "a/prog.byc", while "dir.v1/prog" gives "dir.v1/prog.byc" because its only dot comes before
    // the last slash.
    if (output.empty()) {
        output = input;
        size_t dot = output.rfind('.');
        size_t slash = output.rfind('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) output.erase(dot);
        output += ".byc";
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bcasm: cannot read %s\n", input.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();

    // The assembler gets only the base name after the last slash; its error text is printed after
    // the full input path.
    std::string name = input.substr(input.rfind('/') == std::string::npos ? 0 : input.rfind('/') + 1);
    QEL::BytecodeWriter writer;
    std::string error;
    if (!QEL::AssembleBytecode(text.str(), name, writer, error)) {
        std::fprintf(stderr, "%s:%s\n", input.c_str(), error.c_str());
        return 1;
    }
    if (!writer.Save(output)) {
        std::fprintf(stderr, "bcasm: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
