// The script commands that build, read, copy, send and delete network messages by ID, and take the
// messages a network has received. Message IDs are always chosen here, never by the script.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "net/network.h"
#include "net/network_message.h"

#include <cstdint>

namespace QEL {
namespace {

// The message, or null after reporting "Failed to <action>, Message ID %d does not exist".
NetworkMessage* MessageFor(int id, const char* action) {
    // The script's int id is reinterpreted as uint32_t, so a negative id is looked up as a large
    // unsigned key.
    NetworkMessage* message = NetworkMessageTable().Find(static_cast<uint32_t>(id));
    if (!message) ReportErrorF("Failed to %s, Message ID %d does not exist", action, id);
    return message;
}

int StoreMessage(NetworkMessage* message) {
    // The id is chosen by the table among automatic ids, never taken from the script, and the
    // table owns the message from Insert on.
    uint32_t id = NetworkMessageTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    NetworkMessageTable().Insert(message, id);
    return static_cast<int>(id);
}

} // namespace

int CREATENETWORKMESSAGE_L_0() {
    // Both client ids start at 0, so a message sent unchanged goes to every client and the sending
    // network fills in its own id as the sender.
    return StoreMessage(new NetworkMessage());
}

void ADDNETWORKMESSAGEBYTE_0_L_L(int id, int value) {
    if (NetworkMessage* message = MessageFor(id, "add message byte")) message->AddByte(value);
}

void ADDNETWORKMESSAGEINTEGER_0_L_L(int id, int value) {
    if (NetworkMessage* message = MessageFor(id, "add message integer")) message->AddInt(value);
}

void ADDNETWORKMESSAGEFLOAT_0_L_F(int id, float value) {
    if (NetworkMessage* message = MessageFor(id, "add message float")) message->AddFloat(value);
}

void ADDNETWORKMESSAGESTRING_0_L_S(int id, const char* text) {
    // A null text is added as an empty string, which is four count bytes of 0 and no text bytes.
    if (NetworkMessage* message = MessageFor(id, "add message string")) message->AddString(text ? text : "");
}

int GETNETWORKMESSAGEBYTE_L_L(int id) {
    NetworkMessage* message = MessageFor(id, "get message byte");
    // A missing message and a read that does not fit both give 0; only the reported error tells
    // them apart.
    return message ? message->GetByte() : 0;
}

int GETNETWORKMESSAGEINTEGER_L_L(int id) {
    NetworkMessage* message = MessageFor(id, "get message integer");
    return message ? message->GetInt() : 0;
}

float GETNETWORKMESSAGEFLOAT_F_L(int id) {
    NetworkMessage* message = MessageFor(id, "get message float");
    return message ? message->GetFloat() : 0.0f;
}

char* GETNETWORKMESSAGESTRING_S_L(int id) {
    NetworkMessage* message = MessageFor(id, "get message string");
    if (!message) return NewCommandText("");
    Utf8String text;
    // GetString gives 0 for a zero count, for a count that cannot be read and at the end of the
    // payload; each becomes empty text.
    if (message->GetString(text) == 0) return NewCommandText("");
    return NewCommandText(text.GetText());
}

int GETNETWORKMESSAGEFROMCLIENT_L_L(int id) {
    NetworkMessage* message = MessageFor(id, "get message IP");
    return message ? static_cast<int>(message->m_iFromClientID) : 0;
}

char* GETNETWORKMESSAGEFROMIP_S_L(int id) {
    NetworkMessage* message = MessageFor(id, "get message IP");
    return NewCommandText(message ? message->m_sFromIP.GetText() : "");
}

int GETNETWORKMESSAGEFROMPORT_L_L(int id) {
    NetworkMessage* message = MessageFor(id, "get message port");
    return message ? message->m_iFromPort : 0;
}

int COPYNETWORKMESSAGE_L_L(int id) {
    NetworkMessage* source = MessageFor(id, "copy network message");
    if (!source) return 0;
    // A fresh record: the copy has no sender, whatever the source was.
    NetworkMessage* copy = new NetworkMessage();
    // Copy also rewinds the read position, so the copy reads from its start whatever the source
    // had already read.
    copy->CopyWithoutIds(*source);
    return StoreMessage(copy);
}

void DELETENETWORKMESSAGE_0_L(int id) {
    // Erase returns the removed message for deletion; no error is reported here for an unknown id.
    delete NetworkMessageTable().Erase(static_cast<uint32_t>(id));
}

int GETNETWORKMESSAGE_L_L(int networkId) {
    cNetwork* network = NetworkTable().Find(static_cast<uint32_t>(networkId));
    if (!network) {
        ReportErrorF("Failed to get network message, network %d does not exist", networkId);
        return 0;
    }
    // The taken message is stored under a new id; 0 tells the script that no message was waiting.
    NetworkMessage* message = network->GetMessage();
    return message ? StoreMessage(message) : 0;
}

void SENDNETWORKMESSAGE_0_L_L_L(int networkId, int toClientId, int messageId) {
    cNetwork* network = NetworkTable().Find(static_cast<uint32_t>(networkId));
    if (!network) {
        ReportErrorF("Failed to send network message, network %d does not exist", networkId);
        return;
    }
    // The message is looked up before it is erased, so a missing message leaves the table as it
    // was.
    NetworkMessage* message = NetworkMessageTable().Find(static_cast<uint32_t>(messageId));
    if (!message) {
        ReportErrorF("Failed to send network message, message %d does not exist", messageId);
        return;
    }
    // The network owns it from here; its ID no longer exists.
    NetworkMessageTable().Erase(static_cast<uint32_t>(messageId));
    // A toClientId of 0 sends to every client; the script's int id is passed on as uint32_t.
    network->SendMessage(static_cast<uint32_t>(toClientId), message);
}

} // namespace QEL
