// The typed records of the geoklv tag library: what it decodes from MISB ST 0601 (UAS
// Datalink), ST 0903 (VMTI and VTrack) and ST 0102 (security) local sets, and what its writer
// turns back into packets. Members are named after the tags they hold; a member that no packet
// has set keeps its initial value (zero, empty, or the unset value noted beside it).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace zvu {

// A read-only view of bytes inside a packet. It never owns them and never points at null: an
// empty view points at a shared empty area unless it marks a place inside a packet.
class BufferView {
 public:
  BufferView() = default;
  BufferView(const uint8_t* data, uint64_t size)
      : data_(data != nullptr ? data : Empty()), size_(data != nullptr ? size : 0) {}

  const uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t operator[](uint64_t i) const { return data_[i]; }

  // The bytes from `offset` on, at most `count` of them; clamped to the view.
  BufferView Sub(uint64_t offset, uint64_t count = std::numeric_limits<uint64_t>::max()) const {
    if (offset > size_) offset = size_;
    if (count > size_ - offset) count = size_ - offset;
    return BufferView(data_ + offset, count);
  }
  // The rest of the view from `position` (a pointer into it) on.
  BufferView From(const uint8_t* position) const { return Sub(static_cast<uint64_t>(position - data_)); }

 private:
  static const uint8_t* Empty() {
    static const uint8_t empty = 0;
    return &empty;
  }

  const uint8_t* data_ = Empty();
  uint64_t size_ = 0;
};

}  // namespace zvu

namespace geoklv {

// Numbers the local-set tables: the dispatch map, the tag-name table and the record.
enum class KlvSetType : int { VMTI = 0, VTrack = 1, UAS = 2, SM = 3, Unknown = 4 };

using PresentTags = std::set<uint8_t>;
using ByteList = std::vector<uint8_t>;
using Identifier16 = std::array<uint8_t, 16>;
using UniversalKey = std::array<uint8_t, 16>;

inline constexpr UniversalKey kUASKey = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B, 0x01, 0x01,
                                         0x0E, 0x01, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00};
inline constexpr UniversalKey kVMTIKey = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B, 0x01, 0x01,
                                          0x0E, 0x01, 0x03, 0x03, 0x06, 0x00, 0x00, 0x00};
inline constexpr UniversalKey kVTrackKey = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x03, 0x01, 0x01,
                                            0x0E, 0x01, 0x03, 0x03, 0x1E, 0x00, 0x00, 0x00};

// Doubles compare equal when both are NaN, so records that say "no value" compare equal.
inline bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// An ST 0903 location pack (latitude, longitude, height above the ellipsoid) or velocity or
// acceleration pack (east, north, up), with optional standard deviations and correlations.
struct Vec3Pack {
  std::array<double, 3> value{};
  std::array<double, 3> sigma{};
  std::array<double, 3> rho{};
  bool hasSigma = false;
  bool hasRho = false;
  bool operator==(const Vec3Pack&) const = default;
};

// A location of the UAS set; `hae` is NaN when the location carries no height.
struct GeoPoint {
  double lat = 0;
  double lon = 0;
  double hae = 0;
  bool operator==(const GeoPoint& o) const {
    return SameValue(lat, o.lat) && SameValue(lon, o.lon) && SameValue(hae, o.hae);
  }
};

// ---- Security metadata local set (ST 0102), nested under UAS tag 48.

struct SMRecord {
  PresentTags presentTags;
  uint8_t SecurityClassification = 0;
  uint8_t CRICountryCodingMethod = 0;
  std::string ClassifyingCountry;
  std::string SecuritySCI_SHI_Information;
  std::string Caveats;
  std::string ReleasingInstructions;
  std::string ClassifiedBy;
  std::string DerivedFrom;
  std::string ClassificationReason;
  std::string DeclassificationDate;
  std::string ClassificationAndMarkingSystem;
  uint8_t ObjectCountryCodingMethod = 0;
  std::u16string ObjectCountryCodes;
  std::string ClassificationComments;
  uint16_t Version = 0;
  std::string CRICountryCMVersionDate;
  std::string ObjectCountryCMVersionDate;
  bool operator==(const SMRecord&) const = default;
};

// ---- VMTI and VTrack elements (ST 0903).

struct VMaskSet {
  std::vector<uint64_t> Polygon;
  std::vector<uint64_t> Bitmask;
  bool operator==(const VMaskSet&) const = default;
};

struct VFeature {
  uint64_t OntologyID = 0;
  double Confidence = 0;
  bool operator==(const VFeature&) const = default;
};

struct VObject {
  std::string Ontology;
  std::string OntologyClass;
  uint64_t OntologyID = 0;
  double Confidence = 0;
  std::vector<VFeature> VFeatureSeries;
  bool operator==(const VObject&) const = default;
};

struct VFeatureSet {
  std::string Schema;
  std::string SchemaFeature;
  bool operator==(const VFeatureSet&) const = default;
};

struct VChip {
  std::string ImageType;
  std::string ImageURI;
  ByteList EmbeddedImage;
  bool operator==(const VChip&) const = default;
};

struct FpaIndex {
  int32_t row = -1;
  int32_t column = -1;
  bool operator==(const FpaIndex&) const = default;
};

// The nested sets that a target and a track point both carry. Tags 102 and 107 both append
// to VObject_LS, tags 105 and 106 to VChip_LS.
struct TargetSubSets {
  VMaskSet VMask_LS;
  std::vector<VObject> VObject_LS;
  VFeatureSet VFeature_LS;
  std::vector<VChip> VChip_LS;
  bool operator==(const TargetSubSets&) const = default;
};

// VTarget tag 104; its detection status and algorithm id live in the target's own members.
struct VTrackerSet {
  Identifier16 Track_ID{};
  uint64_t Start_Timestamp = 0;
  uint64_t End_Timestamp = 0;
  std::vector<Vec3Pack> BoundingBox;
  std::string Algorithm;
  uint8_t TrackerConfidence = 255;  // 255: unset.
  std::vector<Vec3Pack> Locus;
  Vec3Pack Velocity;
  Vec3Pack Acceleration;
  bool operator==(const VTrackerSet&) const = default;
};

inline constexpr uint64_t kUnsetPixelNumber = std::numeric_limits<uint64_t>::max();

struct VTargetPack : TargetSubSets {
  uint64_t id = 0;
  uint64_t Centroid_PN = kUnsetPixelNumber;
  uint64_t BBox_TopLeft_PN = kUnsetPixelNumber;
  uint64_t BBox_BottomRight_PN = kUnsetPixelNumber;
  uint8_t TargetPriority = 0;
  uint8_t TargetConfidence = 0;
  uint16_t History = 0;
  uint8_t TargetPixels_PC = 0;
  uint32_t TargetColor = 0;
  uint32_t TargetIntensity = 0;
  double LocLatOff = 0;
  double LocLonOff = 0;
  double Height = 0;
  double BBox_TopLeft_LatOff = 0;
  double BBox_TopLeft_LonOff = 0;
  double BBox_BottomRight_LatOff = 0;
  double BBox_BottomRight_LonOff = 0;
  Vec3Pack TargetLocation;
  std::vector<Vec3Pack> TargetBoundary;
  int32_t Centroid_PixelRow = -1;
  int32_t Centroid_PixelCol = -1;
  FpaIndex FPA_Index;
  uint64_t AlgorithmID = 0;
  uint8_t DetectionStatus = 0;
  VTrackerSet VTracker_LS;
  PresentTags presentTags;
  bool operator==(const VTargetPack&) const = default;
};

struct VTrackItem : TargetSubSets {
  uint64_t id = 0;
  uint64_t PTS = 0;
  uint64_t Centroid_PN = kUnsetPixelNumber;
  int32_t Centroid_PixelRow = -1;
  int32_t Centroid_PixelCol = -1;
  uint64_t BBox_TopLeft_PN = kUnsetPixelNumber;
  uint64_t BBox_BottomRight_PN = kUnsetPixelNumber;
  uint8_t TargetPriority = 0;
  uint8_t TargetConfidence = 0;
  uint16_t History = 0;
  uint8_t TargetPixels_PC = 0;
  uint32_t TargetColor = 0;
  uint32_t TargetIntensity = 0;
  Vec3Pack TargetLocation;
  std::vector<Vec3Pack> TargetBoundary;
  Vec3Pack Velocity;
  Vec3Pack Acceleration;
  FpaIndex FPA_Index;
  uint32_t MIFrameNumber = std::numeric_limits<uint32_t>::max();  // -1: unset.
  ByteList MIID;
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
  double SourceSensorHFOV = -1.0;
  double SourceSensorVFOV = -1.0;
  std::string MIURL;
  PresentTags presentTags;
  bool operator==(const VTrackItem&) const = default;
};

struct Algorithm_LS {
  uint64_t AlgorithmID = 0;
  std::string Name;
  std::string Version;
  std::string Class;
  uint64_t nFrames = 0;
  PresentTags presentTags;
  bool operator==(const Algorithm_LS&) const = default;
};

struct Ontology_LS {
  uint64_t OntologyID = 0;
  uint64_t ParentID = 0;
  std::string Ontology;
  std::string OntologyClass;
  std::string Text5;
  std::string Text6;
  PresentTags presentTags;
  bool operator==(const Ontology_LS&) const = default;
};

struct VMTIRecord {
  uint16_t Checksum = 0;
  uint64_t PTS = 0;
  std::string SystemName;
  uint16_t VersionNumber = 0;
  std::string SourceSensor;
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
  double SourceSensorHFOV = 0;
  double SourceSensorVFOV = 0;
  ByteList MIID;
  uint32_t MIFrameNumber = 0;
  PresentTags presentTags;
  uint32_t TotalTargets = 0;
  uint32_t ReportedTargets = 0;
  std::vector<VTargetPack> VTargetSeries;
  std::vector<Algorithm_LS> AlgorithmSeries;
  std::vector<Ontology_LS> OntologySeries;
  bool operator==(const VMTIRecord&) const = default;
};

struct VTrackRecord {
  uint16_t Checksum = 0;
  uint64_t PTS = 0;
  std::string SystemName;
  uint16_t VersionNumber = 0;
  std::string SourceSensor;
  Identifier16 Track_ID{};
  uint8_t Detection_Status = 0;
  uint64_t Start_Timestamp = 0;
  uint64_t End_Timestamp = 0;
  std::vector<Vec3Pack> BoundingBox;
  std::string Algorithm;
  uint8_t Confidence = 0;
  PresentTags presentTags;
  std::vector<VTrackItem> VTrackItemSeries;
  bool operator==(const VTrackRecord&) const = default;
};

// ---- Compound items of the UAS Datalink set (ST 0601).

struct ImageHorizonPixelPack {
  uint8_t x0 = 0;
  uint8_t y0 = 0;
  uint8_t x1 = 0;
  uint8_t y1 = 0;
  bool hasLatLon = false;
  // Raw 4-byte values of ST 0601 item 81 (latitude over ±90, longitude over ±180).
  int32_t lat0 = 0;
  int32_t lon0 = 0;
  int32_t lat1 = 0;
  int32_t lon1 = 0;
  bool operator==(const ImageHorizonPixelPack&) const = default;
};

struct ControlCommand {
  uint64_t id = 0;
  std::string command;  // At most 127 bytes.
  uint64_t time = 0;    // Microseconds; 0 when the item has none.
  bool operator==(const ControlCommand&) const = default;
};

struct WeaponLoad {
  uint8_t station = 0;
  uint8_t substation = 0;
  uint8_t weaponType = 0;
  uint8_t variant = 0;
  bool operator==(const WeaponLoad&) const = default;
};

struct WeaponFired {
  uint8_t high = 0;
  uint8_t low = 0;
  bool operator==(const WeaponFired&) const = default;
};

// MISB ST 1204 MIIS Core Identifier.
struct MIISCoreID {
  uint8_t Version = 0;
  uint8_t SensorIdType = 0;
  uint8_t PlatformIdType = 0;
  Identifier16 SensorId{};
  Identifier16 PlatformId{};
  bool HasWindowId = false;
  bool HasMinorId = false;
  Identifier16 WindowId{};
  Identifier16 MinorId{};
  ByteList Raw;  // Every identifier value decoded, appended; written back as it is.
  bool operator==(const MIISCoreID&) const = default;
};

struct CountryCodes {
  uint8_t coding_method = 0;
  std::string overflight_country;
  std::string operator_country;
  std::string country_of_manufacture;
  bool operator==(const CountryCodes&) const = default;
};

struct SensorFrameRatePack {
  uint64_t numerator = 0;
  uint64_t denominator = 0;
  bool operator==(const SensorFrameRatePack&) const = default;
};

struct Wavelength {
  uint64_t id = 0;
  double min = 0;
  double max = 0;
  std::string name;
  bool operator==(const Wavelength&) const = default;
};

struct AirbaseLocations {
  GeoPoint takeOff;
  GeoPoint recovery;
  bool recoverySameAsTakeOff = false;
  bool takeOffSet = false;
  bool recoverySet = false;
  bool operator==(const AirbaseLocations&) const = default;
};

struct Payload {
  uint64_t id = 0;
  uint8_t type = 0;
  std::string name;
  bool operator==(const Payload&) const = default;
};

struct WeaponStore {
  uint64_t station_id = 0;
  uint64_t hardpoint_id = 0;
  uint64_t carriage_id = 0;
  uint64_t store_id = 0;
  int32_t status = 0;       // The transmitted status's low byte.
  uint8_t status_high = 0;  // Its high byte.
  std::string type;
  bool operator==(const WeaponStore&) const = default;
};

struct Waypoint {
  uint64_t waypointId = 0;
  int16_t prosecutionOrder = 0;
  uint64_t infoValue = 0;
  bool mode = false;    // Bit 0 of infoValue.
  bool source = false;  // Bit 1 of infoValue.
  GeoPoint location;
  bool operator==(const Waypoint&) const = default;
};

struct ImapbPair {
  double start = 0;
  double range = 0;
  bool operator==(const ImapbPair& o) const { return SameValue(start, o.start) && SameValue(range, o.range); }
};

struct ViewDomain {
  ImapbPair azimuth;
  ImapbPair elevation;
  ImapbPair roll;
  bool operator==(const ViewDomain&) const = default;
};

struct MetadataSubstreamIDPack {
  uint64_t local_id = 0;
  Identifier16 universal_id{};
  bool operator==(const MetadataSubstreamIDPack&) const = default;
};

// The UAS Datalink set; tags 48 and 74 fill the SM and VMTI records instead. Integer members
// hold the numbers as transmitted: no MISB scaling is applied.
struct UASRecord {
  uint16_t Checksum = 0;
  uint64_t PTS = 0;  // Microseconds, tag 2.
  PresentTags presentTags;
  std::string Mission_ID;
  std::string PlatformTailNo;
  uint16_t PlatformHeadingAngle = 0;
  int16_t PlatformPitchAngle = 0;
  int16_t PlatformRollAngle = 0;
  uint8_t PlatformTrueAirspeed = 0;
  uint8_t PlatformIndicatedAirspeed = 0;
  std::string PlatformDesignation;
  std::string ImageSourceSensor;
  std::string ImageCoordinateSystem;
  int32_t SensorLat = 0;
  int32_t SensorLon = 0;
  uint16_t SensorTrueAlt = 0;
  uint16_t SensorHFOV = 0;
  uint16_t SensorVFOV = 0;
  uint32_t SensorRelAzimuthAngle = 0;
  int32_t SensorRelElevAngle = 0;
  uint32_t SensorRelRollAngle = 0;
  uint32_t SlantRange = 0;
  uint16_t TargetWidth = 0;
  int32_t FrameCenterLat = 0;
  int32_t FrameCenterLon = 0;
  uint16_t FrameCenterElev = 0;
  int16_t OffsetCornerLatP1 = 0;
  int16_t OffsetCornerLonP1 = 0;
  int16_t OffsetCornerLatP2 = 0;
  int16_t OffsetCornerLonP2 = 0;
  int16_t OffsetCornerLatP3 = 0;
  int16_t OffsetCornerLonP3 = 0;
  int16_t OffsetCornerLatP4 = 0;
  int16_t OffsetCornerLonP4 = 0;
  uint8_t IcingDetected = 0;  // The transmitted byte: 0 off, 1 no icing, 2 icing.
  uint16_t WindDirection = 0;
  uint8_t WindSpeed = 0;
  uint16_t StaticPressure = 0;
  uint16_t DensityAlt = 0;
  int8_t OutsideAirTemp = 0;
  int32_t TargetLocLat = 0;
  int32_t TargetLocLon = 0;
  uint16_t TargetLocElev = 0;
  int32_t TargetTrackGateW = 0;
  int32_t TargetTrackGateH = 0;
  uint16_t TargetErrorEstCE90 = 0;
  uint16_t TargetErrorEstLE90 = 0;
  uint8_t GenericFlagData01 = 0;
  uint16_t DifferentialPressure = 0;
  int16_t PlatformAttackAngle = 0;
  int16_t PlatformVerticalSpeed = 0;
  int16_t PlatformSideslipAngle = 0;
  uint16_t AirfieldBarometricPressure = 0;
  uint16_t AirfieldElevation = 0;
  uint8_t RelativeHumidity = 0;
  uint8_t PlatformGroundSpeed = 0;
  uint32_t GroundRange = 0;
  uint16_t PlatformFuelRemaining = 0;
  std::string PlatformCallSign;
  geoklv::WeaponLoad WeaponLoad;
  geoklv::WeaponFired WeaponFired;
  uint16_t LaserPRFCode = 0;
  uint8_t SensorFOVName = 0;
  uint16_t PlatformMagneticHeading = 0;
  uint8_t UAS_LSVersionNumber = 0;
  int32_t AlternatePlatformLat = 0;
  int32_t AlternatePlatformLon = 0;
  uint16_t AlternatePlatformAlt = 0;
  std::string AlternatePlatformName;
  uint16_t AlternatePlatformHeading = 0;
  uint64_t EventStartTime = 0;
  uint16_t SensorEllipsoidHeight = 0;
  uint16_t AlternateEllipsoidHeight = 0;
  uint8_t OperationalMode = 0;
  uint16_t FrameCenterHeightAboveEllipsoid = 0;
  int16_t SensorVelocityNorth = 0;
  int16_t SensorVelocityEast = 0;
  geoklv::ImageHorizonPixelPack ImageHorizonPixelPack;
  int32_t CornerLat1 = 0;
  int32_t CornerLon1 = 0;
  int32_t CornerLat2 = 0;
  int32_t CornerLon2 = 0;
  int32_t CornerLat3 = 0;
  int32_t CornerLon3 = 0;
  int32_t CornerLat4 = 0;
  int32_t CornerLon4 = 0;
  int32_t PlatformFullPitchAngle = 0;
  int32_t PlatformFullRollAngle = 0;
  int32_t PlatformFullAttackAngle = 0;
  int32_t PlatformFullSideslipAngle = 0;
  geoklv::MIISCoreID MIISCoreID;
  ByteList SARMotionImageryData;
  double TargetWidthExt = 0;
  ByteList RangeImageLS;
  ByteList GeoRegistrationLS;
  ByteList CompositeImagingLS;
  ByteList SegmentLS;
  ByteList AmendLS;
  ByteList SDCCFLP;
  double DensityAltExt = 0;
  double SensorEllipsoidHeightExt = 0;
  double AlternatePlatformEllipsoidHeightExt = 0;
  std::string StreamDesignator;
  std::string OperationalBase;
  std::string BroadcastSource;
  double RangeToRecoveryLocation = 0;
  uint32_t TimeAirborne = 0;
  uint32_t PropulsionUnitSpeed = 0;
  double PlatformCourseAngle = 0;
  double AltitudeAGL = 0;
  double RadarAltimeter = 0;
  std::vector<geoklv::ControlCommand> ControlCommand;
  std::vector<uint64_t> ControlCommandVerificationList;
  double SensorAzimuthRate = 0;
  double SensorElevationRate = 0;
  double SensorRollRate = 0;
  double OnBoardMIStoragePercentFull = 0;
  std::vector<uint64_t> ActiveWavelengthList;
  geoklv::CountryCodes CountryCodes;
  uint8_t NumberNavSatInView = 0;
  uint8_t PositioningMethodSource = 0;
  uint8_t PlatformStatus = 0;
  uint8_t SensorControlMode = 0;
  geoklv::SensorFrameRatePack SensorFrameRatePack;
  std::vector<Wavelength> WavelengthsList;
  std::string TargetID;
  geoklv::AirbaseLocations AirbaseLocations;
  uint64_t TakeOffTime = 0;
  double TransmissionFrequency = 0;
  uint32_t OnBoardMIStorageCapacity = 0;
  float ZoomPercentage = 0;
  std::string CommunicationsMethod;
  int32_t LeapSeconds = 0;
  int64_t CorrectionOffset = 0;
  std::vector<Payload> PayloadList;
  std::vector<uint64_t> ActivePayloads;
  std::vector<WeaponStore> WeaponStores;
  std::vector<Waypoint> WaypointList;
  geoklv::ViewDomain ViewDomain;
  geoklv::MetadataSubstreamIDPack MetadataSubstreamIDPack;
  bool operator==(const UASRecord&) const = default;
};

}  // namespace geoklv
