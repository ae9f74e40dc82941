// The item decoders of the geoklv tag library that the dispatch tables route to: series of
// VMTI targets, algorithms, ontologies and track points, the nested sets of a target, and the
// compound UAS items. Each writes members of the parser's records and reports problems by the
// rules of geoklv_primitives.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "klv/geoklv_dispatchers.h"
#include "klv/geoklv_parser.h"

namespace geoklv {

// The four dispatch maps, one per local set.
DispatchMap BuildVMTIDispatchMap();
DispatchMap BuildVTrackDispatchMap();
DispatchMap BuildUASDispatchMap();
DispatchMap BuildSMDispatchMap();

// ---- Series and UAS packs.

void ParseVTargetSeries(std::string_view name, zvu::BufferView value, Parser& parser,
                        std::vector<VTargetPack>& list);
void ParseAlgorithmSeries(std::string_view name, zvu::BufferView value, Parser& parser,
                          std::vector<Algorithm_LS>& list);
void ParseOntologySeries(std::string_view name, zvu::BufferView value, Parser& parser,
                         std::vector<Ontology_LS>& list);
void ParseVTrackItemSeries(Parser& parser, zvu::BufferView value);
void DecodeImageHorizonPixelPack(Parser& parser, zvu::BufferView value);
void DecodeControlCommand(Parser& parser, zvu::BufferView value);

// ---- VMTI and VTrack items and the nested sets of targets and track points.

bool DecodeAlgorithmItem(Parser& parser, uint8_t tag, zvu::BufferView value, Algorithm_LS& element);
bool DecodeOntologyItem(Parser& parser, uint8_t tag, zvu::BufferView value, Ontology_LS& element);
void DecodeVMaskSet(Parser& parser, zvu::BufferView value, TargetSubSets& target);
void DecodeVObjectSet(Parser& parser, zvu::BufferView value, TargetSubSets& target);
void DecodeVObjectSeries(Parser& parser, zvu::BufferView value, TargetSubSets& target);
void DecodeVFeatureSet(Parser& parser, zvu::BufferView value, TargetSubSets& target);
void DecodeVChipSet(Parser& parser, zvu::BufferView value, TargetSubSets& target);
void DecodeVChipSeries(Parser& parser, zvu::BufferView value, TargetSubSets& target);
void DecodeVFeatureItems(Parser& parser, std::string_view name, zvu::BufferView value, VFeature& feature);
// Walks a value named "VTargetPack.VFeature_LS" as one feature pair set.
void DecodeVFeatureLS(Parser& parser, zvu::BufferView value, VFeature& feature);
std::string AppendTextPrefix(std::string_view text);

// ---- UAS and security compound items.

uint16_t ReadChecksumItem(std::string_view name, zvu::BufferView value);
void DecodeMIISCoreID(Parser& parser, zvu::BufferView value);
void DecodeMetadataSubstreamIDPack(Parser& parser, zvu::BufferView value);
void DecodePayloadList(Parser& parser, zvu::BufferView value);
void DecodeWeaponStores(Parser& parser, zvu::BufferView value);
void DecodeCountryCodes(Parser& parser, zvu::BufferView value);
void DecodeViewDomain(Parser& parser, zvu::BufferView value);
void DecodeSensorFrameRatePack(Parser& parser, zvu::BufferView value);
// A series of BER-OID numbers appended to `list`.
void DecodeOidList(std::string_view name, zvu::BufferView value, std::vector<uint64_t>& list);
void DecodeObjectCountryCodes(Parser& parser, zvu::BufferView value);

// ---- Time stamps, locations and the UAS lists of locations.

void ReadPts(Parser& parser, std::string_view name, zvu::BufferView value, uint64_t& member);
void DecodeGeoPoint(Parser& parser, std::string_view name, zvu::BufferView value, GeoPoint& point);
void DecodeWavelength(Parser& parser, std::string_view name, zvu::BufferView element, Wavelength& wavelength);
void DecodeWavelengthsList(Parser& parser, zvu::BufferView value);
void DecodeAirbaseLocations(Parser& parser, zvu::BufferView value);
void DecodeWaypointList(Parser& parser, zvu::BufferView value);
bool DecodeVTargetPackItem(Parser& parser, uint8_t tag, zvu::BufferView value, VTargetPack& target);
bool DecodeVTrackItemItem(Parser& parser, uint8_t tag, zvu::BufferView value, VTrackItem& item);
void DecodeVTracker(Parser& parser, zvu::BufferView value, VTargetPack& target);

}  // namespace geoklv
