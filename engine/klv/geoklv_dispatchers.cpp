#include "klv/geoklv_dispatchers.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "klv/geoklv_decoders.h"
#include "klv/geoklv_primitives.h"

namespace geoklv {

namespace {

struct TagNameEntry {
  uint64_t tag;
  const char* name;
};

// The member names of the records, sorted by tag.
constexpr TagNameEntry kVMTINames[] = {
    {1, "Checksum"},
    {2, "PTS"},
    {3, "SystemName"},
    {4, "VersionNumber"},
    {5, "TotalTargets"},
    {6, "ReportedTargets"},
    {7, "MIFrameNumber"},
    {8, "FrameWidth"},
    {9, "FrameHeight"},
    {10, "SourceSensor"},
    {11, "SourceSensorHFOV"},
    {12, "SourceSensorVFOV"},
    {13, "MIID"},
    {101, "VTargetSeries"},
    {102, "AlgorithmSeries"},
    {103, "OntologySeries"},
};

constexpr TagNameEntry kVTrackNames[] = {
    {1, "Checksum"},        {2, "PTS"},
    {3, "Track_ID"},        {4, "Detection_Status"},
    {5, "Start_Timestamp"}, {6, "End_Timestamp"},
    {7, "BoundingBox"},     {8, "Algorithm"},
    {9, "Confidence"},      {10, "SystemName"},
    {11, "VersionNumber"},  {12, "SourceSensor"},
    {13, "N_TrackPoints"},  {101, "VTrackItemSeries"},
};

constexpr TagNameEntry kUASNames[] = {
    {1, "Checksum"},
    {2, "PTS"},
    {3, "Mission_ID"},
    {4, "PlatformTailNo"},
    {5, "PlatformHeadingAngle"},
    {6, "PlatformPitchAngle"},
    {7, "PlatformRollAngle"},
    {8, "PlatformTrueAirspeed"},
    {9, "PlatformIndicatedAirspeed"},
    {10, "PlatformDesignation"},
    {11, "ImageSourceSensor"},
    {12, "ImageCoordinateSystem"},
    {13, "SensorLat"},
    {14, "SensorLon"},
    {15, "SensorTrueAlt"},
    {16, "SensorHFOV"},
    {17, "SensorVFOV"},
    {18, "SensorRelAzimuthAngle"},
    {19, "SensorRelElevAngle"},
    {20, "SensorRelRollAngle"},
    {21, "SlantRange"},
    {22, "TargetWidth"},
    {23, "FrameCenterLat"},
    {24, "FrameCenterLon"},
    {25, "FrameCenterElev"},
    {26, "OffsetCornerLatP1"},
    {27, "OffsetCornerLonP1"},
    {28, "OffsetCornerLatP2"},
    {29, "OffsetCornerLonP2"},
    {30, "OffsetCornerLatP3"},
    {31, "OffsetCornerLonP3"},
    {32, "OffsetCornerLatP4"},
    {33, "OffsetCornerLonP4"},
    {34, "IcingDetected"},
    {35, "WindDirection"},
    {36, "WindSpeed"},
    {37, "StaticPressure"},
    {38, "DensityAlt"},
    {39, "OutsideAirTemp"},
    {40, "TargetLocLat"},
    {41, "TargetLocLon"},
    {42, "TargetLocElev"},
    {43, "TargetTrackGateW"},
    {44, "TargetTrackGateH"},
    {45, "TargetErrorEstCE90"},
    {46, "TargetErrorEstLE90"},
    {47, "GenericFlagData01"},
    {48, "SecurityLocalMS"},
    {49, "DifferentialPressure"},
    {50, "PlatformAttackAngle"},
    {51, "PlatformVerticalSpeed"},
    {52, "PlatformSideslipAngle"},
    {53, "AirfieldBarometricPressure"},
    {54, "AirfieldElevation"},
    {55, "RelativeHumidity"},
    {56, "PlatformGroundSpeed"},
    {57, "GroundRange"},
    {58, "PlatformFuelRemaining"},
    {59, "PlatformCallSign"},
    {60, "WeaponLoad"},
    {61, "WeaponFired"},
    {62, "LaserPRFCode"},
    {63, "SensorFOVName"},
    {64, "PlatformMagneticHeading"},
    {65, "UAS_LSVersionNumber"},
    {66, "TargetLocCovMatrix"},
    {67, "AlternatePlatformLat"},
    {68, "AlternatePlatformLon"},
    {69, "AlternatePlatformAlt"},
    {70, "AlternatePlatformName"},
    {71, "AlternatePlatformHeading"},
    {72, "EventStartTime"},
    {73, "RVTLocalSet"},
    {74, "VMTIDataSet"},
    {75, "SensorEllipsoidHeight"},
    {76, "AlternateEllipsoidHeight"},
    {77, "OperationalMode"},
    {78, "FrameCenterHeightAboveEllipsoid"},
    {79, "SensorVelocityNorth"},
    {80, "SensorVelocityEast"},
    {81, "ImageHorizonPixelPack"},
    {82, "CornerLat1"},
    {83, "CornerLon1"},
    {84, "CornerLat2"},
    {85, "CornerLon2"},
    {86, "CornerLat3"},
    {87, "CornerLon3"},
    {88, "CornerLat4"},
    {89, "CornerLon4"},
    {90, "PlatformFullPitchAngle"},
    {91, "PlatformFullRollAngle"},
    {92, "PlatformFullAttackAngle"},
    {93, "PlatformFullSideslipAngle"},
    {94, "MIISCoreID"},
    {95, "SARMotionImageryData"},
    {96, "TargetWidthExt"},
    {97, "RangeImageLS"},
    {98, "GeoRegistrationLS"},
    {99, "CompositeImagingLS"},
    {100, "SegmentLS"},
    {101, "AmendLS"},
    {102, "SDCCFLP"},
    {103, "DensityAltExt"},
    {104, "SensorEllipsoidHeightExt"},
    {105, "AlternatePlatformEllipsoidHeightExt"},
    {106, "StreamDesignator"},
    {107, "OperationalBase"},
    {108, "BroadcastSource"},
    {109, "RangeToRecoveryLocation"},
    {110, "TimeAirborne"},
    {111, "PropulsionUnitSpeed"},
    {112, "PlatformCourseAngle"},
    {113, "AltitudeAGL"},
    {114, "RadarAltimeter"},
    {115, "ControlCommand"},
    {116, "ControlCommandVerificationList"},
    {117, "SensorAzimuthRate"},
    {118, "SensorElevationRate"},
    {119, "SensorRollRate"},
    {120, "OnBoardMIStoragePercentFull"},
    {121, "ActiveWavelengthList"},
    {122, "CountryCodes"},
    {123, "NumberNavSatInView"},
    {124, "PositioningMethodSource"},
    {125, "PlatformStatus"},
    {126, "SensorControlMode"},
    {127, "SensorFrameRatePack"},
    {128, "WavelengthsList"},
    {129, "TargetID"},
    {130, "AirbaseLocations"},
    {131, "TakeOffTime"},
    {132, "TransmissionFrequency"},
    {133, "OnBoardMIStorageCapacity"},
    {134, "ZoomPercentage"},
    {135, "CommunicationsMethod"},
    {136, "LeapSeconds"},
    {137, "CorrectionOffset"},
    {138, "PayloadList"},
    {139, "ActivePayloads"},
    {140, "WeaponStores"},
    {141, "WaypointList"},
    {142, "ViewDomain"},
    {143, "MetadataSubstreamIDPack"},
};

constexpr TagNameEntry kSMNames[] = {
    {1, "SecurityClassification"},
    {2, "CRICountryCodingMethod"},
    {3, "ClassifyingCountry"},
    {4, "SecuritySCI_SHI_Information"},
    {5, "Caveats"},
    {6, "ReleasingInstructions"},
    {7, "ClassifiedBy"},
    {8, "DerivedFrom"},
    {9, "ClassificationReason"},
    {10, "DeclassificationDate"},
    {11, "ClassificationAndMarkingSystem"},
    {12, "ObjectCountryCodingMethod"},
    {13, "ObjectCountryCodes"},
    {14, "ClassificationComments"},
    {22, "Version"},
    {23, "CRICountryCMVersionDate"},
    {24, "ObjectCountryCMVersionDate"},
};

constexpr TagNameEntry kVTargetPackNames[] = {
    {1, "Centroid_PN"},
    {2, "BBox_TopLeft_PN"},
    {3, "BBox_BottomRight_PN"},
    {4, "TargetPriority"},
    {5, "TargetConfidence"},
    {6, "History"},
    {7, "TargetPixels_PC"},
    {8, "TargetColor"},
    {9, "TargetIntensity"},
    {10, "LocLatOff"},
    {11, "LocLonOff"},
    {12, "Height"},
    {13, "BBox_TopLeft_LatOff"},
    {14, "BBox_TopLeft_LonOff"},
    {15, "BBox_BottomRight_LatOff"},
    {16, "BBox_BottomRight_LonOff"},
    {17, "TargetLocation"},
    {18, "TargetBoundary"},
    {19, "Centroid_PixelRow"},
    {20, "Centroid_PixelCol"},
    {21, "FPA_Index"},
    {22, "AlgorithmID"},
    {23, "DetectionStatus"},
    {101, "VMask_LS"},
    {102, "VObject_LS"},
    {103, "VFeature_LS"},
    {104, "VTracker_LS"},
    {105, "VChip_LS"},
    {106, "VChipSeries_LS"},
    {107, "VObjectSeries_LS"},
};

constexpr TagNameEntry kVTrackItemNames[] = {
    {1, "PTS"},
    {2, "Centroid_PN"},
    {3, "Centroid_PixelRow"},
    {4, "Centroid_PixelCol"},
    {5, "BBox_TopLeft_PN"},
    {6, "BBox_BottomRight_PN"},
    {7, "TargetPriority"},
    {8, "TargetConfidence"},
    {9, "History"},
    {10, "TargetPixels_PC"},
    {11, "TargetColor"},
    {12, "TargetIntensity"},
    {13, "TargetLocation"},
    {14, "TargetBoundary"},
    {15, "Velocity"},
    {16, "Acceleration"},
    {17, "FPA_Index"},
    {18, "MIFrameNumber"},
    {19, "MIID"},
    {20, "FrameWidth"},
    {21, "FrameHeight"},
    {22, "SourceSensorHFOV"},
    {23, "SourceSensorVFOV"},
    {24, "MIURL"},
    {101, "VMask_LS"},
    {102, "VObject_LS"},
    {103, "VFeature_LS"},
    {105, "VChip_LS"},
    {106, "VChipSeries_LS"},
};

template <size_t N>
std::string_view Lookup(const TagNameEntry (&table)[N], uint8_t tag) {
  const uint64_t key = tag;
  const auto found = std::lower_bound(std::begin(table), std::end(table), key,
                                      [](const TagNameEntry& e, uint64_t t) { return e.tag < t; });
  if (found == std::end(table) || found->tag != key || found->name == nullptr) return {};
  return found->name;
}

// Built while the library loads; nothing but function addresses goes into it.
const Dispatchers kDispatchers;

}  // namespace

Dispatchers::Dispatchers()
    : maps_{BuildVMTIDispatchMap(), BuildVTrackDispatchMap(), BuildUASDispatchMap(), BuildSMDispatchMap()} {}

const Dispatchers& GetDispatchers() { return kDispatchers; }

std::string_view TagName(uint8_t tag, KlvSetType type, int variant) {
  switch (type) {
    case KlvSetType::VMTI:
      return variant == 1 ? Lookup(kVTargetPackNames, tag) : Lookup(kVMTINames, tag);
    case KlvSetType::VTrack:
      return variant == 1 ? Lookup(kVTrackItemNames, tag) : Lookup(kVTrackNames, tag);
    case KlvSetType::UAS:
      return Lookup(kUASNames, tag);
    case KlvSetType::SM:
      return Lookup(kSMNames, tag);
    default:
      return {};
  }
}

uint64_t ProbeKlvKey(zvu::BufferView packet, KlvSetType* type) {
  if (packet.size() <= 17) return 0;
  const uint64_t afterKey = packet.size() - 16;
  const auto length = ReadBer(BerMode::Auto, packet.data() + 16, afterKey, false);
  if (!length || length->value > packet.size() - 17) return 0;
  const auto fieldSize = static_cast<uint64_t>(length->next - (packet.data() + 16));
  const uint64_t size = afterKey < fieldSize + length->value ? 16 : 16 + fieldSize + length->value;
  if (std::memcmp(packet.data(), kUASKey.data(), 4) != 0) return 0;
  KlvSetType found = KlvSetType::Unknown;
  if (std::equal(kVMTIKey.begin(), kVMTIKey.end(), packet.data())) {
    found = KlvSetType::VMTI;
  } else if (std::equal(kVTrackKey.begin(), kVTrackKey.end(), packet.data())) {
    found = KlvSetType::VTrack;
  } else if (std::equal(kUASKey.begin(), kUASKey.end(), packet.data())) {
    found = KlvSetType::UAS;
  }
  if (type != nullptr) *type = found;
  return size;
}

}  // namespace geoklv
