/*
 * Checks the small helpers of srtcore against fixed expectations: error codes and texts,
 * configuration parsing, handshake address words, names for logs, MD5 digests and rate estimators.
 * Tables of cases drive the text checks, with entries outside the known ranges beside the known
 * ones. The estimator tests build their time points from one start value, so nothing waits for a
 * clock, and their steps depend on the state left by the steps before. MD5 results are compared
 * with the md5sum command, which the machine must have.
 */
#include "srtcore/common.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include "log_capture.h"
#include "srtcore/md5.h"
#include "srtcore/utilities.h"
#include "zvmaf_command.h"

namespace {

// Text and combined code must both follow from the pair of numbers: major 5 and minor 11 give code
// 5011.
TEST(SrtError, EveryCodeHasItsText) {
  struct Case {
    int major, minor;
    const char* text;
  };
  // The pair (2, 0) is known but has an empty text. That differs from an unknown pair: (2, 3),
  // major 8 and negative numbers give the undefined text.
  const Case cases[] = {
      {0, 0, "Success"},
      {1, 0, "Connection setup failure"},
      {1, 1, "Connection setup failure: connection timed out"},
      {1, 2, "Connection setup failure: connection rejected"},
      {1, 3, "Connection setup failure: unable to create/configure SRT socket"},
      {1, 4, "Connection setup failure: aborted for security reasons"},
      {1, 5, "Connection setup failure: socket closed during operation"},
      {2, 0, ""},
      {2, 1, "Connection was broken"},
      {2, 2, "Connection does not exist"},
      {3, 0, "System resource failure"},
      {3, 1, "System resource failure: unable to create new threads"},
      {3, 2, "System resource failure: unable to allocate buffers"},
      {3, 3, "System resource failure: unable to allocate a system object"},
      {4, 0, "File system failure"},
      {4, 1, "File system failure: cannot seek read position"},
      {4, 2, "File system failure: failure in read"},
      {4, 3, "File system failure: cannot seek write position"},
      {4, 4, "File system failure: failure in write"},
      {5, 0, "Operation not supported"},
      {5, 1, "Operation not supported: Cannot do this operation on a BOUND socket"},
      {5, 2, "Operation not supported: Cannot do this operation on a CONNECTED socket"},
      {5, 3, "Operation not supported: Bad parameters"},
      {5, 4, "Operation not supported: Invalid socket ID"},
      {5, 5, "Operation not supported: Cannot do this operation on an UNBOUND socket"},
      {5, 6, "Operation not supported: Socket is not in listening state"},
      {5, 7, "Operation not supported: Listen/accept is not supported in rendezvous connection "
             "setup"},
      {5, 8, "Operation not supported: Cannot call connect on UNBOUND socket in rendezvous "
             "connection setup"},
      {5, 9, "Operation not supported: Incorrect use of Message API (sendmsg/recvmsg)"},
      {5, 10, "Operation not supported: Incorrect use of Buffer API (send/recv) or File API "
              "(sendfile/recvfile)"},
      {5, 11, "Operation not supported: Another socket is already listening on the same port"},
      {5, 12, "Operation not supported: Message is too large to send"},
      {5, 13, "Operation not supported: Invalid epoll ID"},
      {5, 14, "Operation not supported: All sockets removed from epoll, waiting would deadlock"},
      {5, 15, "Operation not supported: Another socket is bound to that port and is not "
              "reusable for requested settings"},
      {6, 0, "Non-blocking call failure"},
      {6, 1, "Non-blocking call failure: no buffer available for sending"},
      {6, 2, "Non-blocking call failure: no data available for reading"},
      {6, 3, "Non-blocking call failure: transmission timed out"},
      {6, 4, "Non-blocking call failure: early congestion notification"},
      {7, 0, "The peer side has signaled an error"},
      // beyond the table
      {0, 1, "UNDEFINED ERROR"},
      {1, 6, "UNDEFINED ERROR"},
      {2, 3, "UNDEFINED ERROR"},
      {5, 16, "UNDEFINED ERROR"},
      {6, 5, "UNDEFINED ERROR"},
      {7, 1, "UNDEFINED ERROR"},
      {8, 0, "UNDEFINED ERROR"},
      {9, 1, "UNDEFINED ERROR"},
      {-1, 0, "UNDEFINED ERROR"},
      {5, -1, "UNDEFINED ERROR"},
  };
  for (const Case& c : cases) {
    // The system error is passed as 0 so that a leftover errno plays no part here.
    const srt::CUDTException error(c.major, c.minor, 0);
    EXPECT_STREQ(c.text, error.what()) << c.major << "," << c.minor;
    EXPECT_EQ(c.text, error.getErrorString());
    // A negative minor lowers the sum: (5, -1) gives 5 * 1000 - 1 = 4999.
    EXPECT_EQ(c.major * 1000 + c.minor, error.GetErrorCode());
  }
  EXPECT_EQ(-1000, srt::CUDTException(-1, 0, 0).GetErrorCode());
}

TEST(SrtError, SystemErrorOfMinusOneIsTheThreadsLast) {
  // Set directly before the construction, since a library call in between could change errno.
  errno = ECONNREFUSED;
  const srt::CUDTException taken(1, 0);
  EXPECT_EQ(ECONNREFUSED, taken.getErrno());
  // An explicit 0 is kept, although errno was set above.
  const srt::CUDTException given(1, 0, 0);
  EXPECT_EQ(0, given.getErrno());
  // Starts with both a code (5003) and a system error (7), so that clear() has two values to
  // reset.
  srt::CUDTException cleared(5, 3, 7);
  cleared.clear();
  EXPECT_EQ(0, cleared.GetErrorCode());
  EXPECT_EQ(0, cleared.getErrno());
}

TEST(SrtCommon, ParsesConfigurationTexts) {
  struct Case {
    const char* text;
    bool ok;
    const char* type;
    size_t parameters;
  };
  // An item needs exactly one colon. In "fec,a:1,b:2:3" the type and a:1 are stored, then b:2:3
  // ends the parse with false, leaving one parameter.
  const Case cases[] = {
      {"fec,cols:10,rows:5", true, "fec", 2},
      {"fec,cols", false, "fec", 0},
      {"fec,layout:", true, "fec", 0},  // an empty value is skipped
      {"", false, "", 0},
      {"fec", true, "fec", 0},
      {"fec,a:1,b:2:3", false, "fec", 1},  // what came before the bad item stays
      {"fec,,rows:1", false, "fec", 0},    // an empty item is an item
  };
  for (const Case& c : cases) {
    srt::FilterConfig config;
    EXPECT_EQ(c.ok, srt::ParseConfigText(c.text, config)) << c.text;
    // Checked for refused texts too: parsing stores as it goes and does not roll back, so a false
    // result can leave a partly filled config.
    EXPECT_EQ(c.type, config.typeName) << c.text;
    EXPECT_EQ(c.parameters, config.parameters.size()) << c.text;
  }
  srt::FilterConfig config;
  // An entry that exists before the parse: the text replaces rows 9 by 5, and of the two cols
  // items the later one wins, 4 over 10.
  config.parameters["rows"] = "9";
  ASSERT_TRUE(srt::ParseConfigText("fec,cols:10,rows:5,cols:4", config));
  EXPECT_EQ("4", config.parameters["cols"]);
  EXPECT_EQ("5", config.parameters["rows"]);

  std::vector<std::string> pieces;
  srt::Split("a,,b", ',', pieces);
  EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), pieces);
  pieces.clear();
  srt::Split("", ',', pieces);
  EXPECT_TRUE(pieces.empty());
  // The list was just seen to be empty, so both items come from this call: a trailing separator
  // adds an empty last item, while an empty text gives none.
  srt::Split("a,", ',', pieces);
  EXPECT_EQ((std::vector<std::string>{"a", ""}), pieces);
}

// Builds an IPv6 address from text. It uses EXPECT because ASSERT needs a function returning void;
// a bad text is therefore reported, but the address is still returned.
srt::SocketAddress CommonIPv6(const char* text) {
  srt::SocketAddress address;
  address.setFamily(AF_INET6);
  EXPECT_EQ(1, ::inet_pton(AF_INET6, text, &address.sin6().sin6_addr)) << text;
  return address;
}

// Gives the standard notation, which addressText does not. The buffer starts zeroed, so a failed
// conversion would yield an empty string.
std::string CommonIPv6Text(const srt::SocketAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, &address.sin6().sin6_addr, text, sizeof(text));
  return text;
}

TEST(SrtCommon, HandshakeAddressWords) {
  srt_test::SrtLogCapture log;
  // Left unset on purpose of the check below: addressToWords has to write all four words,
  // including the zeros after an IPv4 address.
  uint32_t words[4];
  const srt::SocketAddress v4 = srt::SocketAddress::FromIPv4(0x0A000001, 4000);  // 10.0.0.1
  srt::addressToWords(v4, words);
  const unsigned char bytes[4] = {10, 0, 0, 1};
  // Compared as bytes in memory, so the expected order is the same on little-endian and big-endian
  // machines.
  EXPECT_EQ(0, std::memcmp(bytes, &words[0], 4));
  // The OR is zero only if all three words are zero.
  EXPECT_EQ(0u, words[1] | words[2] | words[3]);

  // IPv4 peer: the first word, or the fourth of a mapped form.
  srt::SocketAddress target;
  // The last argument is the peer's address; its family decides how the words are read, not the
  // words alone.
  srt::wordsToAddress(target, words, v4);
  EXPECT_EQ(AF_INET, target.family());
  EXPECT_EQ("10.0.0.1", srt::addressText(target));
  const srt::SocketAddress mappedWords = CommonIPv6("::ffff:192.168.1.2");
  srt::addressToWords(mappedWords, words);
  srt::wordsToAddress(target, words, v4);
  EXPECT_EQ("192.168.1.2", srt::addressText(target));

  // IPv4-mapped IPv6 peer, IPv4 in the first word: the mapped form of it.
  const srt::SocketAddress mappedPeer = CommonIPv6("::ffff:127.0.0.1");
  srt::addressToWords(v4, words);
  srt::wordsToAddress(target, words, mappedPeer);
  EXPECT_EQ(AF_INET6, target.family());
  EXPECT_EQ("::ffff:10.0.0.1", CommonIPv6Text(target));

  // A plain IPv6 peer takes the sixteen bytes.
  const srt::SocketAddress v6 = CommonIPv6("2001:db8::5");
  srt::addressToWords(v6, words);
  srt::wordsToAddress(target, words, CommonIPv6("::1"));
  EXPECT_EQ("2001:db8::5", CommonIPv6Text(target));

  // Words of no IPv4 form give address 0, and a mapped peer loses the mapping too.
  srt::wordsToAddress(target, words, mappedPeer);
  // The words still hold 2001:db8::5. The fourth is not zero, so this is no plain IPv4 layout, and
  // the 0xFF bytes of a mapped one are absent.
  EXPECT_EQ("::", CommonIPv6Text(target));
  EXPECT_TRUE(log.Has("pton: IPE or net error: can't determine IPv4 carryover format: "));
  srt::wordsToAddress(target, words, v4);
  EXPECT_EQ("0.0.0.0", srt::addressText(target));

  EXPECT_TRUE(srt::sameAddress(v4, srt::SocketAddress::FromIPv4(0x0A000001, 4000), AF_INET));
  // The same host with another port is a different address.
  EXPECT_FALSE(srt::sameAddress(v4, srt::SocketAddress::FromIPv4(0x0A000001, 4001), AF_INET));
  EXPECT_EQ("1", srt::addressText(CommonIPv6("::1")));
  // Each non-zero byte is printed in hex and zero bytes are skipped, so 20 01 0d b8 ... 05 becomes
  // 20:1:d:b8:5. Different addresses can share such a text, so it suits logs only.
  EXPECT_EQ("20:1:d:b8:5", srt::addressText(v6));
  EXPECT_EQ("(unsupported sockaddr type)", srt::addressText(srt::SocketAddress()));
}

TEST(SrtCommon, NamesOfStatesTypesAndEvents) {
  // The index is the status number. Names start at 1, so 0 and 10 probe just outside the range.
  const char* const statuses[] = {"???",     "INIT",   "OPENED", "LISTENING", "CONNECTING",
                                  "CONNECTED", "BROKEN", "CLOSING", "CLOSED", "NONEXIST", "???"};
  for (int s = 0; s <= 10; ++s) EXPECT_EQ(statuses[s], srt::socketStatusName(s));
  const char* const members[] = {"PENDING", "IDLE", "RUNNING", "BROKEN", "???"};
  for (int s = 0; s <= 4; ++s) EXPECT_EQ(members[s], srt::memberStatusName(s));
  EXPECT_EQ("???", srt::memberStatusName(-1));

  struct ConnectCase {
    int status;
    const char* name;
  };
  // An unlisted number such as 4 gives REJECTED, where the status functions above give question
  // marks.
  const ConnectCase connects[] = {{0, "ACCEPTED"},        {1, "INDUCED/CONCLUDING"},
                                  {2, "RENDEZVOUS (HSv5)"}, {3, "MISSING HANDSHAKE"},
                                  {10, "RUNNING"},        {-2, "AGAIN"},
                                  {-1, "REJECTED"},       {4, "REJECTED"}};
  for (const ConnectCase& c : connects) EXPECT_EQ(c.name, srt::connectStatusName(c.status));

  const char* const controls[] = {"handshake", "keepalive", "ack",    "lossreport", "cgwarning",
                                  "shutdown",  "ackack",    "dropreq", "peererror", "unknown"};
  for (int type = 0; type <= 9; ++type) EXPECT_EQ(controls[type], srt::controlTypeName(type, 0));
  // The extension number matters for type 0x7FFF, as the loop below shows; its neighbour 0x7FFE is
  // plainly unknown.
  EXPECT_EQ("unknown", srt::controlTypeName(0x7FFE, 0));
  const char* const extensions[] = {"EXT:none",    "EXT:hsreq",  "EXT:hsrsp",
                                    "EXT:kmreq",   "EXT:kmrsp",  "EXT:sid",
                                    "EXT:congctl", "EXT:filter", "EXT:group", "EXT:unknown"};
  for (int ext = 0; ext <= 9; ++ext) EXPECT_EQ(extensions[ext], srt::controlTypeName(0x7FFF, ext));

  const char* const events[] = {"init", "ack",     "ackack", "lossreport", "checktimer",
                                "send", "receive", "custom", "sync",       "UNKNOWN"};
  for (int e = 0; e <= 9; ++e) EXPECT_EQ(events[e], srt::eventName(e));

  std::ostringstream flags;
  // The second mask marks flags with a caret: 1 and 8 print as [R] and [E], while 16 is in both
  // masks and prints as [^U].
  srt::epollFlagsText(flags, 1 | 8 | 16, 16);
  srt::epollFlagsText(flags, 0, 0);
  EXPECT_EQ("[R][E][^U][]", flags.str());

  // A range prints its start and the distance to its end: 7 to 9 is %7+2, and a single packet such
  // as 5 has no suffix.
  EXPECT_EQ("[ %5 %7+2 %2147483647 ]", srt::lossRangesText({{5, 5}, {7, 9}, {0x7FFFFFFF, 0}}));
  EXPECT_EQ("@12:", srt::connectionIdText(12));
  EXPECT_EQ("", srt::connectionIdText(0));
}

TEST(SrtMd5, MatchesMd5sum) {
  std::string million(1000000, 'a');
  // The lengths sit around MD5's padding, which needs nine bytes at the end of a 64-byte block. 55
  // + 9 = 64 just fits, 56 spills into a second block, and 119 + 9 = 128 just fills two.
  const std::string inputs[] = {"", "abc", std::string(55, 'x'), std::string(56, 'x'),
                                std::string(64, 'y'), std::string(119, 'z'), million};
  for (const std::string& input : inputs) {
    srt::Md5 md5;
    // Fed in uneven pieces, so that the block boundaries fall inside appends.
    for (size_t at = 0; at < input.size();) {
      // Pieces run from 1 to 97 bytes, so the loop always advances. They go 1, 2, 4 up to 32,
      // which ends at 63, and the next piece of 64 crosses the first block boundary.
      const size_t piece = std::min<size_t>(input.size() - at, 1 + at % 97);
      md5.Append(reinterpret_cast<const uint8_t*>(input.data() + at), static_cast<int>(piece));
      at += piece;
    }
    // A length of 0 must leave the digest unchanged, whatever the pointer refers to.
    md5.Append(reinterpret_cast<const uint8_t*>("ignored"), 0);
    uint8_t digest[16];
    md5.Finish(digest);
    char hex[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands in hex[32], hence 33 characters.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    const zvmaf_test::CommandResult reference = zvmaf_test::RunCommand("md5sum", input);
    // Without a successful run there is no reference, so the test stops here.
    ASSERT_EQ(0, reference.exitCode);
    EXPECT_EQ(reference.out.substr(0, 32), std::string(hex, 32)) << input.size() << " bytes";
  }
  uint8_t digest[16];
  srt::digestText("abc", digest);
  EXPECT_EQ(0x90, digest[0]);
  EXPECT_EQ(0x72, digest[15]);  // 900150983cd24fb0d6963f7d28e17f72
}

TEST(SrtCommon, BufferAverageAndInputRate) {
  // The first sample replaces, later ones weigh their milliseconds out of a second.
  srt::AverageBufferSize average;
  const srt::TimePoint start(srt::Clock::FromSeconds(100).Ticks());
  EXPECT_TRUE(average.isSampleDue(start));
  average.update(start, 10, 1000, 50);
  EXPECT_EQ(10, average.packets());
  // A sample falls due 25 ms after the last update, not before.
  EXPECT_FALSE(average.isSampleDue(start + srt::Clock::FromMilliseconds(24)));
  EXPECT_TRUE(average.isSampleDue(start + srt::Clock::FromMilliseconds(25)));
  average.update(start + srt::Clock::FromMilliseconds(100), 20, 3000, 150);
  // After 100 ms the new sample weighs 100 and the old average 900 out of 1000: (10 * 900 + 20 *
  // 100) / 1000 = 11. Bytes and timespan follow the same rule.
  EXPECT_DOUBLE_EQ(11, average.packets());
  EXPECT_DOUBLE_EQ(1200, average.bytes());
  EXPECT_DOUBLE_EQ(60, average.timespanMs());
  average.update(start + srt::Clock::FromMilliseconds(1200), 5, 5, 5);  // over a second: replaced
  EXPECT_EQ(5, average.packets());

  // The first update only starts the period; with 500 ms, more than 2000 packets within
  // 100 ms give an early rate.
  srt::InputRateEstimator rate;
  // The default holds until a first rate has been measured.
  EXPECT_EQ(125000000, rate.getRate());
  rate.update(start, 1000, 1000000);
  EXPECT_EQ(125000000, rate.getRate());
  rate.update(start + srt::Clock::FromMilliseconds(50), 1000, 1316000);
  EXPECT_EQ(125000000, rate.getRate());
  rate.update(start + srt::Clock::FromMilliseconds(100), 1001, 1317316);
  // Counts the second and third updates only: 2001 packets and 2633316 bytes, plus 44 bytes a
  // packet, over 100000 µs. That makes 27213600 bytes a second.
  EXPECT_EQ(static_cast<int>((2633316LL + 2001LL * 44) * 1000000 / 100000), rate.getRate());
  // Once a rate has been measured, the period grows from half a second to one second.
  EXPECT_EQ(1000000u, rate.period());
  // A burst that lands at one instant gives no rate (there is no time to divide by).
  rate.setPeriod(500000);
  // The same instant as the update that closed the last period. 3000 packets would be enough for
  // an early rate, but the elapsed time is 0, so the period stays as set.
  rate.update(start + srt::Clock::FromMilliseconds(100), 3000, 3000);
  EXPECT_EQ(500000u, rate.period());

  srt::InputRateEstimator off;
  // A period of 0 turns measuring off: even five seconds of input leave the default rate.
  off.setPeriod(0);
  off.update(start, 1, 1);
  off.update(start + srt::Clock::FromSeconds(5), 5000, 5000);
  EXPECT_EQ(125000000, off.getRate());
}

TEST(SrtCommon, SendRateOverTenSamples) {
  const srt::TimePoint start(srt::Clock::FromSeconds(100).Ticks());
  srt::SendRateEstimator estimator(start);
  estimator.addSample(start, 10, 10000);  // the first 100 ms
  // The rate counts closed periods only, and the first is still open.
  EXPECT_EQ(0, estimator.rate());
  // The next period closes the first: (10 * 16 + 10000) * 1000 / 100.
  estimator.addSample(start + srt::Clock::FromMilliseconds(150), 1, 100);
  EXPECT_EQ(101600, estimator.rate());
  // The open period counts for one part in sixteen: its 116 bytes in 100 ms make 1160 a second, so
  // (101600 * 15 + 1160) / 16 = 95322 in whole numbers.
  EXPECT_EQ((101600 * 15 + (16 + 100) * 10) / 16, estimator.currentRate());
  // Two seconds of silence clear the window.
  estimator.addSample(start + srt::Clock::FromMilliseconds(2200), 1, 1);
  EXPECT_EQ(0, estimator.rate());
}

}  // namespace
