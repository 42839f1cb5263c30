#pragma once
// One peer of a script network as this machine knows it: its shared variables (named integers and
// floats that the owning peer sets and the network thread copies to the others) and the data that
// stays local (user values, ping, kick, disconnected and delete flags). A variable's index in the
// array is its index on the wire: variables are never removed and definitions are applied in the
// owner's order, so an index means the same variable on every peer.

#include "foundation/id_table.h"
#include "foundation/qel_thread.h"
#include "foundation/utf8_string.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QEL {

struct NetworkVariable {
    static constexpr uint32_t kInt = 0;
    static constexpr uint32_t kFloat = 1;
    // Mode 1: every set is sent and a read consumes the value; any other mode sends changes only.
    static constexpr uint32_t kEverySet = 1;

    Utf8String m_sName;
    bool m_bChanged = false; // an update must be sent
    bool m_bNew = true;      // a definition must be sent
    uint32_t m_iMode = 0;
    uint32_t m_iType = kInt;
    bool m_bRead = false; // a mode-1 value was read since the last set or update
    union {
        int32_t i;
        float f;
    } m_Value = {0};
};

// A variable as it travels: a definition or snapshot entry (name, mode, type, value) or an update
// (index, value). The value is an int32 for type 0 and a float32 for any other type.
struct NetworkVariableEntry {
    std::string name;
    uint32_t index = 0;
    uint32_t mode = 0;
    uint32_t type = NetworkVariable::kInt;
    int32_t intValue = 0;
    float floatValue = 0.0f;
};

class NetworkClient {
public:
    // Peers define variables, so a record holds a bounded number; further definitions are refused.
    static constexpr uint32_t kMaxVariables = 16384;
    static constexpr int kUserValues = 5;

    NetworkClient();
    ~NetworkClient();
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    // Creates the variable (new flag set) or sets it: changed when the value differs or the mode
    // is 1. An existing variable keeps its mode; a set of the other type is refused.
    void SetFloat(const char* name, float value, uint32_t mode);
    void SetInt(const char* name, int value, uint32_t mode);
    // A received update by index; an index past the end is ignored (UpdateInt reports it).
    void UpdateFloat(uint32_t index, float value);
    void UpdateInt(uint32_t index, int value);
    // 0 for a variable that does not exist yet; a mode-1 value reads once per set or update.
    float GetFloat(const char* name);
    int GetInt(const char* name);
    // The stored type of the index; 0 past the end.
    uint32_t GetVariableType(uint32_t index);
    uint32_t GetVariableCount();

    // What the send cycle writes for this record, in array order: definitions of new variables
    // (their changed flags cleared, since a definition carries the value), then updates of the
    // changed ones. Both flags are cleared as the entries are taken.
    void TakePendingVariables(std::vector<NetworkVariableEntry>& definitions,
                              std::vector<NetworkVariableEntry>& updates);
    // Every variable, as the handshake snapshot lists them.
    void AppendSnapshot(std::vector<NetworkVariableEntry>& out);
    // Once a joining client has its id, every variable set before is defined again.
    void MarkAllNew();
    // The host, after relaying a record's messages.
    void ClearVariableFlags();
    // Applies a received definition or snapshot entry: type 0 as an integer, any other as a float.
    void ApplyDefinition(const NetworkVariableEntry& entry);

    // Guards the variables; taken inside the network's clients lock, never the other way round.
    CriticalSection& VariableLock() { return m_VariableLock; }

    Utf8String m_sName;
    uint32_t m_iID = 0;
    bool m_bKick = false;
    int m_iUserValues[kUserValues] = {};
    double m_fPingSendTime = 0.0;
    bool m_bPingAnswered = true;
    float m_fPing = 0.0f;
    bool m_bDisconnected = false;
    bool m_bDelete = false;

private:
    // A set or update of an existing variable: changed flag, read flag, value.
    static void Store(NetworkVariable& variable, int32_t intValue, float floatValue);
    void Set(const char* name, uint32_t type, int32_t intValue, float floatValue, uint32_t mode);
    void Update(uint32_t index, uint32_t type, int32_t intValue, float floatValue);
    NetworkVariable* Read(const char* name, uint32_t type);

    IdTable<NetworkVariable> m_VariableTable{64}; // by name; owns nothing
    std::vector<NetworkVariable*> m_Variables;    // in creation order; owns them
    CriticalSection m_VariableLock;
};

} // namespace QEL
