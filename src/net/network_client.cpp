/*
 * Keeps one peer's shared variables as heap records, owned by a vector in creation order and found
 * by name through a table that owns nothing, with every access made under the variable lock.
 * Script sets go through Set, which creates a record or stores into an existing one. Received
 * updates go through Update by wire index. Both end in Store, which raises the changed flag and
 * clears the read flag. The send cycle drains the new and changed flags with TakePendingVariables,
 * while AppendSnapshot, MarkAllNew and ClearVariableFlags serve the handshake and the host's
 * relaying. Read expects its caller to hold the lock.
 */
#include "net/network_client.h"

#include "foundation/app_errors.h"

namespace QEL {
namespace {

// Capacity step for the variable array: the constructor reserves 10 slots, and Set raises capacity
// by 10 whenever it is full, so it goes 10, then 20, then 30.
constexpr uint32_t kGrowth = 10;

// Copies the name, mode, type and both views of the value union. A reader uses intValue for type 0
// and floatValue for any other type.
NetworkVariableEntry EntryOf(const NetworkVariable& variable, uint32_t index) {
    NetworkVariableEntry entry;
    entry.name = variable.m_sName.GetText();
    entry.index = index;
    entry.mode = variable.m_iMode;
    entry.type = variable.m_iType;
    entry.intValue = variable.m_Value.i;
    entry.floatValue = variable.m_Value.f;
    return entry;
}

} // namespace

NetworkClient::NetworkClient() {
    m_Variables.reserve(kGrowth);
}

// Only the vector owns the records, so each record is deleted once here and never through the name
// table.
NetworkClient::~NetworkClient() {
    ScopedLock lock(m_VariableLock);
    for (NetworkVariable* variable : m_Variables) delete variable;
    m_Variables.clear();
}

void NetworkClient::Store(NetworkVariable& variable, int32_t intValue, float floatValue) {
    // Floats compare as floats: a NaN always differs, 0.0 equals -0.0.
    bool differs = variable.m_iType == NetworkVariable::kInt ? variable.m_Value.i != intValue
                                                             : !(variable.m_Value.f == floatValue);
    // Mode 1 marks the variable changed even for an equal value. Setting 5 twice in mode 1 sends
    // two updates, while mode 0 sends only the first.
    if (differs || variable.m_iMode == NetworkVariable::kEverySet) variable.m_bChanged = true;
    // A new value makes a mode-1 variable readable again.
    variable.m_bRead = false;
    if (variable.m_iType == NetworkVariable::kInt) {
        variable.m_Value.i = intValue;
    } else {
        variable.m_Value.f = floatValue;
    }
}

// A null name counts as the empty name. For an existing variable the mode argument is ignored and
// a type mismatch keeps the old value.
void NetworkClient::Set(const char* name, uint32_t type, int32_t intValue, float floatValue, uint32_t mode) {
    if (!name) name = "";
    ScopedLock lock(m_VariableLock);
    NetworkVariable* variable = m_VariableTable.FindByName(name);
    if (variable) {
        if (variable->m_iType != type) {
            ReportError(type == NetworkVariable::kFloat
                            ? "Tried to set a float value on a network variable that is not a float"
                            : "Tried to set an int value on a network variable that is not an int");
            return;
        }
        Store(*variable, intValue, floatValue);
        return;
    }
    // At 16384 variables, any further new names are refused with a warning. Sets of existing names
    // still work.
    if (m_Variables.size() >= kMaxVariables) {
        ReportWarning("Too many variables in one network client, the new variable will be ignored");
        return;
    }
    // The record's default flags are new set and changed clear, so the send cycle sends one
    // definition carrying the initial value and no separate update.
    variable = new NetworkVariable();
    variable->m_sName.Assign(name);
    variable->m_iMode = mode;
    variable->m_iType = type;
    if (type == NetworkVariable::kInt) {
        variable->m_Value.i = intValue;
    } else {
        variable->m_Value.f = floatValue;
    }
    if (m_Variables.size() == m_Variables.capacity()) m_Variables.reserve(m_Variables.size() + kGrowth);
    // The record is pushed before it is inserted into the table, so its index, size()-1, is its
    // wire index.
    m_Variables.push_back(variable);
    m_VariableTable.InsertByName(variable, name);
}

void NetworkClient::SetFloat(const char* name, float value, uint32_t mode) {
    Set(name, NetworkVariable::kFloat, 0, value, mode);
}

void NetworkClient::SetInt(const char* name, int value, uint32_t mode) {
    Set(name, NetworkVariable::kInt, value, 0.0f, mode);
}

// Only an int update past the end is reported. A float update past the end is dropped silently.
void NetworkClient::Update(uint32_t index, uint32_t type, int32_t intValue, float floatValue) {
    ScopedLock lock(m_VariableLock);
    if (index >= m_Variables.size()) {
        if (type == NetworkVariable::kInt)
            ReportError("Got an int variable update for a non-existant variable");
        return;
    }
    // The cycles pick the call by the stored type; a mismatch would store a value of the wrong kind.
    if (m_Variables[index]->m_iType != type) return;
    Store(*m_Variables[index], intValue, floatValue);
}

void NetworkClient::UpdateFloat(uint32_t index, float value) {
    Update(index, NetworkVariable::kFloat, 0, value);
}

void NetworkClient::UpdateInt(uint32_t index, int value) {
    Update(index, NetworkVariable::kInt, value, 0.0f);
}

// A mode-1 value reads once: after that m_bRead makes this return null until the next Store.
// Setting 7 in mode 1 makes GetInt return 7, then 0. Other modes read repeatedly.
NetworkVariable* NetworkClient::Read(const char* name, uint32_t type) {
    NetworkVariable* variable = m_VariableTable.FindByName(name ? name : "");
    if (!variable) return nullptr;
    if (variable->m_iType != type) {
        ReportError(type == NetworkVariable::kFloat
                        ? "Tried to get a float value on a network variable that is not a float"
                        : "Tried to get an int value on a network variable that is not an int");
        return nullptr;
    }
    if (variable->m_bRead) return nullptr;
    if (variable->m_iMode == NetworkVariable::kEverySet) variable->m_bRead = true;
    return variable;
}

float NetworkClient::GetFloat(const char* name) {
    ScopedLock lock(m_VariableLock);
    NetworkVariable* variable = Read(name, NetworkVariable::kFloat);
    return variable ? variable->m_Value.f : 0.0f;
}

int NetworkClient::GetInt(const char* name) {
    ScopedLock lock(m_VariableLock);
    NetworkVariable* variable = Read(name, NetworkVariable::kInt);
    return variable ? variable->m_Value.i : 0;
}

uint32_t NetworkClient::GetVariableType(uint32_t index) {
    ScopedLock lock(m_VariableLock);
    // An index past the end returns type 0 (int).
    return index < m_Variables.size() ? m_Variables[index]->m_iType : NetworkVariable::kInt;
}

uint32_t NetworkClient::GetVariableCount() {
    ScopedLock lock(m_VariableLock);
    return static_cast<uint32_t>(m_Variables.size());
}

void NetworkClient::TakePendingVariables(std::vector<NetworkVariableEntry>& definitions,
                                         std::vector<NetworkVariableEntry>& updates) {
    ScopedLock lock(m_VariableLock);
    // A new variable's definition already carries its value, so clearing its changed flag first
    // keeps it out of the updates list in the same call.
    for (NetworkVariable* variable : m_Variables)
        if (variable->m_bNew) variable->m_bChanged = false;
    for (uint32_t i = 0; i < m_Variables.size(); ++i) {
        if (!m_Variables[i]->m_bNew) continue;
        definitions.push_back(EntryOf(*m_Variables[i], i));
        m_Variables[i]->m_bNew = false;
    }
    for (uint32_t i = 0; i < m_Variables.size(); ++i) {
        if (!m_Variables[i]->m_bChanged) continue;
        updates.push_back(EntryOf(*m_Variables[i], i));
        m_Variables[i]->m_bChanged = false;
    }
}

void NetworkClient::AppendSnapshot(std::vector<NetworkVariableEntry>& out) {
    ScopedLock lock(m_VariableLock);
    for (uint32_t i = 0; i < m_Variables.size(); ++i) out.push_back(EntryOf(*m_Variables[i], i));
}

void NetworkClient::MarkAllNew() {
    ScopedLock lock(m_VariableLock);
    // The next TakePendingVariables then lists every variable as a definition again.
    for (NetworkVariable* variable : m_Variables) variable->m_bNew = true;
}

void NetworkClient::ClearVariableFlags() {
    ScopedLock lock(m_VariableLock);
    for (NetworkVariable* variable : m_Variables) {
        variable->m_bNew = false;
        variable->m_bChanged = false;
    }
}

// This goes through SetInt and SetFloat, which take the lock, so applying definitions in the
// owner's order yields the same indices here. For a name that already exists, this only stores the
// value.
void NetworkClient::ApplyDefinition(const NetworkVariableEntry& entry) {
    if (entry.type == NetworkVariable::kInt) {
        SetInt(entry.name.c_str(), entry.intValue, entry.mode);
    } else {
        SetFloat(entry.name.c_str(), entry.floatValue, entry.mode);
    }
}

} // namespace QEL
