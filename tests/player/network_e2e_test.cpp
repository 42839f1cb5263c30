// Two real players, one per namespace, run assembled programs: one hosts a script network, the
// other finds it by name, shares a variable, trades messages with the host and leaves. Each writes
// what it saw to a file in its media folder, which the test compares.
#include "bcasm/assembler.h"

#include "support/child_process.h"
#include "support/net_namespace.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

constexpr int kExitMs = 30000;
constexpr int kPort = 47811;

std::string MediaFolder(const std::string& home) {
    return home + "/data/QELApps/qelplayer/media/";
}

// Writes the lines (each pushed as a string by its code) to "media/<file>", then ends.
std::string WriteLines(const std::string& file, const std::string& lines) {
    return "    PUSHSTR \"" + file + R"("
    OPENTOWRITE_L_S
    STOREGINT handle
)" + lines +
           R"(
    LOADGINT handle
    CLOSEFILE_0_L
    END
)";
}

std::string Line(const std::string& pushText) {
    return "    LOADGINT handle\n" + pushText + "    WRITELINE_0_L_S\n";
}

// Hosts, waits for the first message, answers its sender with 99, waits until the sender has left,
// then writes the message's integer, the sender's id and the sender's shared variable "c".
const std::string kHost =
    R"(.render 3
.int net
.int msg
.int got
.int from
.int handle
    PUSHSTR "e2e game"
    PUSHSTR "host"
    PUSHINT )" +
    std::to_string(kPort) + R"(
    HOSTNETWORK_L_S_S_L
    STOREGINT net
    LOADGINT net
    PUSHSTR "h"
    PUSHINT 41
    SETNETWORKLOCALINTEGER_0_L_S_L
waitmsg:
    YIELDSYNC
    LOADGINT net
    GETNETWORKMESSAGE_L_L
    STOREGINT msg
    LOADGINT msg
    JZ waitmsg
    LOADGINT msg
    GETNETWORKMESSAGEINTEGER_L_L
    STOREGINT got
    LOADGINT msg
    GETNETWORKMESSAGEFROMCLIENT_L_L
    STOREGINT from
    LOADGINT msg
    DELETENETWORKMESSAGE_0_L
    CREATENETWORKMESSAGE_L_0
    STOREGINT msg
    LOADGINT msg
    PUSHINT 99
    ADDNETWORKMESSAGEINTEGER_0_L_L
    LOADGINT net
    LOADGINT from
    LOADGINT msg
    SENDNETWORKMESSAGE_0_L_L_L
waitleft:
    YIELDSYNC
    LOADGINT net
    LOADGINT from
    GETNETWORKCLIENTDISCONNECTED_L_L_L
    JZ waitleft
)" +
    WriteLines("host.txt", Line("    LOADGINT got\n    STR_S_L\n") +
                               Line("    LOADGINT from\n    STR_S_L\n") +
                               Line("    LOADGINT net\n    LOADGINT from\n    PUSHSTR \"c\"\n"
                                    "    GETNETWORKCLIENTINTEGER_L_L_L_S\n    STR_S_L\n"));

// Joins by name, sets "c", sends 5 to the host, waits for the answer, writes its id, the answer,
// the host's "h" and the host's name, then closes the network.
const std::string kClient = R"(.render 3
.int net
.int msg
.int got
.int myid
.int h
.str name
.int handle
    PUSHSTR "e2e game"
    PUSHSTR "guest"
    JOINNETWORK_L_S_S
    STOREGINT net
waitid:
    YIELDSYNC
    LOADGINT net
    GETNETWORKMYCLIENTID_L_L
    JZ waitid
    LOADGINT net
    PUSHSTR "c"
    PUSHINT 7
    SETNETWORKLOCALINTEGER_0_L_S_L
    CREATENETWORKMESSAGE_L_0
    STOREGINT msg
    LOADGINT msg
    PUSHINT 5
    ADDNETWORKMESSAGEINTEGER_0_L_L
    LOADGINT net
    LOADGINT net
    GETNETWORKSERVERID_L_L
    LOADGINT msg
    SENDNETWORKMESSAGE_0_L_L_L
waitreply:
    YIELDSYNC
    LOADGINT net
    GETNETWORKMESSAGE_L_L
    STOREGINT msg
    LOADGINT msg
    JZ waitreply
    LOADGINT msg
    GETNETWORKMESSAGEINTEGER_L_L
    STOREGINT got
    LOADGINT msg
    DELETENETWORKMESSAGE_0_L
    LOADGINT net
    GETNETWORKMYCLIENTID_L_L
    STOREGINT myid
    LOADGINT net
    PUSHINT 1
    PUSHSTR "h"
    GETNETWORKCLIENTINTEGER_L_L_L_S
    STOREGINT h
    LOADGINT net
    PUSHINT 1
    GETNETWORKCLIENTNAME_S_L_L
    STOREGSTR name
    LOADGINT net
    CLOSENETWORK_0_L
)" + WriteLines("client.txt", Line("    LOADGINT myid\n    STR_S_L\n") +
                                  Line("    LOADGINT got\n    STR_S_L\n") +
                                  Line("    LOADGINT h\n    STR_S_L\n") + Line("    LOADGSTR name\n"));

class NamespacedPlayer : public QELTest::ChildProcess {
public:
    NamespacedPlayer(const std::string& netns, const std::string& home)
        : ChildProcess({"ip", "netns", "exec", netns, QEL_PLAYER_BINARY},
                       QELTest::OwnHomeEnvironment(home, ""), home + "/player-stderr.txt") {}
};

void Install(const std::string& home, const std::string& program) {
    QEL::BytecodeWriter writer;
    std::string error;
    ASSERT_TRUE(QEL::AssembleBytecode(program, "main.qel", writer, error)) << error;
    std::filesystem::create_directories(MediaFolder(home));
    ASSERT_TRUE(writer.Save(MediaFolder(home) + "bytecode.byc"));
}

TEST(NetworkPlayers, HostAndClientInTwoPlayersExchangeVariablesAndMessages) {
    NetTest::NamespacePair spaces;
    if (!spaces.Ok()) GTEST_SKIP() << spaces.Reason();
    QELTest::TempDir hostHome;
    QELTest::TempDir clientHome;
    Install(hostHome.Path(), kHost);
    Install(clientHome.Path(), kClient);

    NamespacedPlayer host(spaces.Name(0), hostHome.Path());
    NamespacedPlayer client(spaces.Name(1), clientHome.Path());
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(client.Started());
    int status = -1;
    ASSERT_TRUE(client.WaitExit(kExitMs, status)) << client.Output();
    EXPECT_EQ(status, 0) << client.Output();
    ASSERT_TRUE(host.WaitExit(kExitMs, status)) << host.Output();
    EXPECT_EQ(status, 0) << host.Output();

    EXPECT_EQ(QELTest::ReadFile(MediaFolder(clientHome.Path()) + "client.txt"), "2\r\n99\r\n41\r\nhost\r\n");
    EXPECT_EQ(QELTest::ReadFile(MediaFolder(hostHome.Path()) + "host.txt"), "5\r\n2\r\n7\r\n");
}

} // namespace
