#pragma once
// Runs a Lua 5.4 script of bench/lua/ that prints the seconds it measured for itself.

#include <cstdio>
#include <string>

// The first number the script prints, or -1.
inline double RunLuaScript(const char* folder, const char* script) {
    std::string command = std::string("lua5.4 '") + folder + "/" + script + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    pclose(pipe);
    return seconds;
}
