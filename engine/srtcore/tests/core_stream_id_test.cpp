// The stream id block as the engine reads it from a handshake, and the listener's accept hook
// on that handshake: what the hook is shown, and when it is not asked at all.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_capture.h"
#include "srtcore/core.h"
#include "srtcore/handshake.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/packet.h"

namespace {

using srt::CUDT;
using srt::HandshakeRecord;

// A CONCLUSION with the caller's HSREQ and then `blocks`, in a packet over its own buffer.
struct SidHandshake {
  // The packet works on this memory, so the vector must not be resized once the constructor has
  // run. The largest handshake here takes 48 + 16 + 520 = 584 bytes.
  std::vector<char> buffer = std::vector<char>(1456 + 600, 0);
  srt::Packet packet;
  HandshakeRecord record;

  SidHandshake(const std::vector<uint32_t>& blocks, int32_t flags = srt::HS_EXT_HSREQ | srt::HS_EXT_CONFIG) {
    record.version = 5;
    record.type = flags;
    record.reqtype = srt::HS_CONCLUSION;
    record.ISN = 4242;
    record.MSS = 1500;
    record.FLW = 8192;
    record.srcID = 0x777;
    // The count in a block header covers the content words only, here three, and not the header
    // word itself.
    std::vector<uint32_t> area = {srt::BlockHeader(srt::SRT_CMD_HSREQ, 3), 0x10504, 0xBF, 0x00780000};
    area.insert(area.end(), blocks.begin(), blocks.end());
    packet.PackControl(srt::UMSG_HANDSHAKE, nullptr, buffer.data(), buffer.size());
    size_t size = buffer.size();
    record.store(buffer.data(), size);
    // The extension blocks start right behind the 48 bytes of the fixed handshake part, so they
    // are copied after the record has been stored.
    std::memcpy(buffer.data() + 48, area.data(), area.size() * 4);
    // Cuts the packet from the full buffer to the part that was filled. Otherwise the zero bytes
    // behind the last block would count as content too.
    packet.SetLength(static_cast<int64_t>(48 + area.size() * 4));
  }
};

// A stream id block of `text`, padded as it travels.
std::vector<uint32_t> SidBlock(const std::string& text, size_t words = 0) {
  // Zero asks for as many words as the text needs, so five letters take two. A larger count leaves
  // zero words behind the text, which is how the case with only zero bytes is built.
  if (words == 0) words = srt::TextWords(text.size());
  std::vector<uint32_t> block(1 + words, 0);
  block[0] = srt::BlockHeader(srt::SRT_CMD_SID, words);
  srt::PackTextWords(text.data(), text.size(), &block[1]);
  return block;
}

std::vector<uint32_t> Joined(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SrtStreamIdBlock, IsReadWithoutItsPaddingAndWithinItsLimit) {
  // Content travels in whole words of four bytes, so after 512 the next possible size is 516, the
  // one refused below.
  const std::string longest(512, 'x');
  struct Case {
    const char* name;
    std::vector<uint32_t> blocks;
    bool accepted;
    std::string streamId;
  };
  const std::vector<Case> cases = {
      {"one letter", SidBlock("a"), true, "a"},
      {"five letters in two words", SidBlock("abcde"), true, "abcde"},
      {"512 bytes, the last one set", SidBlock(longest), true, longest},
      {"only zero bytes", SidBlock("", 2), true, ""},
      {"a later block replaces", Joined(SidBlock("first"), SidBlock("second")), true, "second"},
      {"516 bytes", SidBlock(longest + "yyyy"), false, ""},
      {"no content", SidBlock("", 0), false, ""},
  };
  srt_test::QuietSrtLog quiet;
  for (const Case& c : cases) {
    // Each case gets a fresh engine, so neither a stream id nor a reject reason carries over from
    // the case before.
    CUDT engine(nullptr);
    engine.open();
    SidHandshake hs(c.blocks);
    EXPECT_EQ(c.accepted, engine.interpretSrtHandshake(hs.record, hs.packet, nullptr, nullptr)) << c.name;
    // A block out of its bounds is the peer's malformed handshake.
    EXPECT_EQ(c.accepted ? srt::REJ_UNKNOWN : srt::REJ_ROGUE, engine.rejectReason()) << c.name;
    if (c.accepted) {
      EXPECT_EQ(c.streamId, engine.config().streamId.str()) << c.name;
    }
  }
}

// What the hook saw; its answer, and what it does before answering.
struct SidHookProbe {
  int calls = 0;
  int32_t socket = 0;
  int version = 0;
  std::string streamId;
  int result = 0;
  CUDT* acceptor = nullptr;
  int reason = 0;
  bool throws = false;
};

// Records what it was given before it sets a reason or throws, so the arguments can be checked for
// a throwing hook too. The text is copied into the probe, which therefore keeps no pointer from
// the call.
int SidProbeHook(void* opaque, int32_t socket, int hsVersion, const sockaddr*, const char* streamId) {
  SidHookProbe& probe = *static_cast<SidHookProbe*>(opaque);
  ++probe.calls;
  probe.socket = socket;
  probe.version = hsVersion;
  probe.streamId = streamId;
  if (probe.reason != 0) probe.acceptor->setRejectReason(probe.reason);
  if (probe.throws) throw std::runtime_error("hook failed");
  return probe.result;
}

TEST(SrtAcceptHook, DecidesWithTheCallersStreamIdAndItsReason) {
  const std::vector<uint32_t> group = {srt::BlockHeader(srt::SRT_CMD_GROUP, 2), 0x1234, 0x01000000};
  struct Case {
    const char* name;
    std::vector<uint32_t> blocks;
    int32_t acceptGroups;
    int result;
    // The reason the hook itself sets, with 0 for none. The field `reason` below is the one
    // expected on the acceptor afterwards.
    int reasonSet;
    bool throws;
    bool called;
    bool accepted;
    int reason;
    std::string streamId;
  };
  // Only the negative result refuses; 5 accepts just as 0 does. A refusal or a throw without a
  // reason of its own ends as 1000, while 1403 set by the hook is kept. An overlong stream id or
  // an unwanted group is refused before the hook is asked, and the group case leaves the reason at
  // REJ_UNKNOWN.
  const std::vector<Case> cases = {
      {"accepts", SidBlock("live/cam1"), 0, 0, 0, false, true, true, srt::REJ_UNKNOWN, "live/cam1"},
      {"no stream id", {}, 0, 5, 0, false, true, true, srt::REJ_UNKNOWN, ""},
      {"refuses", SidBlock("x"), 0, -1, 0, false, true, false, 1000, "x"},
      {"refuses with its own reason", SidBlock("x"), 0, -1, 1403, false, true, false, 1403, "x"},
      {"throws", SidBlock("x"), 0, 0, 0, true, true, false, 1000, "x"},
      {"stream id too long", SidBlock(std::string(516, 'z')), 0, 0, 0, false, false, false, srt::REJ_ROGUE, ""},
      {"group not accepted", Joined(SidBlock("g"), group), 0, 0, 0, false, false, false, srt::REJ_UNKNOWN, ""},
      {"group accepted", Joined(SidBlock("g"), group), 1, 0, 0, false, true, true, srt::REJ_UNKNOWN, "g"},
  };
  for (const Case& c : cases) {
    srt_test::SrtLogCapture log;
    CUDT listener(nullptr);
    CUDT acceptor(nullptr, listener);
    // Whether groups are welcome is set on the acceptor, while the hook below is installed on the
    // listener.
    acceptor.config().acceptGroups = c.acceptGroups;
    SidHookProbe probe;
    probe.result = c.result;
    probe.acceptor = &acceptor;
    probe.reason = c.reasonSet;
    probe.throws = c.throws;
    listener.setAcceptHook(SidProbeHook, &probe);
    SidHandshake hs(c.blocks);
    EXPECT_EQ(c.accepted, listener.runAcceptHook(acceptor, srt::SocketAddress::FromIPv4(0x7F000001, 5000), hs.record,
                                                 hs.packet))
        << c.name;
    EXPECT_EQ(c.called ? 1 : 0, probe.calls) << c.name;
    EXPECT_EQ(c.reason, acceptor.rejectReason()) << c.name;
    if (c.called) {
      // The hook is told the socket of the new connection, not the listener's.
      EXPECT_EQ(acceptor.socketId(), probe.socket) << c.name;
      EXPECT_EQ(5, probe.version) << c.name;
      EXPECT_EQ(c.streamId, probe.streamId) << c.name;
    }
    // An exception from the hook does not leave runAcceptHook: it is logged and becomes a refusal.
    EXPECT_EQ(c.throws, log.Has("runAcceptHook: hook interrupted by exception")) << c.name;
  }
}

}  // namespace
