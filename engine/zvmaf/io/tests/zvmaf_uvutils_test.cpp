// The interface list against the kernel's own view (if_nametoindex, ss), its texts, the lookup
// that the sockets' interface= option makes, and the libuv error text of every socket line.
#include "zvmaf/io/zvmaf_uvutils.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <uv.h>

#include <cstdlib>
#include <string>

#include "zvmaf/io/zvmaf_socketio_session.h"
#include "zvmaf_await.h"
#include "zvmaf_child_process.h"
#include "zvmaf_command.h"
#include "zvmaf_socketio_peers.h"

namespace zvmaf {
namespace {

using zvmaf_test::AwaitTrue;
using zvmaf_test::RunCommand;

// Code 0 has no error name, so its text has two parts instead of three. The numbers are Linux
// errno values negated, except for EOF, which is libuv's own code.
TEST(UVUtils, ErrorTextsNameTheCodeAndLibuvsWords) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {{0, "UVError[0]:Success"},
                        {UV_EINVAL, "UVError[-22]:EINVAL:invalid argument"},
                        {UV_EADDRINUSE, "UVError[-98]:EADDRINUSE:address already in use"},
                        {UV_EOF, "UVError[-4095]:EOF:end of file"}};
  for (const Case& c : cases) EXPECT_EQ(UVUtils::UVErrorToString(c.code), c.text) << c.code;
}

TEST(UVUtils, ListsTheLoopbackAddressesWithTheirIndexAndTexts) {
  UVUtils::Interface::List list;
  ASSERT_EQ(UVUtils::GetList(list), 0);
  // Both pointers point into the list, so it must stay unchanged while they are in use.
  const UVUtils::Interface* v4 = nullptr;
  const UVUtils::Interface* v6 = nullptr;
  for (const auto& entry : list) {
    if (entry.Name == "lo" && entry.IPAddress == "127.0.0.1") v4 = &entry;
    if (entry.Name == "lo" && entry.IPAddress == "::1") v6 = &entry;
    // A link-local address carries its interface as the scope.
    if (entry.IPAddress.rfind("fe80:", 0) == 0) {
      EXPECT_EQ(entry.IIIndex, if_nametoindex(entry.Name.c_str())) << entry.ToString();
      EXPECT_NE(entry.ToString().find(" IIIndex:" + std::to_string(entry.IIIndex) + " IIIFName=" + entry.Name),
                std::string::npos);
    }
  }
  // The IPv4 loopback entry is required, and the test stops here without it because the pointer is
  // used below. The IPv6 one is optional, since a host may run without IPv6.
  ASSERT_NE(v4, nullptr) << UVUtils::ListToString(list);
  EXPECT_EQ(v4->ToString(), "Name:'lo' Internal:No IPStack:IPV4 IPAddress=127.0.0.1 IPNetMask=255.0.0.0");
  if (v6 != nullptr) {
    // ::1 has no scope: its index is looked up by the interface's name.
    const unsigned index = if_nametoindex("lo");
    EXPECT_EQ(v6->IIIndex, index);
    EXPECT_EQ(v6->ToString(), "Name:'lo' Internal:No IPStack:IPV6 IPAddress=::1 IPNetMask=ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff "
                              "IIIndex:" + std::to_string(index) + " IIIFName=lo IIIFID=lo");
  }
  const std::string text = UVUtils::ListToString(list);
  // Finding the text at position 0 means the list starts with it; the entries are numbered from 1.
  EXPECT_EQ(text.rfind("UVUtils::Interface::List:\n[1]: Name:'", 0), 0u) << text;
  EXPECT_NE(text.find("]: " + v4->ToString() + "\n"), std::string::npos);
}

// The name is matched in any case, but the output gets the interface's own spelling: "LO" gives
// "lo". When nothing matches, the address is empty and the output is cleared, which the "stale"
// start value proves.
TEST(UVUtils, FindsAnInterfacesAddressByNameIgnoringCase) {
  struct Case {
    const char* name;
    int32_t ipStack;
    const char* address;
    const char* found;
  };
  const Case cases[] = {{"LO", Resolver::IPSTACK_IPV4, "127.0.0.1", "lo"},
                        {"lo", Resolver::IPSTACK_IPV6, "::1", "lo"},
                        {"", Resolver::IPSTACK_IPV4, "", ""},
                        {"nosuchif0", Resolver::IPSTACK_IPV4, "", ""}};
  for (const Case& c : cases) {
    std::string found = "stale";
    EXPECT_EQ(UVUtils::GetIPAddress(c.name, c.ipStack, found), c.address) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
  }
  EXPECT_EQ(UVUtils::GetIPAddress(static_cast<const char*>(nullptr), Resolver::IPSTACK_IPV4), "");
}

// Uses EXPECT because an ASSERT returns without a value and cannot stand in a function that
// returns one.
socketio::proto::SessionStats StatsOf(SocketIO::Session& session) {
  socketio::proto::SessionStats stats;
  EXPECT_EQ(session.GetSessionStats(&stats), 0);
  return stats;
}

// Looks for the text as a part of any message of any connection, so the callers need not know what
// surrounds it.
bool AnyMessageWith(const socketio::proto::SessionStats& stats, const std::string& text) {
  for (const auto& c : stats.conn_stats()) {
    for (const auto& m : c.messages()) {
      if (m.find(text) != std::string::npos) return true;
    }
  }
  return false;
}

// The URL names no host, so the address seen by ss can only come from the interface option.
TEST(UVUtils, AnInterfaceNamedInTheURLIsWhereTheListenerBinds) {
  for (const char* name : {"lo", "LO"}) {
    const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
    SharedPointer<SocketIO::Session> session;
    ASSERT_EQ(SocketIO::Session::Create(session, SocketIO::Session::OpenParams(),
                                        "udp://:" + std::to_string(port) + "?interface=" + name,
                                        SocketIO::CONNECTION_MODE_LISTENER),
              0);
    // Create returns before the listener is ready, so the socket is looked up only once the
    // session accepts.
    ASSERT_TRUE(AwaitTrue([&] { return session->GetState() == SocketIO::Session::STATE_ACCEPTING; })) << name;
    // Asks the kernel for UDP sockets on this port, a view that does not depend on what the
    // session says about itself.
    const auto bound = RunCommand("ss -ulnH 'sport = :" + std::to_string(port) + "'").out;
    EXPECT_NE(bound.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << name << "\n" << bound;
    // The notice repeats the name as the URL spelled it, so "LO" stays "LO" here.
    EXPECT_TRUE(AnyMessageWith(StatsOf(*session), "NOTICE(Binding to Interface): Interface='" + std::string(name) + "'"));
  }
}

// Create still returns 0 for an unknown interface; the failure shows only later, in the
// connection's messages, so the test waits for the message and then looks at the state.
TEST(UVUtils, AnUnknownInterfaceFailsTheOpenAndSaysWhich) {
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  SharedPointer<SocketIO::Session> session;
  ASSERT_EQ(SocketIO::Session::Create(session, SocketIO::Session::OpenParams(),
                                      "udp://:" + std::to_string(port) + "?interface=nosuchif0",
                                      SocketIO::CONNECTION_MODE_LISTENER),
            0);
  ASSERT_TRUE(AwaitTrue([&] {
    return AnyMessageWith(StatsOf(*session), "IPStackInterfaceAddressFailure: Interface='nosuchif0'");
  }));
  EXPECT_NE(session->GetState(), SocketIO::Session::STATE_ACCEPTING);
  // The H option drops the heading of ss, so empty output means no socket at all.
  EXPECT_TRUE(RunCommand("ss -ulnH 'sport = :" + std::to_string(port) + "'").out.empty()) << "nothing bound";
}

// An IPv6 group is joined on the named interface by its scope ("address%name"): in a network
// namespace of its own with a veth pair, a datagram looped back from the group on one end of
// the pair arrives, and that end has only a link-local address to name it by.
TEST(UVUtils, AnIPv6MulticastListenerJoinsOnTheNamedInterface) {
  // Tries in a shell whether namespaces can be created at all, before a child process is started
  // for it.
  if (RunCommand("unshare -rn true 2>/dev/null && echo ok").out.find("ok") == std::string::npos) {
    GTEST_SKIP() << "network namespaces are not allowed here";
  }
  // Runs in a child because unshare moves the caller into another network, which would affect the
  // tests that follow. Exit code 77 means the setup is not possible here and the test is skipped;
  // 3 to 6 name the step that failed.
  const auto result = zvmaf_test::RunInChild([] {
    if (unshare(CLONE_NEWNET) != 0) return 77;
    // Duplicate address detection is switched off before d0 comes up, so that its link-local
    // address is not held back as tentative.
    if (std::system("ip link set lo up && ip link add d0 type veth peer name d1 && ip link set d1 up && "
                    "sysctl -qw net.ipv6.conf.d0.accept_dad=0 && ip link set d0 up") != 0)
      return 77;
    if (!AwaitTrue([] { return !UVUtils::GetIPAddress("d0", Resolver::IPSTACK_IPV6).empty(); })) return 77;
    zvmaf_test::Collector collector;
    SocketIO::Session::OpenParams params;
    params.receiveCB = collector.Callback();
    // A fixed port will do, because the new namespace has no other sockets to clash with.
    const uint16_t port = 47011;
    SharedPointer<SocketIO::Session> session;
    // The URL says D0 while the interface is d0, so the search that ignores case is covered on
    // this path too.
    if (SocketIO::Session::Create(session, params, "udp://[ff02::1:7]:" + std::to_string(port) + "?interface=D0",
                                  SocketIO::CONNECTION_MODE_LISTENER) != 0)
      return 3;
    if (!AwaitTrue([&] { return session->GetState() == SocketIO::Session::STATE_ACCEPTING; })) return 4;
    const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    const unsigned index = if_nametoindex("d0");
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof(index));
    // With loopback on, the kernel also delivers the datagram to group members on the sending
    // host, which is where the listener sits.
    const int loop = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof(loop));
    sockaddr_in6 group{};
    group.sin6_family = AF_INET6;
    group.sin6_port = htons(port);
    // The group address is link-local in scope and exists on every link, so the index has to say
    // which one is meant.
    group.sin6_scope_id = index;
    ::inet_pton(AF_INET6, "ff02::1:7", &group.sin6_addr);
    // The send is part of the awaited condition and is repeated with each look, so a lost datagram
    // does not fail the test. More than one may arrive, hence only the first is compared.
    const bool received = AwaitTrue([&] {
      ::sendto(fd, "group", 5, 0, reinterpret_cast<const sockaddr*>(&group), sizeof(group));
      return collector.Count() > 0;
    });
    ::close(fd);
    if (!received) return 5;
    return collector.Chunks().front() == "group" ? 0 : 6;
  });
  // The skip has to come before the expectation, which would count 77 as a failure.
  if (result.ExitedWith(77)) GTEST_SKIP() << "no veth pair in a network namespace here";
  EXPECT_TRUE(result.ExitedWith(0)) << result.exitCode << "\n" << result.err;
}

}  // namespace
}  // namespace zvmaf
