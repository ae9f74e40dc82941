// Time stamps, UAS locations and lists of locations (airbases, wavelengths, waypoints), and
// the items of one VMTI target, one VTrack point and a target's tracker set.
#include <algorithm>
#include <limits>

#include "klv/geoklv_decoders.h"
#include "klv/geoklv_primitives.h"

namespace geoklv {

namespace {


// The byte is stored before the size check, so it stays even when the check then fails.
void StoreFirstByteThenCheck(std::string_view name, zvu::BufferView value, uint8_t& member) {
  member = value.empty() ? 0 : value[0];
  CheckSizeExact(name, 1, value);
}

void DecodeFpaIndex(std::string_view name, zvu::BufferView value, FpaIndex& index) {
  CheckSizeExact(name, 2, value);
  index.row = value[0];
  index.column = value[1];
}

void DecodeIdentifier(std::string_view name, zvu::BufferView value, Identifier16& identifier) {
  CheckSizeExact(name, 16, value);
  std::copy(value.begin(), value.end(), identifier.begin());
}

// The nested sets that targets and track points share.
bool DecodeSubSet(Parser& parser, uint8_t tag, zvu::BufferView value, TargetSubSets& target) {
  switch (tag) {
    case 101:
      DecodeVMaskSet(parser, value, target);
      return true;
    case 102:
      DecodeVObjectSet(parser, value, target);
      return true;
    case 103:
      DecodeVFeatureSet(parser, value, target);
      return true;
    case 105:
      DecodeVChipSet(parser, value, target);
      return true;
    case 106:
      DecodeVChipSeries(parser, value, target);
      return true;
    default:
      return false;
  }
}

}  // namespace

void ReadPts(Parser&, std::string_view name, zvu::BufferView value, uint64_t& member) {
  CheckSizeExact(Name(name, ".PTS"), 8, value);
  member = BigEndian(value);
}

void DecodeGeoPoint(Parser& parser, std::string_view name, zvu::BufferView value, GeoPoint& point) {
  const zvu::BufferView lat = value.size() >= 4 ? value.Sub(0, 4) : value.Sub(value.size());
  DecodeImapbExact(parser, Name(name, ".lat"), kImapbLatitude, lat, point.lat);
  const zvu::BufferView lon = value.size() >= 8 ? value.Sub(4, 4) : value.Sub(value.size());
  DecodeImapbExact(parser, Name(name, ".lon"), kImapbLongitude, lon, point.lon);
  if (value.size() > 8) {
    DecodeImapbExact(parser, Name(name, ".hae"), kImapbPointHeight, value.Sub(8), point.hae);
  } else {
    point.hae = std::numeric_limits<double>::quiet_NaN();
  }
}

void DecodeAirbaseLocations(Parser& parser, zvu::BufferView value) {
  AirbaseLocations& locations = parser.UAS.AirbaseLocations;
  zvu::BufferView rest = value;
  const BerElement takeOff = ReadBerElement("UAS.AirbaseLocations.TakeOff", rest, false);
  if (takeOff.overrun) {
    ReportCantExtract(parser, "UAS.AirbaseLocations", rest, takeOff.declared);
  } else {
    rest = rest.From(takeOff.value.end());
  }
  BerElement recovery;
  const bool hasRecovery = !rest.empty();
  if (hasRecovery) {
    recovery = ReadBerElement("UAS.AirbaseLocations.Recovery", rest, false);
    if (recovery.overrun) ReportCantExtract(parser, "UAS.AirbaseLocations", rest, recovery.declared);
  }

  DecodeGeoPoint(parser, "UAS.AirbaseLocations.TakeOff", takeOff.value, locations.takeOff);
  locations.takeOffSet = true;
  locations.recoverySameAsTakeOff = false;
  if (!hasRecovery) {
    locations.recovery = locations.takeOff;
    locations.recoverySameAsTakeOff = true;
    locations.recoverySet = true;
  } else if (recovery.value.empty()) {
    locations.recoverySet = false;
  } else {
    DecodeGeoPoint(parser, "UAS.AirbaseLocations.Recovery", recovery.value, locations.recovery);
    locations.recoverySet = true;
  }
}

void DecodeWavelength(Parser& parser, std::string_view name, zvu::BufferView element,
                      Wavelength& wavelength) {
  const auto id = ReadBer(BerMode::Oid, element.data(), element.size(), true);
  if (!id) throw ParseError(element.data(), Name(name, ".ID: invalid BER-OID"));
  wavelength.id = id->value;
  zvu::BufferView rest = element.From(id->next);
  for (auto [suffix, member] : {std::pair{".MIN", &wavelength.min}, std::pair{".MAX", &wavelength.max}}) {
    const std::string limit = Name(name, suffix);
    if (rest.size() < 4) ReportCantExtract(parser, limit, rest, 4);
    DecodeImapbExact(parser, limit, kImapbWavelength, rest.Sub(0, rest.size() < 4 ? 0 : 4), *member);
    rest = rest.Sub(4);
  }
  AssignText(wavelength.name, rest);
}

void DecodeWavelengthsList(Parser& parser, zvu::BufferView value) {
  WalkElements("WavelengthsList", value, [&](zvu::BufferView element) {
    Wavelength wavelength;
    DecodeWavelength(parser, "WavelengthsList", element, wavelength);
    parser.UAS.WavelengthsList.push_back(std::move(wavelength));
  });
}

void DecodeWaypointList(Parser& parser, zvu::BufferView value) {
  for (uint64_t n = 1; !value.empty(); ++n) {
    const std::string name = "UAS.WaypointList[" + std::to_string(n) + "]";
    const BerElement element = ReadBerElement(name, value, false);
    if (element.overrun) {
      ReportCantExtract(parser, name, value, element.declared);
      return;
    }
    value = value.From(element.value.end());

    Waypoint waypoint;
    const BerNumber id = ReadBerOid(Name(name, ".waypoint_id"), element.value);
    waypoint.waypointId = id.value;
    const std::string orderName = Name(name, ".prosecution_order");
    zvu::BufferView order = id.rest.Sub(0, 2);
    if (id.rest.size() <= 2) {
      order = id.rest.Sub(id.rest.size());
      ReportCantExtract(parser, orderName, id.rest, 2);
    }
    DecodeIntItem<Exact, 2>(orderName, order, waypoint.prosecutionOrder);
    const BerNumber info = ReadBerOid(Name(name, ".info_value"), id.rest.Sub(2));
    waypoint.infoValue = info.value;
    waypoint.mode = (info.value & 1) != 0;
    waypoint.source = (info.value & 2) != 0;
    DecodeGeoPoint(parser, Name(name, ".location"), info.rest, waypoint.location);
    parser.UAS.WaypointList.push_back(std::move(waypoint));
  }
}

bool DecodeVTargetPackItem(Parser& parser, uint8_t tag, zvu::BufferView value, VTargetPack& target) {
  return CatchItemError(parser, [&] {
    switch (tag) {
      case 1:
        DecodeIntItem<AtMost, 6>("VTargetPack.Centroid_PN", value, target.Centroid_PN);
        break;
      case 2:
        DecodeIntItem<AtMost, 6>("VTargetPack.BBox_TopLeft_PN", value, target.BBox_TopLeft_PN);
        break;
      case 3:
        DecodeIntItem<AtMost, 6>("VTargetPack.BBox_BottomRight_PN", value, target.BBox_BottomRight_PN);
        break;
      case 4:
        DecodeIntItem<Exact, 1>("VTargetPack.Priority", value, target.TargetPriority);
        break;
      case 5:
        DecodeIntItem<Exact, 1>("VTargetPack.Confidence", value, target.TargetConfidence);
        break;
      case 6:
        DecodeIntItem<AtMost, 2>("VTargetPack.History", value, target.History);
        break;
      case 7:
        DecodeIntItem<Exact, 1>("VTargetPack.TargetPixels_PC", value, target.TargetPixels_PC);
        break;
      case 8:
        DecodeIntItem<Exact, 3>("VTargetPack.TargetColor", value, target.TargetColor);
        break;
      case 9:
        DecodeIntItem<Exact, 3>("VTargetPack.TargetIntensity", value, target.TargetIntensity);
        break;
      case 10:
        DecodeImapbExact(parser, "VMTI.VTargetPack.LocLatOff", kImapbOffset, value, target.LocLatOff);
        break;
      case 11:
        DecodeImapbExact(parser, "VMTI.VTargetPack.LocLonOff", kImapbOffset, value, target.LocLonOff);
        break;
      case 12:
        DecodeImapbExact(parser, "VMTI.VTargetPack.Height", kImapbHeight, value, target.Height);
        break;
      case 13:
        DecodeImapbExact(parser, "VMTI.VTargetPack.BBox_TopLeft_LatOff", kImapbOffset, value,
                         target.BBox_TopLeft_LatOff);
        break;
      case 14:
        DecodeImapbExact(parser, "VMTI.VTargetPack.BBox_TopLeft_LonOff", kImapbOffset, value,
                         target.BBox_TopLeft_LonOff);
        break;
      case 15:
        DecodeImapbExact(parser, "VMTI.VTargetPack.BBox_BottomRight_LatOff", kImapbOffset, value,
                         target.BBox_BottomRight_LatOff);
        break;
      case 16:
        DecodeImapbExact(parser, "VMTI.VTargetPack.BBox_BottomRight_LonOff", kImapbOffset, value,
                         target.BBox_BottomRight_LonOff);
        break;
      case 17:
        DecodeLocationPack(parser, "VTargetPack.TargetLocation", value, target.TargetLocation);
        break;
      case 18:
        DecodeVecItems(parser, "VTargetPack.TargetBoundary", value, target.TargetBoundary);
        break;
      case 19:
        DecodeIntItem<AtMost, 4>("VTargetPack.Centroid_PixelRow", value, target.Centroid_PixelRow);
        break;
      case 20:
        DecodeIntItem<AtMost, 4>("VTargetPack.Centroid_PixelCol", value, target.Centroid_PixelCol);
        break;
      case 21:
        DecodeFpaIndex("VTargetPack.FPA_Index", value, target.FPA_Index);
        break;
      case 22:
        DecodeIntItem<AtMost, 6>("VTargetPack.AlgorithmId", value, target.AlgorithmID);
        break;
      case 23:
        StoreFirstByteThenCheck("VTargetPack.DetectionStatus", value, target.DetectionStatus);
        break;
      case 104:
        DecodeVTracker(parser, value, target);
        break;
      case 107:
        DecodeVObjectSeries(parser, value, target);
        break;
      default:
        if (!DecodeSubSet(parser, tag, value, target)) {
          ReportUnknownTag(parser, "VTargetPack.*", value.data(), tag, value.size());
        }
    }
  });
}

bool DecodeVTrackItemItem(Parser& parser, uint8_t tag, zvu::BufferView value, VTrackItem& item) {
  switch (tag) {
    case 1:
      ReadPts(parser, "VTrackItem", value, item.PTS);
      break;
    case 2:
      DecodeIntItem<AtMost, 6>("VTrackItem.Centroid_PN", value, item.Centroid_PN);
      break;
    case 3:
      DecodeIntItem<AtMost, 4>("VTrackItem.Centroid_PixelRow", value, item.Centroid_PixelRow);
      break;
    case 4:
      DecodeIntItem<AtMost, 4>("VTrackItem.Centroid_PixelCol", value, item.Centroid_PixelCol);
      break;
    case 5:
      DecodeIntItem<AtMost, 6>("VTrackItem.BBox_TopLeft_PN", value, item.BBox_TopLeft_PN);
      break;
    case 6:
      DecodeIntItem<AtMost, 6>("VTrackItem.BBox_BottomRight_PN", value, item.BBox_BottomRight_PN);
      break;
    case 7:
      StoreFirstByteThenCheck("VTrackItem.Priority", value, item.TargetPriority);
      break;
    case 8:
      StoreFirstByteThenCheck("VTrackItem.Confidence", value, item.TargetConfidence);
      break;
    case 9:
      DecodeIntItem<AtMost, 2>("VTrackItem.History", value, item.History);
      break;
    case 10:
      StoreFirstByteThenCheck("VTrackItem.TargetPixels_PC", value, item.TargetPixels_PC);
      break;
    case 11:
      DecodeIntItem<Exact, 3>("VTrackItem.TargetColor", value, item.TargetColor);
      break;
    case 12:
      DecodeIntItem<Exact, 3>("VTrackItem.TargetIntensity", value, item.TargetIntensity);
      break;
    case 13:
      DecodeLocationPack(parser, "VTrackItem.TargetLocation", value, item.TargetLocation);
      break;
    case 14:
      DecodeVecItems(parser, "VTrackItem.TargetBoundary", value, item.TargetBoundary);
      break;
    case 15:
      DecodeVelocityPack(parser, "VTrackItem.Velocity", value, item.Velocity);
      break;
    case 16:
      DecodeVelocityPack(parser, "VTrackItem.Acceleration", value, item.Acceleration);
      break;
    case 17:
      DecodeFpaIndex("VTrackItem.FPA_Index", value, item.FPA_Index);
      break;
    case 18:
      DecodeIntItem<Exact, 3>("VTrackItem.MIFrameNumber", value, item.MIFrameNumber);
      break;
    case 19:
      AssignBytes(item.MIID, value);
      break;
    case 20:
      DecodeIntItem<Exact, 3>("VTrackItem.FrameWidth", value, item.FrameWidth);
      break;
    case 21:
      DecodeIntItem<Exact, 3>("VTrackItem.FrameHeight", value, item.FrameHeight);
      break;
    case 22:
      DecodeImapbExact(parser, "VTrackItem.SourceSensorHFOV", kImapbFieldOfView, value,
                       item.SourceSensorHFOV);
      break;
    case 23:
      DecodeImapbExact(parser, "VTrackItem.SourceSensorVFOV", kImapbFieldOfView, value,
                       item.SourceSensorVFOV);
      break;
    case 24:
      AssignText(item.MIURL, value);
      break;
    default:
      return DecodeSubSet(parser, tag, value, item);
  }
  return true;
}

void DecodeVTracker(Parser& parser, zvu::BufferView value, VTargetPack& target) {
  const std::string_view set = "VTargetPack.VTracker_LS";
  VTrackerSet& tracker = target.VTracker_LS;
  WalkNestedSet(set, value, false, [&](const KlvSlice& slice, const uint8_t* element) {
    const zvu::BufferView v = slice.value;
    switch (slice.tag) {
      case 1:
        DecodeIdentifier(AppendTextPrefix(".Track_ID"), v, tracker.Track_ID);
        break;
      case 2:
        CheckSizeExact(AppendTextPrefix(".Detection_Status"), 1, v);
        target.DetectionStatus = v[0];
        break;
      case 3:
        CheckSizeAtMost(AppendTextPrefix(".Start_Timestamp"), 8, v);
        tracker.Start_Timestamp = BigEndian(v);
        break;
      case 4:
        CheckSizeAtMost(AppendTextPrefix(".End_Timestamp"), 8, v);
        tracker.End_Timestamp = BigEndian(v);
        break;
      case 5:
        DecodeVecItems(parser, AppendTextPrefix(".BoundingBox"), v, tracker.BoundingBox);
        break;
      case 6:
        AssignText(tracker.Algorithm, v);
        break;
      case 7:
        CheckSizeExact(AppendTextPrefix(".Confidence"), 1, v);
        tracker.TrackerConfidence = v[0];
        break;
      case 8:
        break;  // The number of locus points follows from the locus itself.
      case 9:
        DecodeVecItems(parser, AppendTextPrefix(".Locus"), v, tracker.Locus);
        break;
      case 10:
        DecodeVelocityPack(parser, AppendTextPrefix(".Velocity"), v, tracker.Velocity);
        break;
      case 11:
        DecodeVelocityPack(parser, AppendTextPrefix(".Acceleration"), v, tracker.Acceleration);
        break;
      case 12:
        DecodeIntItem<AtMost, 8>(AppendTextPrefix(".AlgorithmID"), v, target.AlgorithmID);
        break;
      default:
        ReportUnknownTag(parser, set, element, v.size());
    }
  });
}

}  // namespace geoklv
