/*
 * Resolves filter configuration texts through a process-wide table of types and runs one
 * connection's filter between its engine and the receive units. Setup parses the text, finds the
 * type's factory and creates the filter from the sequences the engine has reached. The filter
 * keeps a reference to rebuiltPackets_ and leaves recovered packets there; receive() then moves
 * them into units and sorts them with the packet that came in. On the sending side PackControl
 * lends out the payload held in controlPacket_. A successful Setup has to come before PackControl,
 * receive or feedSource, which use filter_ without a null check.
 */
#include "srtcore/packet_filter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "srtcore/core.h"
#include "srtcore/fec_filter.h"
#include "srtcore/logging.h"
#include "srtcore/unit_queue.h"

namespace srt {

namespace {

struct RegistryEntry {
  PacketFilter::Factory* creator = nullptr;
  bool owned = false;
  // What the socket option sees of the type.
  PacketFilterType optionType;

  RegistryEntry() = default;
  // An entry may own its creator, so a copy would lead to a second delete of the same object.
  RegistryEntry(const RegistryEntry&) = delete;
  RegistryEntry& operator=(const RegistryEntry&) = delete;
  ~RegistryEntry() {
    if (owned) delete creator;
  }
};

// Both live from the first use to the end of the program; the library start fills them.
std::map<std::string, RegistryEntry>& FilterCreators() {
  static std::map<std::string, RegistryEntry> creators;
  return creators;
}

std::set<std::string>& BuiltinFilterNames() {
  static std::set<std::string> names;
  return names;
}

// Uses find and not operator[], so asking for an unknown name adds no empty entry and a lookup
// leaves the map unchanged for other readers.
PacketFilter::Factory* FindCreator(const std::string& name) {
  const auto found = FilterCreators().find(name);
  return found == FilterCreators().end() ? nullptr : found->second.creator;
}

// The && chain stops at the first refusal: an unknown type fails with `error` untouched, and the
// limits are looked at only once the configuration itself is accepted.
bool VerifyForOption(const FilterConfig& config, size_t receiveBufferPackets, std::string& error) {
  const PacketFilter::Factory* creator = FindCreator(config.typeName);
  return creator != nullptr && creator->ValidateConfig(config, error) &&
         creator->ValidateLimits(config, receiveBufferPackets, error);
}

const PacketFilterType* OptionLookup(const std::string& name) {
  const auto found = FilterCreators().find(name);
  if (found == FilterCreators().end() || found->second.creator == nullptr) return nullptr;
  // Points into the map node, whose address stays put when other types are inserted.
  return &found->second.optionType;
}

}  // namespace

// ---- The registry.

void PacketFilter::RegisterBuiltinFilters() {
  // operator[] makes the entry on the first start and finds the existing one on a later start,
  // whose creator is then deleted before it is overwritten. A Factory pointer obtained before such
  // a repeat must not be used after it.
  RegistryEntry& entry = FilterCreators()["fec"];
  if (entry.owned) delete entry.creator;
  entry.creator = new Creator<FECFilterBuiltin>();
  entry.owned = true;
  entry.optionType.extraHeaderSize = static_cast<int>(entry.creator->HeaderExtraSize());
  entry.optionType.verify = &VerifyForOption;
  BuiltinFilterNames().insert("fec");
  // Installed last, when the entry already has its creator, header size and verifier.
  SetPacketFilterLookup(&OptionLookup);
}

// On failure `*creator` is not written, but `config` may already hold what was parsed, as when the
// text is well formed and its type unknown. The extra header size comes from the type, not from
// the text.
bool PacketFilter::ResolveConfigCreator(const std::string& text, FilterConfig& config, Factory** creator) {
  if (!ParseConfigText(text, config)) return false;
  Factory* found = FindCreator(config.typeName);
  if (found == nullptr) return false;
  config.extraHeaderSize = found->HeaderExtraSize();
  if (creator != nullptr) *creator = found;
  return true;
}

bool PacketFilter::ResolveConfig(const std::string& text, FilterConfig& config) {
  return ResolveConfigCreator(text, config, nullptr);
}

bool PacketFilter::IsTypeParameterValid(const FilterConfig& config) {
  const auto type = config.parameters.find("type");
  if (type == config.parameters.end() || type->second == "adaptive") return true;
  return FindCreator(type->second) != nullptr;
}

bool PacketFilter::IsBuiltinType(const std::string& name) { return BuiltinFilterNames().count(name) != 0; }

bool PacketFilter::CheckFilterCompat(FilterConfig& agent, FilterConfig& peer) {
  Factory* creator = FindCreator(agent.typeName);
  if (creator == nullptr) return false;
  FilterConfig defaults;
  if (!ResolveConfig(creator->DefaultConfigText(), defaults)) return false;

  // Collected before the merge, since afterwards both sides hold the same keys. Keys that come
  // from the defaults alone are equal on both sides and need no comparison.
  std::set<std::string> given;
  for (const auto& parameter : agent.parameters) given.insert(parameter.first);
  for (const auto& parameter : peer.parameters) given.insert(parameter.first);
  // emplace leaves an existing key alone, so a side's own value wins over the other's and over the
  // default. With cols:10 here and cols:10,rows:5 there, this side gains rows:5 and the two agree;
  // with cols:10 against cols:20 both keep their own value and the loop below reports the
  // collision. Both configurations stay merged even when the result is false.
  for (const auto& parameter : agent.parameters) peer.parameters.emplace(parameter);
  for (const auto& parameter : peer.parameters) agent.parameters.emplace(parameter);
  for (const auto& parameter : defaults.parameters) {
    agent.parameters.emplace(parameter);
    peer.parameters.emplace(parameter);
  }
  for (const std::string& key : given) {
    // The merge has put every given key on both sides, so operator[] finds it and inserts nothing.
    const std::string& mine = agent.parameters[key];
    const std::string& theirs = peer.parameters[key];
    if (mine != theirs) {
      SRT_LOG(logs::cn.error) << "Packet Filter (" << defaults.typeName << "): collision on '" << key
                              << "' parameter (agent:" << mine << " peer:" << theirs << ")";
      return false;
    }
  }
  return true;
}

// Type fec with cols=10 and rows=5 gives "fec,cols:10,rows:5"; without parameters the bare type
// name remains.
std::string PacketFilter::ConfigText(const FilterConfig& config) {
  std::string text = config.typeName;
  for (const auto& parameter : config.parameters) text += "," + parameter.first + ":" + parameter.second;
  return text;
}

// ---- One connection's filter.

PacketFilter::~PacketFilter() { delete filter_; }

bool PacketFilter::Setup(CUDT& parent, CUnitQueue* units, const std::string& text) {
  FilterConfig config;
  Factory* creator = nullptr;
  if (!ResolveConfigCreator(text, config, &creator)) return false;
  FilterInitParams init;
  init.socketId = parent.socketId();
  init.sendSeqBefore = parent.sndCurrSeq_.load();
  init.recvSeqBefore = parent.rcvCurrSeq_.load();
  // A negative tag size is raised to 0 before the cast, which would otherwise turn it into a huge
  // size_t.
  init.protectedPayloadSize =
      static_cast<size_t>(parent.config().payloadSize) + static_cast<size_t>(std::max(parent.authTagSize(), 0));
  init.receiveBufferPackets = static_cast<size_t>(std::max(parent.config().recvBufferPackets, 0));
  SrtPacketFilterBase* filter = creator->Create(init, rebuiltPackets_, text);
  if (filter == nullptr) return false;
  // The former filter goes only after the new one exists, so a failed or throwing creation leaves
  // the holder as it was.
  delete filter_;
  filter_ = filter;
  parent_ = &parent;
  units_ = units;
  rebuiltPackets_.clear();
  return true;
}

bool PacketFilter::PackControl(Packet& packet, int32_t sequence, int keyFlags) {
  if (!filter_->produceControlPacket(controlPacket_, sequence)) return false;
  // Copies all four words, so a destination id set earlier is overwritten; word 1 gets its real
  // value below.
  std::memcpy(packet.header(), controlPacket_.header, sizeof(controlPacket_.header));
  packet.SetPayload(controlPacket_.payload.data(), controlPacket_.length);
  // Message number 0 is what tells a control packet from data.
  packet.SetMessageWord(0xC0000000u);
  // Has to follow SetMessageWord, which writes the whole word. Key flags 2 (EK_ODD) in bits 28-27
  // turn 0xC0000000 into 0xD0000000.
  packet.SetEncryptionKeyFlags(keyFlags & 3);
  return true;
}

void PacketFilter::receive(Unit* unit, std::vector<Unit*>& store, FilterLossRanges& losses) {
  uint32_t controlReceived = 0;
  uint32_t lost = 0;
  size_t rebuilt = 0;
  if (filter_->receive(unit->packet, losses)) {
    // Marked so that the pool hands out other units for rebuilt packets meanwhile.
    unit->taken.exchange(true);
    store.push_back(unit);
  } else {
    controlReceived = 1;
  }
  for (const std::pair<int32_t, int32_t>& range : losses) {
    if (SeqNo::compare(range.second, range.first) >= 0) {
      // Both ends count, also across the wrap: 0x7FFFFFFE to 1 covers 0x7FFFFFFE, 0x7FFFFFFF, 0
      // and 1, so 4 packets are lost.
      lost += static_cast<uint32_t>(SeqNo::span(range.first, range.second));
    } else {
      SRT_LOG(logs::pf.error) << "FILTER: IPE: loss record: invalid loss: %" << range.first << " - %"
                              << range.second;
    }
  }
  if (!rebuiltPackets_.empty()) {
    // Read before InsertRebuilt, which empties the list. The figure covers what the filter
    // rebuilt, including packets that then find no unit.
    rebuilt = rebuiltPackets_.size();
    InsertRebuilt(store, units_);
  }
  // Cleared separately because `unit` is not in `store` when the filter kept it.
  unit->taken.exchange(false);
  for (Unit* stored : store) stored->taken.exchange(false);
  // Compared with wrap in mind: 0x7FFFFFFF sorts before 0. A rebuilt packet can be older than the
  // one whose arrival completed it, so the order of insertion is not enough.
  std::sort(store.begin(), store.end(), [](const Unit* a, const Unit* b) {
    return SeqNo::compare(a->packet.GetSequenceNumber(), b->packet.GetSequenceNumber()) < 0;
  });
  if (parent_ == nullptr) return;
  MutexGuard stats(parent_->statsLock_);
  if (controlReceived > 0) parent_->stats_.filterExtraReceived.add(controlReceived);
  if (lost > 0) parent_->stats_.filterLost.add(lost);
  if (rebuilt > 0) parent_->stats_.filterRebuilt.add(static_cast<uint32_t>(rebuilt));
}

// Copies rebuilt packets into free units and marks those units taken; the marks are cleared by
// receive(), not here. The list is empty afterwards in any case: packets left when the pool runs
// out are dropped, not kept for the next call.
void PacketFilter::InsertRebuilt(std::vector<Unit*>& store, CUnitQueue* units) {
  for (const RebuiltPacket& rebuilt : rebuiltPackets_) {
    Unit* unit = units != nullptr ? units->getNextAvailUnit() : nullptr;
    if (unit == nullptr) {
      SRT_LOG(logs::pf.error) << "FILTER: LOCAL STORAGE DEPLETED. Can't return rebuilt packets.";
      break;
    }
    Packet& packet = unit->packet;
    // A unit too small for the packet would cut it short: better lost than corrupted.
    if (rebuilt.length > packet.GetCapacity()) {
      SRT_LOG(logs::pf.error) << "FILTER: IPE: rebuilt packet of " << rebuilt.length << " bytes exceeds the unit's "
                              << packet.GetCapacity();
      // Skips this packet alone; the unit was not marked taken, so the pool may offer it again.
      continue;
    }
    // Marked before the next round asks the pool, which could otherwise hand out the same unit
    // twice.
    unit->taken.exchange(true);
    std::memcpy(packet.header(), rebuilt.header, sizeof(rebuilt.header));
    std::memcpy(packet.GetPayload(), rebuilt.payload, rebuilt.length);
    packet.SetLength(static_cast<int64_t>(rebuilt.length));
    store.push_back(unit);
  }
  rebuiltPackets_.clear();
}

}  // namespace srt
