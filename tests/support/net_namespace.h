#pragma once
// Network namespaces that a test makes for itself, so that broadcasts and multicasts never reach
// the machine's real network. Two namespaces joined by a veth pair, each with loopback up, an IPv4
// address in 10.77.0.0/24, fixed IPv6 addresses (no duplicate detection, so usable at once) and a
// default route through the other side. Everything is deleted on destruction, also the hosts files
// that `ip netns exec` puts in place of /etc/hosts inside a namespace.

#include <functional>
#include <string>

namespace NetTest {

class NamespacePair {
public:
    // withLink false: two bare namespaces with only their loopback.
    explicit NamespacePair(bool withLink = true);
    ~NamespacePair();
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    // False (with the reason) when namespaces cannot be made here: tests then skip.
    bool Ok() const { return ok_; }
    const std::string& Reason() const { return reason_; }

    // Runs the function on a new thread inside namespace 0 or 1 and waits for it. Threads it
    // starts stay in that namespace; sockets it makes belong to it.
    bool RunIn(int side, const std::function<void()>& body) const;

    // The namespace's name, for `ip netns exec`.
    const std::string& Name(int side) const { return names_[side]; }
    // The hosts file that programs started with `ip netns exec` in namespace 0 or 1 read in place
    // of /etc/hosts (how they find their own addresses by host name).
    bool SetHosts(int side, const std::string& text);

    // Default routes (IPv4 and IPv6) through loopback in namespace 0 or 1, so that a namespace
    // without a link can still send broadcasts and reach its own addresses. True on success.
    bool RouteThroughLoopback(int side);

    // The interface index of the veth end inside namespace 0 or 1 (0 when unknown).
    unsigned InterfaceIndex(int side) const;
    static const char* Address4(int side) { return side == 0 ? "10.77.0.1" : "10.77.0.2"; }

private:
    bool Ip(std::initializer_list<std::string> args);

    std::string names_[2];
    bool ok_ = false;
    bool made_[2] = {false, false};
    bool hosts_[2] = {false, false};
    std::string reason_;
};

} // namespace NetTest
