// Builds MISB ST 0903 VMTI items from plain detection results rather than from a parsed
// record: the VMTI header, VTarget packs from a bounding box, a location and a confidence,
// location and velocity packs, and the algorithm series. The packet writer frames the chunks
// into a packet (Parser::WriteVMTIPacketFromChunks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "klv/geoklv_chunk_list.h"
#include "klv/geoklv_types.h"

namespace geoklv {

struct TargetReport {
  int32_t id = 0;
  // 1-based pixel column and row of the bounding box.
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  Vec3Pack location;
  uint8_t confidence = 0;
  int16_t history = 0;
  unsigned algorithmId = 0;
};

struct TargetBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct VmtiHeader {
  uint64_t pts = 0;
  std::string systemName;
  uint16_t versionNumber = 0;
  uint32_t totalTargets = 0;
  uint32_t reportedTargets = 0;
  uint32_t frameWidth = 0;
  uint32_t frameHeight = 0;
  std::string sourceSensor;
};

// Location: latitude, longitude and height, then the standard deviations when the pack has
// them or correlations, then the correlations (10, 16 or 22 bytes) behind the BER length.
void AppendLocationPack(const Vec3Pack& pack, KlvChunkList& list);
// Velocity or acceleration: 6, 12 or 18 bytes behind the BER length.
void AppendVelocityPack(const Vec3Pack& pack, KlvChunkList& list);

// One VTarget pack element: its length, the id and the items.
void WriteTargetPack(int32_t frameWidth, const TargetReport& target, KlvChunkList& list);
void WriteTarget(const TargetBox& box, int32_t frameWidth, const Vec3Pack& location, int32_t id,
                 uint8_t confidence, KlvChunkList& list);

// The header items, appended directly (no enclosing length).
void WriteVmtiHeader(const VmtiHeader& header, KlvChunkList& list);
void WriteVmtiHeaderFor(uint32_t targetCount, uint32_t frameWidth, uint32_t frameHeight, uint64_t pts,
                        KlvChunkList& list);

void WriteAlgorithm(const Algorithm_LS& algorithm, KlvChunkList& list);
// Tag 102 and the series; nothing at all for an empty list.
void WriteAlgorithmSeries(const std::vector<Algorithm_LS>& algorithms, KlvChunkList& list);

}  // namespace geoklv
