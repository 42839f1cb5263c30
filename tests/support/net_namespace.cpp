/*
 * Builds a pair of named network namespaces for one test by running the `ip` tool, and tears them
 * down again. The constructor adds both namespaces, brings up their loopback, and optionally links
 * them with a veth pair that gets addresses and default routes. Each step records a reason and
 * returns early on failure, leaving ok_ false. made_ and hosts_ tell the destructor what exists to
 * delete. Code that must act inside a namespace goes through RunIn, which switches a short-lived
 * worker thread with setns and leaves the calling thread where it was.
 */
#include "support/net_namespace.h"

#include "support/child_process.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace NetTest {
namespace {

// Numbers every pair made in this process, so that pid plus counter gives each pair unique names,
// even when a test makes several.
std::atomic<int> g_counter{0};

// Both veth ends keep these names, each in its own namespace, so both pairs of names can repeat
// across tests without clashing on the host.
const char* const kLinkName[2] = {"qelv0", "qelv1"};
// Where `ip netns exec` finds the files it mounts over /etc inside a namespace.
const std::string kNetnsEtc = "/etc/netns/";

// Polls the interface flags through an ioctl on a throwaway UDP socket, every 10 ms for up to 5
// seconds. It returns false when the socket cannot be made or the link never shows IFF_RUNNING. It
// must run inside the namespace that owns the interface, because the name is looked up in the
// caller's namespace.
bool WaitUntilRunning(const char* name) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool running = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!running && std::chrono::steady_clock::now() < end) {
        ifreq request{};
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        // A failed ioctl, for example while the interface is not yet visible, counts as not
        // running and is simply retried.
        running = ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING);
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(fd);
    return running;
}

} // namespace

// Prepends "ip" to the words and starts the program. Success means it started, was reaped, and
// exited normally with status 0. A signal or a nonzero exit is a failure.
bool NamespacePair::Ip(std::initializer_list<std::string> args) {
    std::vector<std::string> words{"ip"};
    words.insert(words.end(), args.begin(), args.end());
    pid_t pid = QELTest::SpawnProgram(words, nullptr, "/dev/null");
    if (pid < 0) return false;
    int status = 0;
    // A failed waitpid counts as a failure of the command.
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Any early return leaves ok_ false with reason_ set. Namespaces already added stay marked in
// made_, so the destructor still removes them.
NamespacePair::NamespacePair(bool withLink) {
    if (geteuid() != 0) {
        reason_ = "network namespaces need root";
        return;
    }
    // For example, pid 4242 and counter 0 give "qelnet-4242-0-a" and "qelnet-4242-0-b".
    std::string base = "qelnet-" + std::to_string(getpid()) + "-" + std::to_string(g_counter++);
    names_[0] = base + "-a";
    names_[1] = base + "-b";
    // Each namespace is marked in made_ right after `ip netns add` succeeds, before its loopback
    // step, so a later failure cannot leave it undeleted.
    for (int side = 0; side < 2; ++side) {
        made_[side] = Ip({"netns", "add", names_[side]});
        if (!made_[side]) {
            reason_ = "cannot create a network namespace (is iproute2 installed, are we allowed?)";
            return;
        }
        if (!Ip({"-n", names_[side], "link", "set", "lo", "up"})) {
            reason_ = "cannot bring loopback up inside a namespace";
            return;
        }
    }
    if (withLink) {
        // Made inside the first namespace with its peer inside the second: nothing touches the host.
        bool linked = Ip({"-n", names_[0], "link", "add", kLinkName[0], "type", "veth", "peer", "name",
                          kLinkName[1], "netns", names_[1]});
        // The loop condition stops at the first failed command, and the chain of && inside stops
        // within a side. Once linked is false, no further ip command runs.
        for (int side = 0; linked && side < 2; ++side) {
            const std::string& ns = names_[side];
            std::string suffix = side == 0 ? "1" : "2";
            linked =
                Ip({"-n", ns, "link", "set", kLinkName[side], "addrgenmode", "none"}) &&
                Ip({"-n", ns, "addr", "add", "10.77.0." + suffix + "/24", "dev", kLinkName[side]}) &&
                Ip({"-n", ns, "addr", "add", "fe80::" + suffix + "/64", "dev", kLinkName[side], "nodad"}) &&
                Ip({"-n", ns, "addr", "add", "fd77::" + suffix + "/64", "dev", kLinkName[side], "nodad"}) &&
                Ip({"-n", ns, "link", "set", kLinkName[side], "up"});
        }
        // Routes are added only after both ends have their addresses, because each default route
        // names the other side's address as gateway. Side 0 goes via .2 and fd77::2, side 1 via .1
        // and fd77::1.
        for (int side = 0; linked && side < 2; ++side) {
            std::string other = side == 0 ? "2" : "1";
            linked = Ip({"-n", names_[side], "route", "add", "default", "via", "10.77.0." + other}) &&
                     Ip({"-n", names_[side], "-6", "route", "add", "default", "via", "fd77::" + other});
        }
        if (!linked) {
            reason_ = "cannot link two network namespaces with a veth pair";
            return;
        }
        // Packets sent before the kernel marks a fresh link running are dropped: wait for it.
        for (int side = 0; side < 2; ++side) {
            bool running = false;
            RunIn(side, [&] { running = WaitUntilRunning(kLinkName[side]); });
            if (!running) {
                reason_ = "the veth pair between the namespaces does not come up";
                return;
            }
        }
    }
    // Reached only when every requested step succeeded. Without a link, that is the two namespaces
    // with loopback up.
    ok_ = true;
}

// Deletes only the namespaces that were actually added and the hosts folders SetHosts touched. It
// runs whether or not construction finished.
NamespacePair::~NamespacePair() {
    for (int side = 0; side < 2; ++side) {
        // Deleting a namespace also removes the veth pair, since both ends live inside the two
        // namespaces.
        if (made_[side]) Ip({"netns", "del", names_[side]});
        if (hosts_[side]) {
            std::error_code error;
            std::filesystem::remove_all(kNetnsEtc + names_[side], error);
        }
    }
    // The folder itself goes once no namespace of any test uses it (this fails while one does).
    if (hosts_[0] || hosts_[1]) rmdir(kNetnsEtc.c_str());
}

// Writes /etc/netns/<name>/hosts for a namespace that exists, replacing any earlier text. It
// returns false when the namespace was not made or the file cannot be written.
bool NamespacePair::SetHosts(int side, const std::string& text) {
    if (!made_[side]) return false;
    std::string folder = kNetnsEtc + names_[side];
    // Set before writing, so the destructor also removes a folder left from a failed attempt.
    hosts_[side] = true;
    // Another test may remove the shared parent between the two steps: try again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        std::ofstream out(folder + "/hosts", std::ios::trunc);
        out << text;
        out.close();
        if (out) return true;
    }
    return false;
}

// setns changes the namespace of the calling thread only. Doing it on a fresh thread keeps the
// caller in the host namespace. body runs only when entering succeeded, and the return value says
// whether it did. The call blocks until body returns.
bool NamespacePair::RunIn(int side, const std::function<void()>& body) const {
    bool entered = false;
    std::string path = "/var/run/netns/" + names_[side];
    // Captures by reference, which holds only because join below runs before any captured local
    // goes away.
    std::thread worker([&] {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        if (entered) body();
    });
    worker.join();
    return entered;
}

bool NamespacePair::RouteThroughLoopback(int side) {
    if (!made_[side]) return false;
    return Ip({"-n", names_[side], "route", "add", "default", "dev", "lo"}) &&
           Ip({"-n", names_[side], "-6", "route", "add", "default", "dev", "lo"});
}

// Returns 0 when the namespace cannot be entered or the veth end does not exist, because index
// keeps its initial value in both cases.
unsigned NamespacePair::InterfaceIndex(int side) const {
    unsigned index = 0;
    RunIn(side, [&] { index = if_nametoindex(kLinkName[side]); });
    return index;
}

} // namespace NetTest
