// Statistics JSON printed by the engine itself: an input reader's statistics message built
// with the engine's own schema classes and written by the engine's JSON printer, as the
// player front receives it from the plugin.
#pragma once

#include <string>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"

namespace engine_stats {

// An SRT listener's end point, connected, with one set of connection statistics: a round
// trip under 1 ms, 120 ms of receive buffer, 118 ms of receive delay, 5 Mbit/s.
inline std::string SrtListenerRead(int64_t runtimeSeconds = 3725) {
  zvmaf::iostats::proto::IOStats stats;
  stats.set_runtime_seconds(runtimeSeconds);
  auto* endpoint = stats.mutable_input_stats()->add_endpoints();
  endpoint->mutable_add_counter()->set_bytes(1234567);
  endpoint->mutable_add_counter()->set_bitrate_str("4.1 Mbps");
  auto* srt = endpoint->mutable_srt_stats();
  srt->set_mode(zvmaf::kovisrt::proto::CONNECTION_MODE_LISTENER);
  srt->set_state(zvmaf::kovisrt::proto::CONNECTION_STATE_CONNECTED);
  auto* connection = srt->add_stats();
  connection->set_pkt_recv(45678);
  connection->set_pkt_lost_recv(3);
  connection->set_pkt_drop_recv(1);
  connection->set_rtt(0);
  connection->set_msec_recv_buf(120);
  connection->set_msec_recv_delay(118);
  connection->set_mbps_recv_rate(5.0);
  connection->set_byte_retrans(2048);
  connection->set_pkt_retrans_recv(2);
  std::string text;
  zvmaf::Protobuf::SerializeToJSONString(text, stats);
  return text;
}

}  // namespace engine_stats
