// A caller of our own that completes handshakes at a listener and then says nothing, as a
// hostile peer would: from one UDP socket, every CONCLUSION with a fresh socket id and the
// cookie of one INDUCTION, its records built and read with the library's own handshake record.
// It reads what comes back: the listener's answers (an accepting CONCLUSION carries the new
// socket's id, a refusal its reason) and whatever the accepted sockets send.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "srtcore/handshake.h"
#include "srtcore/handshake_ext.h"
#include "zvmaf_udp_peer.h"

namespace srt_test {

class HandshakeFlood {
 public:
  // Bound on `host` (a loopback address) at a free port.
  explicit HandshakeFlood(const sockaddr_in& listener, const char* host = "127.0.0.1")
      : peer_(zvmaf_test::UdpPeer::Options{host, 4 << 20}), listener_(listener) {}

  bool bound() const { return peer_.bound(); }
  uint16_t port() const { return peer_.port(); }

  // Asks for the cookie of this address; false when no answer came within `waitMs`.
  bool FetchCookie(int waitMs = 2000) {
    cookie_ = 0;
    Send(Request(srt::HS_INDUCTION, 4, 2, 0, {}));
    for (int i = 0; i < 100 && cookie_ == 0; ++i) {
      if (!ReadOne(waitMs)) break;
    }
    return cookie_ != 0;
  }

  // An INDUCTION whose answer (a cookie, or the refusal of a port whose listener has gone)
  // tells that the port's worker has come to it, and so to everything sent before it.
  void SendMarker() {
    marker_ = static_cast<int32_t>(nextId_);
    markerAnswered_ = false;
    Send(Request(srt::HS_INDUCTION, 4, 2, 0, {}));
  }
  bool MarkerAnswered() const { return markerAnswered_; }

  // One completed handshake's CONCLUSION, with a socket id of its own.
  void Conclude() {
    const uint32_t hsreq[] = {(static_cast<uint32_t>(srt::SRT_CMD_HSREQ) << 16) | 3, 0x010500, 0xBF,
                              0x00780078};
    Send(Request(srt::HS_CONCLUSION, 5, srt::HS_EXT_HSREQ, cookie_, std::vector<uint32_t>(hsreq, hsreq + 4)));
    ++concluded_;
  }

  // Reads what has come, waiting up to `waitMs` for the first datagram; a few hundred at most,
  // as the data sent to the accepted sockets can come faster than a slow process reads it.
  void Drain(int waitMs = 0) {
    for (int i = 0; i < 256 && ReadOne(waitMs); ++i) waitMs = 0;
  }

  // A keep-alive to each socket that accepted this peer: it speaks, but receives nothing.
  void KeepAlive() {
    for (const int32_t id : accepted_) {
      const uint32_t words[] = {0x80000000u | (1u << 16), 0, 1000, static_cast<uint32_t>(id)};
      std::vector<uint8_t> bytes(sizeof(words));
      for (size_t i = 0; i < 4; ++i) {
        const uint32_t wire = htonl(words[i]);
        std::memcpy(bytes.data() + i * 4, &wire, 4);
      }
      Send(bytes);
    }
  }

  size_t concluded() const { return concluded_; }
  // The listener's sockets that accepted a CONCLUSION of this peer, in the order they did.
  const std::vector<int32_t>& accepted() const { return accepted_; }
  // Answers of either kind so far.
  size_t answered() const {
    size_t refusals = 0;
    for (const auto& [reason, count] : refused_) refusals += count;
    return accepted_.size() + refusals;
  }
  // Refusals by reason.
  size_t refused(int reason) const {
    const auto it = refused_.find(reason);
    return it == refused_.end() ? 0 : it->second;
  }
  uint64_t dataBytes() const { return dataBytes_; }

 private:
  std::vector<uint8_t> Request(int32_t reqtype, int32_t version, int32_t type, int32_t cookie,
                               const std::vector<uint32_t>& blocks) {
    srt::HandshakeRecord record;
    record.version = version;
    record.type = type;
    record.ISN = 0x1000 + static_cast<int32_t>(nextId_ % 0x10000);
    record.MSS = 1500;
    record.FLW = 8192;
    record.reqtype = reqtype;
    record.srcID = static_cast<int32_t>(nextId_++);
    record.cookie = cookie;
    record.srcIP[0] = listener_.sin_addr.s_addr;
    char body[srt::HandshakeRecord::SIZE];
    size_t size = sizeof(body);
    record.store(body, size);
    std::vector<uint32_t> words = {0x80000000u, 0, 1000, 0};
    for (size_t i = 0; i < size / 4; ++i) {
      uint32_t word;
      std::memcpy(&word, body + i * 4, 4);
      words.push_back(word);
    }
    words.insert(words.end(), blocks.begin(), blocks.end());
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) {
      const uint32_t wire = htonl(words[i]);
      std::memcpy(bytes.data() + i * 4, &wire, 4);
    }
    return bytes;
  }

  void Send(const std::vector<uint8_t>& bytes) {
    peer_.SendTo(reinterpret_cast<const sockaddr*>(&listener_), sizeof(listener_), bytes.data(),
                 bytes.size());
  }

  bool ReadOne(int waitMs) {
    std::string datagram;
    if (!peer_.Receive(datagram, waitMs)) return false;
    if (datagram.size() < 16) return true;
    uint32_t first;
    std::memcpy(&first, datagram.data(), 4);
    first = ntohl(first);
    if ((first & 0x80000000u) == 0) {
      dataBytes_ += datagram.size() - 16;
      return true;
    }
    if (((first >> 16) & 0x7FFF) != 0 || datagram.size() < 16 + srt::HandshakeRecord::SIZE) return true;
    char body[srt::HandshakeRecord::SIZE];
    for (size_t i = 0; i < sizeof(body) / 4; ++i) {
      uint32_t word;
      std::memcpy(&word, datagram.data() + 16 + i * 4, 4);
      word = ntohl(word);
      std::memcpy(body + i * 4, &word, 4);
    }
    srt::HandshakeRecord answer;
    if (answer.load(body, sizeof(body)) < 0) return true;
    if (answer.srcID == marker_ && (answer.reqtype == srt::HS_INDUCTION || answer.reqtype >= srt::HS_FAILURE_BASE)) {
      markerAnswered_ = true;
    }
    if (answer.reqtype == srt::HS_INDUCTION) {
      cookie_ = answer.cookie;
    } else if (answer.reqtype == srt::HS_CONCLUSION) {
      if (std::find(accepted_.begin(), accepted_.end(), answer.srcID) == accepted_.end()) {
        accepted_.push_back(answer.srcID);
      }
    } else if (answer.reqtype >= srt::HS_FAILURE_BASE) {
      ++refused_[srt::reasonFromRequestType(answer.reqtype)];
    }
    return true;
  }

  zvmaf_test::UdpPeer peer_;
  sockaddr_in listener_;
  int32_t cookie_ = 0;
  int32_t marker_ = 0;
  bool markerAnswered_ = false;
  uint32_t nextId_ = 0x2A000000;
  size_t concluded_ = 0;
  std::vector<int32_t> accepted_;
  std::map<int, size_t> refused_;
  uint64_t dataBytes_ = 0;
};

// Where a stranger's handshakes come from: one socket of `host`, a new socket (so a new source
// port) of `host` for each, or, with no host, a new loopback address for each (127.1.x.y).
struct StrangerSource {
  std::string host = "127.0.0.1";
  bool newPortEach = false;
};

// A stranger on a thread of its own: `perSecond` completed handshakes at `listener` and then
// silence, for `seconds` at most or until it goes. From one socket, the cookie is asked for once
// a second. From a new socket each time, it is asked for at each handshake, the sockets of the
// last few stay open for the listener's answers, and the pace is kept from the moment the
// listener answers, with no burst to make up for a time nobody did. `each` runs on the
// stranger's thread after every handshake.
class SilentStranger {
 public:
  SilentStranger(const sockaddr_in& listener, int perSecond, int seconds, std::function<void()> each = {})
      : SilentStranger(listener, StrangerSource{}, perSecond, seconds, std::move(each)) {}
  SilentStranger(const sockaddr_in& listener, StrangerSource source, int perSecond, int seconds,
                 std::function<void()> each = {})
      : thread_([this, listener, source, perSecond, seconds, each] {
          if (source.host.empty() || source.newPortEach) {
            FromManySockets(listener, source.host, perSecond, seconds, each);
          } else {
            FromOneSocket(listener, source.host, perSecond, seconds, each);
          }
        }) {}
  ~SilentStranger() {
    stop_ = true;
    thread_.join();
  }
  SilentStranger(const SilentStranger&) = delete;
  SilentStranger& operator=(const SilentStranger&) = delete;

  // Handshakes the listener accepted, and those sent.
  size_t Accepted() const { return accepted_; }
  size_t Concluded() const { return concluded_; }

 private:
  void FromOneSocket(const sockaddr_in& listener, const std::string& host, int perSecond, int seconds,
                     const std::function<void()>& each) {
    HandshakeFlood flood(listener, host.c_str());
    const auto period = std::chrono::microseconds(1000000 / perSecond);
    const auto start = std::chrono::steady_clock::now();
    bool cookie = false;
    for (int i = 0; i < seconds * perSecond && !stop_; ++i) {
      std::this_thread::sleep_until(start + period * i);
      if (i % perSecond == 0) cookie = flood.FetchCookie(200);
      if (cookie) flood.Conclude();
      flood.Drain(period >= std::chrono::milliseconds(100) ? 50 : 0);
      accepted_ = flood.accepted().size();
      concluded_ = flood.concluded();
      if (each) each();
    }
  }

  void FromManySockets(const sockaddr_in& listener, const std::string& host, int perSecond, int seconds,
                       const std::function<void()>& each) {
    const auto period = std::chrono::microseconds(1000000 / perSecond);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::deque<std::unique_ptr<HandshakeFlood>> open;
    size_t acceptedBefore = 0;
    auto next = std::chrono::steady_clock::now();
    for (uint32_t n = 0; !stop_ && std::chrono::steady_clock::now() < end; ++n) {
      std::this_thread::sleep_until(next);
      next = std::max(next + period, std::chrono::steady_clock::now());
      const std::string from = !host.empty() ? host
                                             : "127.1." + std::to_string(n / 254 % 254 + 1) + "." +
                                                   std::to_string(n % 254 + 1);
      auto flood = std::make_unique<HandshakeFlood>(listener, from.c_str());
      if (!flood->bound()) continue;
      if (flood->FetchCookie(10)) {
        flood->Conclude();
        ++concluded_;
      }
      open.push_back(std::move(flood));
      size_t accepted = acceptedBefore;
      for (const auto& peer : open) {
        peer->Drain();
        accepted += peer->accepted().size();
      }
      accepted_ = accepted;
      if (open.size() > 16) {
        acceptedBefore += open.front()->accepted().size();
        open.pop_front();
      }
      if (each) each();
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<size_t> accepted_{0};
  std::atomic<size_t> concluded_{0};
  std::thread thread_;
};

}  // namespace srt_test
