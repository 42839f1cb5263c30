#pragma once
// Load-time verification of a program, so that the fast run loop can trust every operand that can
// be checked without running: table indices (globals, strings, types, labels, plugins), jump and
// patch targets, field offsets and field kinds, counts of locals and dimensions, and the type
// table itself (no type contains itself, nesting is bounded).

#include <cstdint>
#include <string>

namespace QEL {

class ScriptProgram;

// Types may nest (by value or through arrays that construct elements) at most this deep.
inline constexpr uint32_t kMaxTypeNesting = 100;

// Checks the type table once it is read and fills each type's declaration order. On failure
// returns false with the loader's message.
bool VerifyTypeTable(ScriptProgram& program, std::string& message);

// Checks every instruction, the start index and every opcode that a patch instruction may write.
bool VerifyInstructions(const ScriptProgram& program, std::string& message);

// Estimates the bytes that building global variables allocates, so that a file cannot make the
// loader exhaust memory. Needs a verified type table.
class GlobalMemoryBudget {
public:
    explicit GlobalMemoryBudget(const ScriptProgram& program);
    ~GlobalMemoryBudget();
    GlobalMemoryBudget(const GlobalMemoryBudget&) = delete;
    GlobalMemoryBudget& operator=(const GlobalMemoryBudget&) = delete;

    // Adds the cost of one type variable or one array variable; false once the total is over the
    // limit (SetGlobalMemoryLimit).
    bool AddType(int32_t typeIndex);
    bool AddArray(uint32_t dimensions, const int32_t* bounds, uint32_t leafKind, uint32_t typeIndex);

private:
    struct State;
    State* m_state;
};

// The limit of GlobalMemoryBudget in bytes (1 GiB unless changed; fuzzing lowers it).
void SetGlobalMemoryLimit(uint64_t bytes);
uint64_t GetGlobalMemoryLimit();

} // namespace QEL
