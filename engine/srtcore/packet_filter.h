// The packet filters of a connection: the interface a filter type implements, the process-wide
// registry of filter types (filled when the library starts), the configuration texts and how
// two ends' configurations merge, and PacketFilter, the holder in each engine through which
// the sending path asks for the filter's control packets and the receive worker hands it every
// data-channel packet before storing.
//
// Threads: the registry is written only by the library start and read without a lock. The
// sending side of a filter (PackControl, feedSource) runs on the send worker, its receiving
// side (receive, InsertRebuilt) on the receive worker; the two touch disjoint state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "srtcore/common.h"
#include "srtcore/packet.h"
#include "srtcore/socket_options.h"

namespace srt {

class CUDT;
class CUnitQueue;
struct Unit;

// How much retransmission a connection with a filter still asks for.
enum ArqLevel : unsigned { ARQ_NEVER = 0, ARQ_ONREQ = 1, ARQ_ALWAYS = 2 };

using FilterLossRanges = std::vector<std::pair<int32_t, int32_t>>;  // inclusive (first, last)

// What the engine tells a filter at creation.
struct FilterInitParams {
  int32_t socketId = 0;
  int32_t sendSeqBefore = 0;  // the last sequence sent; the next data packet carries the one after
  int32_t recvSeqBefore = 0;  // the latest sequence received
  size_t protectedPayloadSize = 0;  // the payload size plus the cipher's tag: the largest payload protected
  size_t receiveBufferPackets = 0;
};

// A packet a filter rebuilt, waiting to be put into a receive unit.
struct RebuiltPacket {
  uint32_t header[4] = {};  // host order, as in a data packet
  char payload[SRT_MAX_PAYLOAD_PER_MTU] = {};
  size_t length = 0;
};
using RebuiltPacketList = std::deque<RebuiltPacket>;

// The control packet a filter writes for the sending path: the header words it sets (0 and 2)
// and its payload.
struct FilterControlPacket {
  uint32_t header[4] = {};
  std::vector<char> payload;
  size_t length = 0;
};

class SrtPacketFilterBase {
 public:
  virtual ~SrtPacketFilterBase() = default;
  // Writes a control packet when one is due after the data packet `sequence` (the last sent).
  virtual bool produceControlPacket(FilterControlPacket& packet, int32_t sequence) = 0;
  // Sees every new data packet as it goes out, with its sequence, timestamp and payload final.
  virtual void feedSource(const Packet& packet) = 0;
  // True passes the packet on to be stored; false keeps it (one of the filter's own). The
  // losses it will not repair go to `losses`.
  virtual bool receive(const Packet& packet, FilterLossRanges& losses) = 0;
  virtual unsigned retransmissionLevel() const = 0;
};

class PacketFilter {
 public:
  // A filter type in the registry.
  class Factory {
   public:
    virtual ~Factory() = default;
    virtual SrtPacketFilterBase* Create(const FilterInitParams& init, RebuiltPacketList& rebuilt,
                                        const std::string& config) = 0;
    virtual size_t HeaderExtraSize() const = 0;
    virtual std::string DefaultConfigText() const = 0;
    virtual bool ValidateConfig(const FilterConfig& config, std::string& error) const = 0;
    // Whether the configuration's buffers fit a receive buffer of `receiveBufferPackets`,
    // checked before anything is made for it.
    virtual bool ValidateLimits(const FilterConfig& /*config*/, size_t /*receiveBufferPackets*/,
                                std::string& /*error*/) const {
      return true;
    }
  };

  template <class Filter>
  class Creator : public Factory {
   public:
    SrtPacketFilterBase* Create(const FilterInitParams& init, RebuiltPacketList& rebuilt,
                                const std::string& config) override {
      return new Filter(init, rebuilt, config);
    }
    size_t HeaderExtraSize() const override { return Filter::EXTRA_SIZE; }
    std::string DefaultConfigText() const override { return Filter::DefaultConfigText(); }
    bool ValidateConfig(const FilterConfig& config, std::string& error) const override {
      return Filter::ValidateConfig(config, error);
    }
    bool ValidateLimits(const FilterConfig& config, size_t receiveBufferPackets,
                        std::string& error) const override {
      return Filter::ValidateLimits(config, receiveBufferPackets, error);
    }
  };

  // ---- The registry.
  // Puts the built-in types in (an owned creator left from an earlier start is replaced) and
  // lets the socket option find them.
  static void RegisterBuiltinFilters();
  static bool ResolveConfig(const std::string& text, FilterConfig& config);
  static bool ResolveConfigCreator(const std::string& text, FilterConfig& config, Factory** creator);
  static bool IsTypeParameterValid(const FilterConfig& config);
  static bool IsBuiltinType(const std::string& name);
  // Fills each side with the other's keys and both with the type's defaults, then compares
  // the keys either side gave; false at the first value they disagree on.
  static bool CheckFilterCompat(FilterConfig& agent, FilterConfig& peer);
  // "TYPE,key:value,..." with the keys in order.
  static std::string ConfigText(const FilterConfig& config);

  // ---- One connection's filter.
  PacketFilter() = default;
  ~PacketFilter();
  PacketFilter(const PacketFilter&) = delete;
  PacketFilter& operator=(const PacketFilter&) = delete;

  // Makes the filter of `config` for `parent` (its sequences, payload size and receive buffer
  // as they are now); false when the text names no usable filter. A filter that refuses its
  // configuration throws CUDTException (5, 3).
  bool Setup(CUDT& parent, CUnitQueue* units, const std::string& config);
  bool installed() const { return filter_ != nullptr; }
  unsigned retransmissionLevel() const { return filter_ != nullptr ? filter_->retransmissionLevel() : ARQ_ALWAYS; }

  // Turns `packet` into the filter's next control packet, when one is due after `sequence`,
  // carrying `keyFlags`; its payload stays in this holder until the next call.
  bool PackControl(Packet& packet, int32_t sequence, int keyFlags);
  void feedSource(const Packet& packet) { filter_->feedSource(packet); }
  // The units to store for `unit` (itself unless the filter kept it, and the packets rebuilt),
  // in sequence order, and the losses the filter gives up on.
  void receive(Unit* unit, std::vector<Unit*>& store, FilterLossRanges& losses);
  void InsertRebuilt(std::vector<Unit*>& store, CUnitQueue* units);

  // For tests: the filter, and the packets it rebuilt not yet put into units.
  const SrtPacketFilterBase* filter() const { return filter_; }
  RebuiltPacketList& rebuiltPackets() { return rebuiltPackets_; }

 private:
  SrtPacketFilterBase* filter_ = nullptr;
  CUDT* parent_ = nullptr;
  CUnitQueue* units_ = nullptr;
  FilterControlPacket controlPacket_;
  RebuiltPacketList rebuiltPackets_;
};

}  // namespace srt
