// The rendezvous decisions of one engine: the cookie contest, the state table and the key
// length a peer announces. Two sockets meeting on the wire are in srt_rendezvous_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_probe.h"
#include "log_capture.h"
#include "srtcore/core.h"
#include "srtcore/handshake.h"

namespace {

using srt::CUDT;
using srt_test::EngineProbe;

constexpr int kRdvAny = -1;  // a row that holds for both sides

// Each row sets state, side and the peer's request directly on a new engine and makes a single
// switch, so no row depends on an earlier transition. The engine is never opened.
TEST(SrtRendezvousTable, EveryStateAnswersAsTheTableSays) {
  struct Row {
    int state;
    int32_t request;
    bool extension;
    int side;
    int next;
    int32_t answer;
    bool needsExtension;
    bool needsHsrsp;
  };
  using namespace srt;
  // A refusal travels in the request type as the failure base plus the reject reason, so the
  // answer itself tells the peer why.
  constexpr int32_t kRogue = HS_FAILURE_BASE + static_cast<int>(REJ_ROGUE);
  constexpr int I = HSD_INITIATOR;
  constexpr int R = HSD_RESPONDER;
  // Some patterns hold throughout: needsHsrsp comes only together with needsExtension, HS_DONE
  // only with RDV_CONNECTED, and a ROGUE answer always with a return to RDV_WAVING. An initiator
  // that gets a conclusion without extensions in ATTENTION or FINE keeps its state and sends its
  // own extension again; with extensions it connects.
  const std::vector<Row> rows = {
      {RDV_WAVING, HS_WAVEAHAND, false, I, RDV_ATTENTION, HS_CONCLUSION, true, false},
      {RDV_WAVING, HS_WAVEAHAND, false, R, RDV_ATTENTION, HS_CONCLUSION, false, false},
      {RDV_WAVING, HS_CONCLUSION, true, I, RDV_FINE, HS_CONCLUSION, true, false},
      {RDV_WAVING, HS_CONCLUSION, false, R, RDV_FINE, HS_CONCLUSION, true, true},
      {RDV_WAVING, HS_AGREEMENT, false, kRdvAny, RDV_WAVING, kRogue, false, false},
      {RDV_ATTENTION, HS_WAVEAHAND, false, I, RDV_ATTENTION, HS_CONCLUSION, true, false},
      {RDV_ATTENTION, HS_WAVEAHAND, false, R, RDV_ATTENTION, HS_CONCLUSION, false, false},
      {RDV_ATTENTION, HS_CONCLUSION, true, I, RDV_CONNECTED, HS_AGREEMENT, false, false},
      {RDV_ATTENTION, HS_CONCLUSION, false, I, RDV_ATTENTION, HS_CONCLUSION, true, false},
      {RDV_ATTENTION, HS_CONCLUSION, true, R, RDV_INITIATED, HS_CONCLUSION, true, true},
      {RDV_ATTENTION, HS_CONCLUSION, false, R, RDV_ATTENTION, HS_CONCLUSION, false, false},
      {RDV_ATTENTION, HS_AGREEMENT, false, I, RDV_CONNECTED, HS_DONE, false, false},
      {RDV_ATTENTION, HS_AGREEMENT, false, R, RDV_ATTENTION, HS_CONCLUSION, true, true},
      {RDV_ATTENTION, HS_INDUCTION, false, kRdvAny, RDV_WAVING, kRogue, false, false},
      {RDV_FINE, HS_CONCLUSION, true, I, RDV_CONNECTED, HS_AGREEMENT, false, false},
      {RDV_FINE, HS_CONCLUSION, false, I, RDV_FINE, HS_CONCLUSION, true, false},
      {RDV_FINE, HS_CONCLUSION, false, R, RDV_FINE, HS_CONCLUSION, true, true},
      {RDV_FINE, HS_AGREEMENT, false, kRdvAny, RDV_CONNECTED, HS_DONE, false, false},
      {RDV_FINE, HS_WAVEAHAND, false, kRdvAny, RDV_WAVING, kRogue, false, false},
      {RDV_INITIATED, HS_AGREEMENT, false, kRdvAny, RDV_CONNECTED, HS_DONE, false, false},
      {RDV_INITIATED, HS_CONCLUSION, true, kRdvAny, RDV_INITIATED, HS_CONCLUSION, true, true},
      {RDV_INITIATED, HS_WAVEAHAND, false, kRdvAny, RDV_WAVING, kRogue, false, false},
      {RDV_CONNECTED, HS_CONCLUSION, true, kRdvAny, RDV_CONNECTED, HS_DONE, false, false},
      // Outside the table: back to waving with ROGUE; no attempt at all changes nothing.
      {7, HS_CONCLUSION, true, kRdvAny, RDV_WAVING, kRogue, false, false},
      {RDV_INVALID, HS_CONCLUSION, true, kRdvAny, RDV_INVALID, HS_FAILURE_BASE, false, false},
  };
  srt_test::QuietSrtLog quiet;
  for (const Row& row : rows) {
    for (int side : {I, R}) {
      // A row for one side runs once, a kRdvAny row once for each side.
      if (row.side != kRdvAny && row.side != side) continue;
      CUDT engine(nullptr);
      EngineProbe::rendezvousState(engine) = row.state;
      EngineProbe::setHandshakeSide(engine, side);
      EngineProbe::response(engine).reqtype = row.request;
      // Key-length bits alone are no extension flags.
      EngineProbe::response(engine).type = 0x20000 | (row.extension ? HS_EXT_HSREQ : 0);
      // These starting values are what the RDV_INVALID row expects back, which is how it shows
      // that nothing was changed.
      int32_t answer = HS_FAILURE_BASE;
      bool needsExtension = false;
      bool needsHsrsp = false;
      engine.rendezvousSwitchState(answer, needsExtension, needsHsrsp);
      const std::string name = rendezvousStateName(row.state) + " " + requestTypeName(row.request) +
                               (row.extension ? "+ext" : "") + (side == I ? " initiator" : " responder");
      EXPECT_EQ(row.next, engine.rendezvousState()) << name;
      EXPECT_EQ(row.answer, answer) << name;
      EXPECT_EQ(row.needsExtension, needsExtension) << name;
      EXPECT_EQ(row.needsHsrsp, needsHsrsp) << name;
    }
  }
}

// The side follows from the sign of own minus peer, taken as a 32-bit difference: positive makes
// the initiator, negative the responder. Equal cookies draw, and so does a zero on either end,
// whatever the other holds.
TEST(SrtRendezvousCookies, TheContestDecidesTheSidesOnce) {
  struct Case {
    uint32_t own;
    uint32_t peer;
    int side;
  };
  // Traced for 0x00000001 against 0xFFFFFFFF: the difference wraps to 2, which is positive, so the
  // agent is the initiator although its cookie is the smaller unsigned number.
  const std::vector<Case> cases = {
      {0x1000, 0x0FFF, srt::HSD_INITIATOR},
      {0x0FFF, 0x1000, srt::HSD_RESPONDER},
      // The difference wraps: 0x80000000 counts as negative, for both ends alike.
      {0x7FFFFFFF, 0xFFFFFFFF, srt::HSD_RESPONDER},
      {0xFFFFFFFF, 0x7FFFFFFF, srt::HSD_RESPONDER},
      {0x00000001, 0xFFFFFFFF, srt::HSD_INITIATOR},
      {0x12345678, 0x12345678, srt::HSD_DRAW},
      {0, 0x12345678, srt::HSD_DRAW},
      {0x12345678, 0, srt::HSD_DRAW},
  };
  for (const Case& c : cases) {
    CUDT engine(nullptr);
    EngineProbe::request(engine).cookie = static_cast<int32_t>(c.own);
    EngineProbe::response(engine).cookie = static_cast<int32_t>(c.peer);
    engine.cookieContest();
    EXPECT_EQ(c.side, EngineProbe::handshakeSide(engine)) << std::hex << c.own << " vs " << c.peer;
    // Once decided, later cookies change nothing.
    EngineProbe::response(engine).cookie = static_cast<int32_t>(c.own + 1);
    // The peer's cookie is now own + 1, a difference of -1 that would make a fresh engine the
    // responder. The initiator rows therefore prove that the first decision is kept.
    engine.cookieContest();
    // A draw is left out because it is no decision that has to last.
    if (c.side != srt::HSD_DRAW) {
      EXPECT_EQ(c.side, EngineProbe::handshakeSide(engine));
    }
  }
}

TEST(SrtRendezvousCookies, EqualCookiesRejectTheAttemptWithItsReason) {
  srt_test::SrtLogCapture log;
  CUDT engine(nullptr);
  engine.open();
  EngineProbe::rendezvousState(engine) = srt::RDV_WAVING;
  EngineProbe::request(engine).cookie = 0x5A5A5A5A;
  // Copying the whole record makes the cookies equal. The request type is set afterwards, or the
  // copy would overwrite it.
  EngineProbe::response(engine) = EngineProbe::request(engine);
  EngineProbe::response(engine).reqtype = srt::HS_WAVEAHAND;
  std::vector<char> buffer(1456, 0);
  srt::Packet request;
  request.PackControl(srt::UMSG_HANDSHAKE, nullptr, buffer.data(), buffer.size());
  EXPECT_EQ(srt::REJECTED, engine.processRendezvous(nullptr, srt::SocketAddress::FromIPv4(0x7F000001, 9000),
                                                    srt::RST_AGAIN, request));
  EXPECT_EQ(srt::REJ_RDVCOOKIE, engine.rejectReason());
  // The contest ends the attempt before the state table is consulted: there, RDV_WAVING with
  // HS_WAVEAHAND would have moved on to RDV_ATTENTION for either side.
  EXPECT_EQ(srt::RDV_WAVING, engine.rendezvousState());
  EXPECT_TRUE(log.Has("COOKIE CONTEST UNRESOLVED: can't assign connection roles, please wait another minute."));
}

// The upper half of the type field announces the key length in units of 8 bytes, so 2, 3 and 4
// mean 16, 24 and 32. A sender keeps a length it has set, but one with 0 takes the peer's. An
// announcement of 0 or outside 2 to 4 changes nothing.
TEST(SrtRendezvousKeyLength, ThePeersAnnouncementIsTakenUnlessTheAgentSends) {
  struct Case {
    int own;
    bool sender;
    int32_t typeField;
    int result;
    // Null means that the log must stay empty, not that it goes unchecked.
    const char* logged;
  };
  const std::vector<Case> cases = {
      {16, true, 4 << 16, 16, "PBKEYLEN conflict - keep 16; peer-advertised PBKEYLEN 32 rejected"},
      {16, false, 4 << 16, 32, "PBKEYLEN conflict - OVERRIDDEN 16 by 32 from PEER"},
      {0, true, 3 << 16, 24, nullptr},
      {24, false, 3 << 16 | srt::HS_EXT_HSREQ, 24, nullptr},
      {16, false, srt::HS_EXT_HSREQ, 16, nullptr},
      {16, false, 5 << 16, 16, "processRendezvous: IPE: enc_flags outside allowed 2, 3, 4: 5"},
  };
  for (const Case& c : cases) {
    srt_test::SrtLogCapture log;
    CUDT engine(nullptr);
    engine.config().keyLength = c.own;
    engine.config().sender = c.sender;
    // The first argument is the name that opens the log line in the out-of-range case.
    engine.checkUpdateCryptoKeyLen("processRendezvous", c.typeField);
    EXPECT_EQ(c.result, engine.config().keyLength) << c.own << " " << std::hex << c.typeField;
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Has(c.logged)) << c.logged;
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

}  // namespace
