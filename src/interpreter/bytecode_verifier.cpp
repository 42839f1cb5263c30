/*
 * Checks a loaded program before it runs and prices its global storage. VerifyTypeTable checks
 * each type's field references and key field, and builds each type's declaration order. It then
 * walks nested types to reject cycles and nesting beyond kMaxTypeNesting. VerifyInstructions
 * checks every instruction's operands against the program's tables, and repeats the check for any
 * opcode a patch operand can install. GlobalMemoryBudget adds up estimated byte costs of global
 * type and array variables against a process-wide limit. Its recursive pricing ends only because
 * VerifyTypeTable has already rejected cycles through the fields that construct elements.
 */
#include "interpreter/bytecode_verifier.h"

#include "interpreter/bytecode_format.h"
#include "interpreter/core_opcodes.h"
#include "interpreter/script_program.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <vector>

namespace QEL {
namespace {

// The default limit is 2^30 bytes. It is shared by every budget in the process and is read again
// on each Add call.
uint64_t g_memoryLimit = uint64_t(1) << 30;

// The text is cut at 159 characters, because snprintf truncates output that does not fit the
// buffer.
std::string Format(const char* format, uint32_t value) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Types whose construction builds instances of another type: nested type fields, and arrays of
// types whose every dimension has elements.
bool ConstructsElements(const TypeField& field) {
    if (field.kind == Bytecode::kKindType) return true;
    if (field.kind != Bytecode::kKindArray || field.leafKind != Bytecode::kKindType) return false;
    // A negative bound in any dimension means the array is built empty, so no instance of the leaf
    // type is constructed. For example, bounds {3, -1} return false.
    for (uint32_t d = 0; d < field.dimensionCount; ++d)
        if (field.bounds[d] < 0) return false;
    return true;
}

// This is wider than ConstructsElements because it also covers type arrays with a negative bound.
// Index checks therefore cover every type reference, while cycle checks follow only the references
// that are built.
bool RefersToType(const TypeField& field) {
    return field.kind == Bytecode::kKindType ||
           (field.kind == Bytecode::kKindArray && field.leafKind == Bytecode::kKindType);
}

// These are the three-colour depth-first search marks: Open means the type is on the current path.
enum class Visit : uint8_t { Unseen, Open, Done };

// Depth-first walk; returns the nesting depth of the type, or 0 when a cycle or the depth limit
// is met (message set).
uint32_t NestingDepth(const ScriptProgram& p, uint32_t type, std::vector<Visit>& state,
                      std::vector<uint32_t>& depth, uint32_t level, std::string& message) {
    // The depth is memoized, so a type shared by many parents is walked only once.
    if (state[type] == Visit::Done) return depth[type];
    if (state[type] == Visit::Open) {
        message = "Bytecode error, a type contains itself";
        return 0;
    }
    // level counts calls from the root, which starts at 1. This bounds the recursion even before
    // any depth is known.
    if (level > kMaxTypeNesting) {
        message = "Bytecode error, types are nested too deeply";
        return 0;
    }
    state[type] = Visit::Open;
    uint32_t deepest = 0;
    const TypeStruct& t = p.types[type];
    for (uint32_t f = 0; f < t.fieldCount; ++f) {
        const TypeField& field = t.fields[f];
        if (!ConstructsElements(field)) continue;
        uint32_t d =
            NestingDepth(p, static_cast<uint32_t>(field.typeIndex), state, depth, level + 1, message);
        // The inner call has already set the message, so failure is only passed up.
        if (d == 0) return 0;
        deepest = std::max(deepest, d);
    }
    state[type] = Visit::Done;
    // A type with no constructing fields has depth 1. For example, if A holds B and B holds
    // nothing, B is 1 and A is 2.
    depth[type] = deepest + 1;
    if (depth[type] > kMaxTypeNesting) {
        message = "Bytecode error, types are nested too deeply";
        return 0;
    }
    return depth[type];
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    // Unsigned addition wraps, so a sum below a means overflow. Clamping to UINT64_MAX keeps the
    // limit test failing instead of wrapping to a small total.
    return a + b < a ? UINT64_MAX : a + b;
}

uint64_t SaturatingMul(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0) return 0;
    // Zero is handled first so the division test never divides by zero.
    return a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

} // namespace

bool VerifyTypeTable(ScriptProgram& p, std::string& message) {
    for (uint32_t t = 0; t < p.typeCount; ++t) {
        TypeStruct& type = p.types[t];
        for (uint32_t f = 0; f < type.fieldCount; ++f) {
            const TypeField& field = type.fields[f];
            if (RefersToType(field) &&
                (field.typeIndex < 0 || static_cast<uint32_t>(field.typeIndex) >= p.typeCount)) {
                message = "Bytecode error, Type struct index out of bounds when reading type field";
                return false;
            }
        }
        // A type with no fields needs no key field.
        if (type.fieldCount > 0 &&
            (type.keyField < 0 || static_cast<uint32_t>(type.keyField) >= type.fieldCount)) {
            message = "Bytecode error, invalid key field in type";
            return false;
        }
        // A type with no fields still gets one slot, which is left unset.
        type.declarationOrder.reset(new uint32_t[type.fieldCount ? type.fieldCount : 1]);
        for (uint32_t f = 0; f < type.fieldCount; ++f) type.declarationOrder[f] = f;
        // Fields with equal declarationPosition keep their index order. For example, positions {2,
        // 0, 2} give the order {1, 0, 2}.
        std::stable_sort(type.declarationOrder.get(), type.declarationOrder.get() + type.fieldCount,
                         [&](uint32_t a, uint32_t b) {
                             return type.fields[a].declarationPosition < type.fields[b].declarationPosition;
                         });
    }
    // This runs only after the loop above has bounds-checked every type reference, because
    // NestingDepth indexes state with typeIndex unchecked.
    std::vector<Visit> state(p.typeCount, Visit::Unseen);
    std::vector<uint32_t> depth(p.typeCount, 0);
    for (uint32_t t = 0; t < p.typeCount; ++t)
        if (NestingDepth(p, t, state, depth, 1, message) == 0) return false;
    return true;
}

// ---- instructions ----------------------------------------------------------------------------------

namespace {

// Maps each field-access opcode to the field kind it must address, with several opcodes sharing a
// kind. Any other opcode gets kKindNone, which CheckField can match only against a field of that
// kind.
uint8_t FieldKindOfOpcode(int32_t opcode) {
    switch (opcode) {
    case 29:
    case 79:
    case 87:
    case 125:
        return Bytecode::kKindInteger;
    case 30:
    case 80:
    case 88:
    case 126:
        return Bytecode::kKindFloat;
    case 31:
    case 127:
        return Bytecode::kKindString;
    case 32:
        return Bytecode::kKindType;
    case 33:
        return Bytecode::kKindArray;
    default:
        return Bytecode::kKindNone;
    }
}

class InstructionChecker {
public:
    explicit InstructionChecker(const ScriptProgram& p) : m_p(p), m_n(p.instructionCount) {}

    bool Run(std::string& message) {
        // Starting at m_n, the end position one past the last instruction, is accepted.
        if (m_p.programCounter < 0 || static_cast<uint32_t>(m_p.programCounter) > m_n) {
            message = "Bytecode error, invalid start instruction";
            return false;
        }
        // (instruction, opcode it may run with, instruction to name in the message)
        struct Item {
            uint32_t index;
            int32_t opcode;
            uint32_t origin;
        };
        std::vector<Item> work;
        std::unordered_set<uint64_t> seen;
        // Items are pushed in reverse so they pop in ascending index order. An item pushed by a
        // patch is popped right after the instruction that pushed it.
        for (uint32_t i = m_n; i-- > 0;) work.push_back({i, m_p.instructions[i].opcode, i});
        while (!work.empty()) {
            Item item = work.back();
            work.pop_back();
            // The key pairs index with opcode, so each (instruction, opcode) pair is checked once.
            // This also stops chains of patches from looping.
            uint64_t key = (static_cast<uint64_t>(item.index) << 32) | static_cast<uint32_t>(item.opcode);
            if (!seen.insert(key).second) continue;
            const Instruction& ins = m_p.instructions[item.index];
            if (!Check(item.opcode, ins.a, ins.b)) {
                message = Format("Bytecode error, instruction %u has an invalid operand", item.origin);
                return false;
            }
            // A patch may give instruction A the opcode B: its operands must suit that opcode too.
            if (item.opcode == 153 || item.opcode == 154)
                work.push_back({static_cast<uint32_t>(ins.a), ins.b, item.origin});
        }
        return true;
    }

private:
    // Opcodes outside the core table pass. When operand a is a Field, b is the type index and both
    // are checked together.
    bool Check(int32_t opcode, int32_t a, int32_t b) const {
        const CoreOpcodeInfo* info = FindCoreOpcode(opcode);
        if (!info) return true; // commands take no operands; unknown opcodes fail when they run
        if (info->a == OperandKind::Field) return CheckField(opcode, a, b);
        return CheckOperand(info->a, a, 0) && CheckOperand(info->b, b, a);
    }

    // The offset must equal the offset of a field of exactly the opcode's kind. For example, with
    // an integer at 0 and a float at 4, an integer opcode with offset 4 fails.
    bool CheckField(int32_t opcode, int32_t offset, int32_t typeIndex) const {
        if (typeIndex < 0 || static_cast<uint32_t>(typeIndex) >= m_p.typeCount) return false;
        const TypeStruct& type = m_p.types[typeIndex];
        uint8_t kind = FieldKindOfOpcode(opcode);
        for (uint32_t f = 0; f < type.fieldCount; ++f)
            if (type.fields[f].kind == kind && static_cast<int64_t>(type.fields[f].offset) == offset)
                return true;
        return false;
    }

    bool CheckOperand(OperandKind kind, int32_t v, int32_t other) const {
        // Negative values become large here and fail the count comparisons below, so those cases
        // need no separate v >= 0 test.
        uint32_t u = static_cast<uint32_t>(v);
        switch (kind) {
        case OperandKind::None:
        case OperandKind::Int:
        case OperandKind::Float:
        case OperandKind::Frame:
        case OperandKind::PluginCommand: // records may be absent; the call checks them
            return true;
        case OperandKind::StringConst:
            // -1 is accepted in addition to any in-range string index.
            return v == -1 || u < m_p.stringCount;
        case OperandKind::GlobalInt:
            return u < m_p.intVariableCount;
        case OperandKind::GlobalFloat:
            return u < m_p.floatVariableCount;
        case OperandKind::GlobalString:
            return u < m_p.stringVariableCount;
        case OperandKind::GlobalType:
            return u < m_p.typeVariableCount;
        case OperandKind::GlobalArray:
            return u < m_p.arrayVariableCount;
        case OperandKind::Type:
            return u < m_p.typeCount;
        case OperandKind::Label:
            // The label entry itself must point at an instruction from 0 to m_n, so the end
            // position is allowed.
            return u < m_p.labelCount && m_p.labels[u] >= 0 && static_cast<uint32_t>(m_p.labels[u]) <= m_n;
        case OperandKind::Target:
            // Target may be m_n, while Instruction below may not.
            return v >= 0 && u <= m_n;
        case OperandKind::Instruction:
            return v >= 0 && u < m_n; // never the end instruction
        case OperandKind::Opcode:
            return true; // checked as the patched instruction's opcode
        case OperandKind::ValueCount:
            return v >= 0 && v <= ScriptProgram::kValueStackSize;
        case OperandKind::StringCount:
            return v >= 0 && v <= ScriptProgram::kStringStackSize;
        case OperandKind::ListCount:
            return v >= 0 && v <= ScriptProgram::kValueStackSize;
        case OperandKind::Dimensions:
            return v >= 1 && v <= Bytecode::kMaxArrayDimensions;
        case OperandKind::ArrayKind: {
            // The low 8 bits carry the element kind, which must lie between kKindInteger and
            // kKindType. For type elements, the higher bits carry the type index. For example, (3
            // << 8) | kKindType names type 3.
            uint32_t element = u & 0xFF;
            if (element < Bytecode::kKindInteger || element > Bytecode::kKindType) return false;
            return element != Bytecode::kKindType || (u >> 8) < m_p.typeCount;
        }
        case OperandKind::Plugin:
            return u < m_p.pluginCount;
        case OperandKind::Field:
        case OperandKind::FieldType:
            return false; // handled by CheckField
        }
        (void)other;
        // This is reached only for a value outside the enum.
        return false;
    }

    const ScriptProgram& m_p;
    uint32_t m_n;
};

} // namespace

bool VerifyInstructions(const ScriptProgram& program, std::string& message) {
    return InstructionChecker(program).Run(message);
}

// ---- memory budget ---------------------------------------------------------------------------------

struct GlobalMemoryBudget::State {
    const ScriptProgram& program;
    // The zero marker works because every computed cost is at least 16.
    std::vector<uint64_t> typeCost; // 0: not computed yet
    uint64_t total = 0;

    uint64_t TypeCost(uint32_t t) {
        if (t >= program.typeCount) return 0;
        if (typeCost[t]) return typeCost[t];
        const TypeStruct& type = program.types[t];
        // Each instance costs its size plus 16, plus the cost of nested types and arrays. For
        // example, a type of size 8 holding one field-less type of size 4 costs 8 + 16 + 4 + 16 =
        // 44.
        uint64_t cost = uint64_t(type.size) + 16;
        for (uint32_t f = 0; f < type.fieldCount; ++f) {
            const TypeField& field = type.fields[f];
            if (field.kind == Bytecode::kKindType)
                cost = SaturatingAdd(cost, TypeCost(static_cast<uint32_t>(field.typeIndex)));
            else if (field.kind == Bytecode::kKindArray)
                cost = SaturatingAdd(cost, ArrayCost(field.dimensionCount, field.bounds.get(), field.leafKind,
                                                     static_cast<uint32_t>(field.typeIndex)));
        }
        typeCost[t] = cost;
        return cost;
    }

    // A bound is the last index, so a dimension holds bounds[0] + 1 elements. Outer dimensions,
    // strings and type elements each add 48 bytes per element, and ints and floats add 4. For
    // example, a 2-D int array with bounds {1, 2} costs 2 × (48 + 3 × 4) = 120.
    uint64_t ArrayCost(uint32_t dimensions, const int32_t* bounds, uint32_t leaf, uint32_t typeIndex) {
        if (dimensions == 0 || bounds[0] < 0) return 0;
        uint64_t n = static_cast<uint64_t>(bounds[0]) + 1;
        uint64_t each;
        if (dimensions >= 2)
            each = SaturatingAdd(8 + 24 + 16, ArrayCost(dimensions - 1, bounds + 1, leaf, typeIndex));
        else if (leaf == Bytecode::kKindInteger || leaf == Bytecode::kKindFloat)
            each = 4;
        else if (leaf == Bytecode::kKindString)
            each = 8 + 24 + 16;
        else
            each = SaturatingAdd(8 + 24 + 16, TypeCost(typeIndex));
        return SaturatingMul(n, each);
    }
};

// The memo table is sized to the program's type count at construction.
GlobalMemoryBudget::GlobalMemoryBudget(const ScriptProgram& program)
    : m_state(new State{program, std::vector<uint64_t>(program.typeCount, 0), 0}) {}

GlobalMemoryBudget::~GlobalMemoryBudget() {
    delete m_state;
}

// The total only grows, so once over the limit every later call also returns false. A negative
// index casts to a large value, which TypeCost prices at 0.
bool GlobalMemoryBudget::AddType(int32_t typeIndex) {
    m_state->total = SaturatingAdd(m_state->total, m_state->TypeCost(static_cast<uint32_t>(typeIndex)));
    return m_state->total <= g_memoryLimit;
}

// This prices the array exactly as an array field inside a type would be priced.
bool GlobalMemoryBudget::AddArray(uint32_t dimensions, const int32_t* bounds, uint32_t leafKind,
                                  uint32_t typeIndex) {
    m_state->total =
        SaturatingAdd(m_state->total, m_state->ArrayCost(dimensions, bounds, leafKind, typeIndex));
    return m_state->total <= g_memoryLimit;
}

// Existing budgets also see the new limit, because each Add call reads it afresh.
void SetGlobalMemoryLimit(uint64_t bytes) {
    g_memoryLimit = bytes;
}

uint64_t GetGlobalMemoryLimit() {
    return g_memoryLimit;
}

} // namespace QEL
