// The network record's client records and shared variables, with the test's thread in the network
// thread's place.
#include "foundation/app_errors.h"
#include "net/network.h"
#include "net/network_client.h"
#include "net/qel_socket.h"

#include "loopback_peer.h"
#include "report_log.h"
#include "test_network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using NetTest::TestNetwork;
using QEL::NetworkClient;
using QEL::NetworkVariableEntry;
using QEL::Utf8String;

// Holds the two lists that a single TakePendingVariables call fills: variables newly defined since
// the last take, and value updates of variables already defined.
struct Pending {
    std::vector<NetworkVariableEntry> definitions, updates;
};

// Drains the client's pending definitions and updates together. Several tests call it only to
// clear those flags, so that later assertions see just the effects of the steps that follow.
Pending Take(NetworkClient& client) {
    Pending pending;
    client.TakePendingVariables(pending.definitions, pending.updates);
    return pending;
}

std::vector<uint32_t> Iterate(QEL::cNetwork& network) {
    std::vector<uint32_t> ids;
    for (uint32_t id = network.GetFirstClient(); id != 0; id = network.GetNextClient()) ids.push_back(id);
    return ids;
}

// Turns a negative result from GetClientName into "<absent>", so the tests can compare a missing
// id as a plain string.
std::string Name(QEL::cNetwork& network, uint32_t id) {
    Utf8String name;
    return network.GetClientName(id, name) < 0 ? "<absent>" : name.GetText();
}

// The first Set of each name produces a definition that already carries its type, mode and value,
// so no update is queued alongside it. Type 1 is the float here, matching GetVariableType in the
// next test.
TEST(NetworkVariables, ModeZeroSendsChangesAndModeOneEverySet) {
    NetworkClient client;
    client.SetFloat("speed", 1.0f, 0);
    client.SetInt("lives", 3, 1);
    Pending first = Take(client);
    ASSERT_EQ(first.definitions.size(), 2u);
    EXPECT_EQ(first.definitions[0].name, "speed");
    EXPECT_EQ(first.definitions[0].type, 1u);
    EXPECT_EQ(first.definitions[0].floatValue, 1.0f);
    EXPECT_EQ(first.definitions[1].name, "lives");
    EXPECT_EQ(first.definitions[1].mode, 1u);
    EXPECT_TRUE(first.updates.empty()) << "a definition carries the value";

    // Each row sets the mode-0 float "speed" (index 0) and may re-set the mode-1 int "lives"
    // (index 1). It then expects exactly those indexes in the update list, in index order.
    struct Step {
        const char* what;
        float speed; // set on the mode-0 float
        bool lives;  // set the mode-1 integer to its current value
        std::vector<uint32_t> updated;
    };
    // The expected rows match float == comparison for mode 0. 1.0 over 1.0 queues nothing, and NaN
    // never equals itself, so NaN over NaN still updates. -0.0 after NaN updates, but 0.0 over
    // -0.0 compares equal and queues nothing. Mode 1 queues an update on every set, even with an
    // unchanged value.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Step> steps = {
        {"mode 0, same value", 1.0f, false, {}},
        {"mode 0, other value", 2.0f, false, {0}},
        {"mode 1, same value", 2.0f, true, {1}},
        {"mode 1 again", 2.0f, true, {1}},
        {"NaN", nan, false, {0}},
        {"NaN over NaN", nan, false, {0}},
        {"-0.0", -0.0f, false, {0}},
        {"0.0 over -0.0", 0.0f, false, {}},
    };
    // SCOPED_TRACE labels any failing expectation with the row's description.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        client.SetFloat("speed", step.speed, 0);
        // Passing mode 0 here does not turn "lives" into a mode-0 variable, because a variable
        // keeps the mode of its first Set.
        if (step.lives) client.SetInt("lives", 3, 0);
        Pending pending = Take(client);
        EXPECT_TRUE(pending.definitions.empty());
        std::vector<uint32_t> indexes;
        for (const NetworkVariableEntry& e : pending.updates) indexes.push_back(e.index);
        EXPECT_EQ(indexes, step.updated);
    }
}

TEST(NetworkVariables, ReadsModesAndWrongTypes) {
    NetTest::ReportLog log;
    NetworkClient client;
    // Reading a name that was never set returns 0 and logs nothing, unlike reading a defined
    // variable with the wrong type.
    EXPECT_EQ(client.GetInt("never"), 0);
    EXPECT_EQ(client.GetFloat("never"), 0.0f);
    EXPECT_TRUE(log.Errors().empty()) << "a variable not yet defined reads 0 silently";

    client.SetInt("once", 5, 1);
    client.SetInt("once", 6, 0); // the first mode is kept
    client.SetFloat("always", 2.5f, 0);
    EXPECT_EQ(client.GetInt("once"), 6);
    // A mode-1 read consumes the value: the second read returns 0 until a new Set or Update
    // arrives.
    EXPECT_EQ(client.GetInt("once"), 0) << "a mode-1 read consumes";
    // Index 0 is "once", the first name defined. A received update re-arms the mode-1 read even
    // when the value is unchanged, so 6 reads again.
    client.UpdateInt(0, 6);
    EXPECT_EQ(client.GetInt("once"), 6) << "an update of the same value reads again";
    EXPECT_EQ(client.GetFloat("always"), 2.5f);
    EXPECT_EQ(client.GetFloat("always"), 2.5f);
    Take(client);

    // Each of these wrong-type calls logs an error and leaves the stored value and type alone. The
    // Gets return 0, and the float "always" still reads 2.5 afterwards.
    client.SetFloat("once", 1.0f, 0);
    client.SetInt("always", 1, 0);
    EXPECT_EQ(client.GetFloat("once"), 0.0f);
    EXPECT_EQ(client.GetInt("always"), 0);
    EXPECT_EQ(log.Errors(), (std::vector<std::string>{
                                "Tried to set a float value on a network variable that is not a float",
                                "Tried to set an int value on a network variable that is not an int",
                                "Tried to get a float value on a network variable that is not a float",
                                "Tried to get an int value on a network variable that is not an int"}));
    Pending pending = Take(client);
    EXPECT_TRUE(pending.definitions.empty() && pending.updates.empty()) << "refused sets change no flag";
    EXPECT_EQ(client.GetVariableType(0), 0u);
    EXPECT_EQ(client.GetVariableType(1), 1u);
    EXPECT_EQ(client.GetFloat("always"), 2.5f);

    log.Clear();
    // Index 2 does not exist. Only the int form is expected to log, and neither call adds a
    // variable, so the count stays at 2.
    client.UpdateFloat(2, 1.0f);
    EXPECT_TRUE(log.Errors().empty());
    client.UpdateInt(2, 1);
    EXPECT_EQ(log.Errors(),
              std::vector<std::string>{"Got an int variable update for a non-existant variable"});
    EXPECT_EQ(client.GetVariableCount(), 2u);
}

TEST(NetworkVariables, IndexesStayAsTheArrayGrowsAndTheCountIsCapped) {
    NetTest::ReportLog log;
    NetworkClient client;
    // Defines v0..v24 in order, so each name's index equals its number. Growing past earlier sizes
    // must not renumber existing variables.
    for (int i = 0; i < 25; ++i) client.SetInt(("v" + std::to_string(i)).c_str(), i, 0);
    Take(client);
    client.UpdateInt(13, 1300);
    client.UpdateInt(24, 2400);
    EXPECT_EQ(client.GetInt("v13"), 1300);
    EXPECT_EQ(client.GetInt("v24"), 2400);
    EXPECT_EQ(client.GetInt("v0"), 0);
    Pending pending = Take(client);
    ASSERT_EQ(pending.updates.size(), 2u);
    EXPECT_EQ(pending.updates[0].name, "v13");
    EXPECT_EQ(pending.updates[0].index, 13u);

    // A snapshot lists every variable in order; applying it defines the same indexes elsewhere.
    std::vector<NetworkVariableEntry> snapshot;
    // The snapshot lists every variable in order, so applying it to a fresh client rebuilds the
    // same name-to-index mapping, and index 24 reaches v24 in the copy.
    client.AppendSnapshot(snapshot);
    NetworkClient copy;
    for (const NetworkVariableEntry& entry : snapshot) copy.ApplyDefinition(entry);
    copy.UpdateInt(24, 7);
    EXPECT_EQ(copy.GetInt("v24"), 7);

    // Fills the client up to kMaxVariables without any warning. The next new name is ignored with
    // a warning, so the count stays at the cap.
    for (uint32_t i = 25; i < NetworkClient::kMaxVariables; ++i)
        client.SetInt(std::to_string(i).c_str(), 1, 0);
    EXPECT_TRUE(log.Warnings().empty());
    client.SetFloat("one too many", 1.0f, 0);
    EXPECT_EQ(client.GetVariableCount(), NetworkClient::kMaxVariables);
    EXPECT_EQ(log.Warnings(),
              std::vector<std::string>{
                  "Too many variables in one network client, the new variable will be ignored"});
}

// Expected starting state of a non-host network record and of a fresh client: no id yet, ping
// answered, no kick, disconnect or delete flag, ping 0 and all user values 0.
TEST(NetworkClients, NewRecordDefaults) {
    TestNetwork network(false);
    EXPECT_EQ(network.Latency(), 15u);
    EXPECT_EQ(network.NextId(), 1u);
    EXPECT_EQ(network.GetOwnId(), 0u);
    EXPECT_TRUE(network.KeepAliveAnswered());
    EXPECT_STREQ(network.ServerAddress(), "");
    NetworkClient client;
    EXPECT_EQ(client.m_iID, 0u);
    EXPECT_TRUE(client.m_bPingAnswered);
    EXPECT_FALSE(client.m_bKick || client.m_bDisconnected || client.m_bDelete);
    EXPECT_EQ(client.m_fPing, 0.0f);
    for (int value : client.m_iUserValues) EXPECT_EQ(value, 0);
}

TEST(NetworkClients, AJoiningClientCountsOnlyOnceItHasItsId) {
    NetTest::ReportLog log;
    TestNetwork network(false);
    EXPECT_EQ(network.GetNumClients(), 0u) << "no thread running";
    network.Start();
    // Once started, the only record still has id 0, so it is neither counted nor iterated. An
    // iteration that returns 0 at once leaves the clients lock free.
    EXPECT_EQ(network.GetNumClients(), 0u) << "the only record still has id 0";
    EXPECT_EQ(network.GetFirstClient(), 0u);
    EXPECT_TRUE(network.ClientsLockFree());
    EXPECT_EQ(network.GetNextClient(), 0u);

    // The host's handshake reply: the host's record, then the own id.
    network.AddPeer("host", 1);
    // After the host's record (id 1) is added, assigning own id 5 makes the own record count.
    // Iteration lists it first even though its id is higher.
    network.AssignOwnId(5);
    EXPECT_EQ(network.GetNumClients(), 2u);
    EXPECT_EQ(Iterate(network), (std::vector<uint32_t>{5, 1})) << "the own id first";
    EXPECT_EQ(Name(network, 5), "me");
    EXPECT_EQ(network.GetClientDisconnected(1), 0);
    // An unknown id reads as disconnected (1) rather than as an error value.
    EXPECT_EQ(network.GetClientDisconnected(9), 1);

    // A client's kicks, addresses and deletes.
    Utf8String text("unchanged");
    // A record without a connection returns -1 and leaves the output text untouched, both for a
    // known id and an unknown one.
    EXPECT_EQ(network.GetClientIP(1, text), -1);
    EXPECT_EQ(network.GetClientIP(9, text), -1);
    EXPECT_STREQ(text.GetText(), "unchanged");
    // Only the kick logs an error on a non-host network. Deleting the unknown id 9 logs nothing.
    network.KickClient(1);
    network.DeleteClient(9);
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"Only the host can kick clients"});
    EXPECT_FALSE(network.Kicked(1));

    NetTest::PeerListener host;
    auto* server = new QEL::QELSocket();
    ASSERT_TRUE(server->Connect("127.0.0.1", host.Port(), 2000));
    network.SetServerConnection(server);
    EXPECT_EQ(network.GetServerIP(text), 9);
    EXPECT_STREQ(text.GetText(), "127.0.0.1");
}

TEST(NetworkClients, HostRecordsIterationKickUserValuesAndRemoval) {
    NetTest::ReportLog log;
    NetTest::PeerListener listener;
    auto* connection = new QEL::QELSocket();
    ASSERT_TRUE(connection->Connect("127.0.0.1", listener.Port(), 2000));
    TestNetwork network(true, "host");
    network.Start();
    // The host's own record already has id 1 after Start, so the peers added next get 2, 3 and 4
    // in turn.
    EXPECT_EQ(network.GetNumClients(), 1u);
    EXPECT_EQ(Iterate(network), std::vector<uint32_t>{1});
    const uint32_t a = network.AddPeer("a", 0, connection);
    const uint32_t b = network.AddPeer("b");
    const uint32_t c = network.AddPeer("c");
    ASSERT_EQ(std::vector<uint32_t>({a, b, c}), std::vector<uint32_t>({2, 3, 4}));

    // Addresses: a connected record, the host's own record, an absent id.
    Utf8String text;
    EXPECT_EQ(network.GetClientIP(a, text), 9);
    EXPECT_STREQ(text.GetText(), "127.0.0.1");
    // The host's own record has no connection and returns -1 without logging. An unknown id logs
    // an error, and on the host GetServerIP fails with its own error.
    EXPECT_EQ(network.GetClientIP(1, text), -1);
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_EQ(network.GetClientIP(99, text), -1);
    EXPECT_EQ(network.GetServerIP(text), -1);
    EXPECT_EQ(log.Errors(),
              (std::vector<std::string>{"Invalid client ID passed to cNetwork::GetClientIP()",
                                        "Failed to get server IP, use GetDeviceIP or GetDeviceIPv6 "
                                        "instead"}));
    log.Clear();

    // User values: index 5 and -1 are refused before any lookup; absent ids read 0.
    network.SetClientUserValue(b, 4, 44);
    EXPECT_EQ(network.GetClientUserValue(b, 4), 44);
    EXPECT_EQ(network.GetClientUserValue(99, 0), 0);
    network.SetClientUserValue(b, 5, 1);
    network.SetClientUserValue(b, static_cast<uint32_t>(-1), 1);
    EXPECT_EQ(network.GetClientUserValue(b, 5), 0);
    EXPECT_EQ(network.GetClientUserValue(99, static_cast<uint32_t>(-1)), 0);
    EXPECT_EQ(log.Errors(),
              (std::vector<std::string>{"Can only store a maximum of 5 user values in a client",
                                        "Can only store a maximum of 5 user values in a client",
                                        "Can only get a maximum of 5 user values from a client",
                                        "Can only get a maximum of 5 user values from a client"}));
    log.Clear();

    // Kicks.
    network.KickClient(1);
    network.KickClient(99);
    network.KickClient(c);
    EXPECT_TRUE(network.Kicked(c));
    EXPECT_EQ(log.Errors(),
              std::vector<std::string>{"You cannot kick yourself off the network, use CloseNetwork instead"});
    log.Clear();

    // An iteration walks a snapshot and holds no lock: the network thread may add a record meanwhile.
    EXPECT_EQ(network.GetFirstClient(), 1u);
    EXPECT_TRUE(network.ClientsLockFree());
    EXPECT_EQ(network.GetFirstClient(), 0u);
    EXPECT_EQ(log.Errors(),
              std::vector<std::string>{
                  "Failed to GetFirstClient(), GetNextClient() must be called until it returns 0 first."});
    // The record added from another thread is counted (5 records) but does not appear in the
    // iteration already in progress, which still finishes with 2, 3, 4.
    std::thread([&] { network.AddPeer("d"); }).join();
    std::vector<uint32_t> rest;
    for (uint32_t id = network.GetNextClient(); id != 0; id = network.GetNextClient()) rest.push_back(id);
    EXPECT_EQ(rest, (std::vector<uint32_t>{2, 3, 4})) << "the first iteration can still be finished";
    EXPECT_EQ(network.GetNumClients(), 5u);
    log.Clear();

    // Deleting: a connected record is refused; a disconnected one goes in the next cycle, and the
    // last record (d, id 5) moves into its slot.
    network.DeleteClient(a);
    network.DeleteClient(99);
    EXPECT_EQ(log.Errors(),
              std::vector<std::string>{"Cannot delete a client that is still connected, you must wait "
                                       "for it to disconnect from the server"});
    network.MarkDisconnected(a);
    network.MarkDisconnected(c);
    EXPECT_EQ(network.GetClientDisconnected(a), 1);
    network.DeleteClient(a);
    network.DeleteClient(c);
    EXPECT_EQ(network.GetNumClients(), 5u) << "marked records stay until the network thread's cycle";
    // Removal runs on another thread. The slots [1,2,3,4,5] lose a (id 2) and c (id 4). The last
    // record, d (id 5), moves into a's slot, giving [1,5,3,4], and then c, now last, is dropped:
    // [1,5,3].
    std::thread([&] { network.RemoveDeletedClients(); }).join();
    EXPECT_EQ(Iterate(network), (std::vector<uint32_t>{1, 5, 3}));
    EXPECT_EQ(network.GetNumClients(), 3u);
    for (uint32_t id : {1u, 3u, 5u}) EXPECT_NE(Name(network, id), "<absent>") << id;
    EXPECT_EQ(Name(network, 3), "b");
    EXPECT_EQ(Name(network, 5), "d");
    // The user value stored on b survives the reordering of slots.
    EXPECT_EQ(network.GetClientUserValue(b, 4), 44);
    log.Clear();
    // A removed id is reported with the GetClientName error message.
    EXPECT_EQ(Name(network, a), "<absent>");
    EXPECT_EQ(log.Errors(),
              std::vector<std::string>{"Invalid client ID passed to cNetwork::GetClientName()"});
}

TEST(NetworkClients, VariablesOfRecordsByIdAndTheOwnRecord) {
    TestNetwork network(true);
    const uint32_t peer = network.AddPeer("peer");
    network.SetLocalInt("score", 10, 0);
    network.SetLocalFloat("x", 0.5f, 1);
    // Id 1 is the host's own record, so it reads the local variables. "x" is mode 1, so the second
    // read returns 0.
    EXPECT_EQ(network.GetClientInt(1, "score"), 10);
    EXPECT_EQ(network.GetClientFloat(1, "x"), 0.5f);
    EXPECT_EQ(network.GetClientFloat(1, "x"), 0.0f);
    // A peer without "score" and an unknown id both read 0.
    EXPECT_EQ(network.GetClientInt(peer, "score"), 0);
    EXPECT_EQ(network.GetClientInt(99, "score"), 0);
    // WithClient gives direct access to a record, in the role of the network thread receiving the
    // peer's variables.
    network.WithClient(peer, [](NetworkClient* client) {
        client->SetInt("score", 3, 0);
        client->SetFloat("angle", 1.0f, 0);
    });
    EXPECT_EQ(network.GetClientInt(peer, "score"), 3);

    // The peer chose the type: reading it as the other one reports, and never throws, also in the
    // throwing error mode; the script's own record still throws there.
    NetTest::ReportLog log;
    // In error mode 2, a wrong-type read of the own record throws an int, while the same mistake
    // on a peer's variable only logs. All three mistakes are logged.
    QEL::SetErrorMode(2);
    EXPECT_NO_THROW(EXPECT_EQ(network.GetClientInt(peer, "angle"), 0));
    EXPECT_NO_THROW(EXPECT_EQ(network.GetClientFloat(peer, "score"), 0.0f));
    EXPECT_THROW(network.GetClientFloat(1, "score"), int);
    QEL::SetErrorMode(1);
    EXPECT_EQ(log.Errors().size(), 3u);
    // The thrown error must not leave the clients lock held, or later calls from either thread
    // would block.
    EXPECT_TRUE(network.ClientsLockFree()) << "the throw released the clients lock";
}

TEST(NetworkClients, ClosingInsideAnIterationWarns) {
    NetTest::ReportLog log;
    {
        TestNetwork network(true);
        network.AddPeer("peer");
        network.Start();
        // The iteration is left unfinished when the network is destroyed at the end of this scope,
        // which produces the warning.
        EXPECT_EQ(network.GetFirstClient(), 1u);
    }
    EXPECT_EQ(
        log.Warnings(),
        std::vector<std::string>{"Closed network before completing GetNextClient loop, could cause a crash"});
}

// The script's side and the network thread's side at once, for the thread sanitizer: lock order
// clients, variable, message queue, and no lock held across an iteration.
TEST(NetworkClients, ScriptAndNetworkThreadsShareTheRecords) {
    NetTest::ReportLog log;
    TestNetwork network(true);
    network.Start();
    std::atomic<bool> done{false};
    // Plays the network thread for 200 rounds. Each round it adds a peer with an "hp" variable,
    // drains the own record's pending variables, queues one received message and drains sent ones.
    // It keeps at most three added peers, removing the oldest each round.
    std::thread networkThread([&] {
        std::vector<uint32_t> added;
        for (int round = 0; round < 200; ++round) {
            uint32_t id = network.AddPeer("p");
            network.WithClient(id, [&](NetworkClient* client) {
                client->SetInt("hp", round, 0);
                client->UpdateInt(0, round + 1);
            });
            added.push_back(id);
            network.WithClient(1, [](NetworkClient* own) {
                std::vector<NetworkVariableEntry> definitions, updates;
                own->TakePendingVariables(definitions, updates);
            });
            auto* message = new QEL::NetworkMessage();
            message->AddInt(round);
            network.PushReceived(message);
            network.TakeSent();
            if (added.size() > 3) {
                network.MarkDisconnected(added.front());
                network.WithClient(added.front(), [](NetworkClient* client) { client->m_bDelete = true; });
                added.erase(added.begin());
                network.RemoveDeletedClients();
            }
        }
        done = true;
    });
    int received = 0;
    // Plays the script side until the network thread finishes: it sets a local variable, iterates
    // the records to completion, sends a message and drains any received messages.
    while (!done) {
        network.SetLocalInt("tick", received, 0);
        for (uint32_t id = network.GetFirstClient(); id != 0; id = network.GetNextClient()) {
            network.GetClientInt(id, "hp");
            network.GetClientDisconnected(id);
        }
        network.SendMessage(0, new QEL::NetworkMessage());
        while (QEL::NetworkMessage* message = network.GetMessage()) {
            ++received;
            delete message;
        }
    }
    networkThread.join();
    // Messages pushed after the last loop check are drained here, so the total is exactly one per
    // round.
    while (QEL::NetworkMessage* message = network.GetMessage()) {
        ++received;
        delete message;
    }
    EXPECT_EQ(received, 200);
    // The host's own record plus the three peers still kept at the end.
    EXPECT_EQ(network.GetNumClients(), 4u);
    EXPECT_TRUE(log.Errors().empty());
}

} // namespace
