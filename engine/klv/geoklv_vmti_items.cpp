// The VMTI, VTrack and security dispatch maps, the items of one algorithm or ontology element,
// and the nested sets that a VMTI target or a VTrack point carries (mask, objects, features,
// image chips).
#include <algorithm>

#include "klv/geoklv_decoders.h"
#include "klv/geoklv_primitives.h"

namespace geoklv {

namespace {

// Fills one object from its nested set; the single object and the object series both come through
// here. The set name is passed in so that messages tell which of the two was being read. Items
// that are not sent leave the members of the object untouched.
void DecodeObject(Parser& parser, std::string_view setName, zvu::BufferView value, VObject& object) {
  WalkNestedSet(setName, value, true, [&](const KlvSlice& slice, const uint8_t* element) {
    switch (slice.tag) {
      case 1:
        AssignText(object.Ontology, slice.value);
        break;
      case 2:
        AssignText(object.OntologyClass, slice.value);
        break;
      case 3:
        DecodeIntItem<AtMost, 8>(Name(setName, ".OntologyID"), slice.value, object.OntologyID);
        break;
      case 4:
        DecodeImapbItem(parser, Name(setName, ".Confidence"), kSpecPercent3, slice.value, object.Confidence);
        break;
      case 5: {
        // Kept in a named string because the callback and DecodeVFeatureItems only hold a view of
        // it; it has to live until the walk is over.
        const std::string series = Name(setName, ".VFeatureSeries");
        WalkElements(series, slice.value, [&](zvu::BufferView feature) {
          // A fresh feature for each element, so an item missing from one does not take over the
          // value of the element before. It is added only after its decoding has returned.
          VFeature decoded;
          DecodeVFeatureItems(parser, series, feature, decoded);
          object.VFeatureSeries.push_back(decoded);
        });
        break;
      }
      default:
        ReportUnknownTag(parser, setName, element, slice.value.size());
    }
  });
}

// Shared by the single chip and the chip series. The embedded image is stored as the bytes that
// came, without being decoded.
void DecodeChip(Parser& parser, std::string_view setName, zvu::BufferView value, VChip& chip) {
  WalkNestedSet(setName, value, false, [&](const KlvSlice& slice, const uint8_t* element) {
    switch (slice.tag) {
      case 1:
        AssignText(chip.ImageType, slice.value);
        break;
      case 2:
        AssignText(chip.ImageURI, slice.value);
        break;
      case 3:
        AssignBytes(chip.EmbeddedImage, slice.value);
        break;
      default:
        ReportUnknownTag(parser, setName, element, slice.value.size());
    }
  });
}

// Pixel numbers, each behind its own BER length.
void DecodeNumbers(std::string_view name, zvu::BufferView value, std::vector<uint64_t>& list) {
  // The view is passed by value, so moving it forward here does not affect the caller.
  while (!value.empty()) {
    const BerElement number = ReadBerElement(name, value, false);
    // A number that claims more bytes than are left ends the list without a report. The numbers
    // read before it are kept.
    if (number.overrun) return;
    // Each number is plain big-endian, not BER-OID; only its length is BER. The bytes 01 05 02 01
    // 00 give 5 and 256.
    list.push_back(BigEndian(number.value));
    value = value.From(number.value.end());
  }
}

// Does not check the size: an empty value gives 0, and bytes after the first are ignored. A
// handler that needs exactly one byte has to check that itself, as VTrack tags 4 and 9 do.
void DecodeFirstByteItem(zvu::BufferView value, uint8_t& member) { member = value.empty() ? 0 : value[0]; }

}  // namespace

// Puts the text behind a fixed set name. The text has to bring its own dot, as in the other calls
// of Name here: ".X" gives "VTargetPack.VTracker_LS.X".
std::string AppendTextPrefix(std::string_view text) { return Name("VTargetPack.VTracker_LS", text); }

// Decodes a single item whose tag the caller has already read. The switch runs inside
// CatchItemError, and the caller gets the result of that call. Items already stored in the element
// are not touched by a later one with another tag.
bool DecodeAlgorithmItem(Parser& parser, uint8_t tag, zvu::BufferView value, Algorithm_LS& element) {
  return CatchItemError(parser, [&] {
    switch (tag) {
      case 1:
        DecodeIntItem<AtMost, 8>("VMTI.AlgorithmSeries[n].AlgorithmID", value, element.AlgorithmID);
        break;
      case 2:
        AssignText(element.Name, value);
        break;
      case 3:
        AssignText(element.Version, value);
        break;
      case 4:
        AssignText(element.Class, value);
        break;
      case 5:
        DecodeIntItem<AtMost, 8>("VMTI.AlgorithmSeries[n].nFrames", value, element.nFrames);
        break;
      default:
        // The tag is passed along because there is no pointer to the start of the element here,
        // unlike in the set walks; only the value is at hand.
        ReportUnknownTag(parser, "VMTI.AlgorithmSeries[n].*", value.data(), tag, value.size());
    }
  });
}

// Works like DecodeAlgorithmItem, for one item of an ontology element. Both identifiers are
// integers of at most eight bytes.
bool DecodeOntologyItem(Parser& parser, uint8_t tag, zvu::BufferView value, Ontology_LS& element) {
  return CatchItemError(parser, [&] {
    switch (tag) {
      case 1:
        DecodeIntItem<AtMost, 8>("VMTI.OntologySeries[n].OntologyID", value, element.OntologyID);
        break;
      case 2:
        DecodeIntItem<AtMost, 8>("VMTI.OntologySeries[n].ParentID", value, element.ParentID);
        break;
      case 3:
        AssignText(element.Ontology, value);
        break;
      case 4:
        AssignText(element.OntologyClass, value);
        break;
      case 5:
        AssignText(element.Text5, value);
        break;
      case 6:
        AssignText(element.Text6, value);
        break;
      default:
        ReportUnknownTag(parser, "VMTI.OntologySeries[n].*", value.data(), tag, value.size());
    }
  });
}

// Writes straight into the target's mask, without a local copy. Numbers read before an error
// therefore stay, and a second mask set for the same target adds to the same lists.
void DecodeVMaskSet(Parser& parser, zvu::BufferView value, TargetSubSets& target) {
  const std::string_view set = "VTargetPack.VMask_LS";
  WalkNestedSet(set, value, false, [&](const KlvSlice& slice, const uint8_t* element) {
    if (slice.tag == 1) {
      DecodeNumbers("VTargetPack.VMask_LS.Polygon", slice.value, target.VMask_LS.Polygon);
    } else if (slice.tag == 2) {
      DecodeNumbers("VTargetPack.VMask_LS.Bitmask", slice.value, target.VMask_LS.Bitmask);
    } else {
      ReportUnknownTag(parser, set, element, slice.value.size());
    }
  });
}

// Decodes into a local object and appends it only when DecodeObject has returned, so an exception
// leaves the target's list unchanged.
void DecodeVObjectSet(Parser& parser, zvu::BufferView value, TargetSubSets& target) {
  VObject object;
  DecodeObject(parser, "VTargetPack.VObject_LS", value, object);
  target.VObject_LS.push_back(std::move(object));
}

// The objects go into the same list as those from DecodeVObjectSet, so both forms can occur for
// one target and end up in order of arrival. When one element throws, the objects before it are
// already in the list.
void DecodeVObjectSeries(Parser& parser, zvu::BufferView value, TargetSubSets& target) {
  const std::string_view set = "VTargetPack.VObjectSeries_LS";
  WalkElements(set, value, [&](zvu::BufferView element) {
    VObject object;
    DecodeObject(parser, set, element, object);
    target.VObject_LS.push_back(std::move(object));
  });
}

// Reads tags 1 and 2 only; tags 3 and 4 are the business of DecodeVFeatureItems and count as
// unknown here. The target has one such feature, not a list, so a later set writes over the same
// two texts.
void DecodeVFeatureSet(Parser& parser, zvu::BufferView value, TargetSubSets& target) {
  const std::string_view set = "VTargetPack.VFeature_LS";
  WalkNestedSet(set, value, false, [&](const KlvSlice& slice, const uint8_t* element) {
    if (slice.tag == 1) {
      AssignText(target.VFeature_LS.Schema, slice.value);
    } else if (slice.tag == 2) {
      AssignText(target.VFeature_LS.SchemaFeature, slice.value);
    } else {
      ReportUnknownTag(parser, set, element, slice.value.size());
    }
  });
}

// Like the single object, the chip is appended only after it has been read completely.
void DecodeVChipSet(Parser& parser, zvu::BufferView value, TargetSubSets& target) {
  VChip chip;
  DecodeChip(parser, "VTargetPack.VChip_LS", value, chip);
  target.VChip_LS.push_back(std::move(chip));
}

// Each element is a complete chip set. The chips share the list that DecodeVChipSet fills.
void DecodeVChipSeries(Parser& parser, zvu::BufferView value, TargetSubSets& target) {
  const std::string_view set = "VTargetPack.VChipSeries_LS";
  WalkElements(set, value, [&](zvu::BufferView element) {
    VChip chip;
    DecodeChip(parser, set, element, chip);
    // Moved rather than copied, as the chip may carry a whole embedded image.
    target.VChip_LS.push_back(std::move(chip));
  });
}

// Reads the number and the confidence of a feature, tags 3 and 4. DecodeObject calls it for each
// element of a feature series, DecodeVFeatureLS for a feature on its own. An item that is absent
// leaves its member as the caller set it.
void DecodeVFeatureItems(Parser& parser, std::string_view name, zvu::BufferView value, VFeature& feature) {
  WalkNestedSet(name, value, false, [&](const KlvSlice& slice, const uint8_t* element) {
    if (slice.tag == 3) {
      DecodeIntItem<AtMost, 8>(Name(name, ".OntologyID"), slice.value, feature.OntologyID);
    } else if (slice.tag == 4) {
      DecodeImapbItem(parser, Name(name, ".Confidence"), kSpecPercent3, slice.value, feature.Confidence);
    } else {
      ReportUnknownTag(parser, name, element, slice.value.size());
    }
  });
}

// Supplies the set name only. DecodeVFeatureSet uses the same name in its messages but reads other
// tags into another type, so the two cannot stand in for each other.
void DecodeVFeatureLS(Parser& parser, zvu::BufferView value, VFeature& feature) {
  DecodeVFeatureItems(parser, "VTargetPack.VFeature_LS", value, feature);
}

// The plain items are tags 1 to 13. Tags 101 to 103 carry whole series, which are passed on
// together with the parser and the list they are to fill.
DispatchMap BuildVMTIDispatchMap() {
  return {
      {1, [](Parser* p, zvu::BufferView v) { p->VMTI.Checksum = ReadChecksumItem("VMTI.Checksum", v); }},
      {2, [](Parser* p, zvu::BufferView v) { ReadPts(*p, "VMTI", v, p->VMTI.PTS); }},
      {3, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->VMTI.SystemName); }},
      {4,
       [](Parser* p, zvu::BufferView v) {
         DecodeIntItem<AtMost, 2>("VMTI.VersionNumber", v, p->VMTI.VersionNumber);
       }},
      {5, [](Parser* p,
             zvu::BufferView v) { DecodeIntItem<AtMost, 3>("VMTI.TotalTargets", v, p->VMTI.TotalTargets); }},
      {6,
       [](Parser* p, zvu::BufferView v) {
         // At most three bytes, so the largest count is 16777215; smaller numbers may be sent in
         // fewer bytes.
         DecodeIntItem<AtMost, 3>("VMTI.ReportedTargets", v, p->VMTI.ReportedTargets);
       }},
      {7,
       [](Parser* p, zvu::BufferView v) {
         DecodeIntItem<AtMost, 3>("VMTI.MIFrameNumber", v, p->VMTI.MIFrameNumber);
       }},
      {8, [](Parser* p,
             zvu::BufferView v) { DecodeIntItem<AtMost, 3>("VMTI.FrameWidth", v, p->VMTI.FrameWidth); }},
      {9, [](Parser* p,
             zvu::BufferView v) { DecodeIntItem<AtMost, 3>("VMTI.FrameHeight", v, p->VMTI.FrameHeight); }},
      {10, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->VMTI.SourceSensor); }},
      {11,
       [](Parser* p, zvu::BufferView v) {
         // Both fields of view use one mapping, so a change to it affects tag 12 as well.
         DecodeImapbExact(*p, "VMTI.SourceSensorHFOV", kImapbFieldOfView, v, p->VMTI.SourceSensorHFOV);
       }},
      {12,
       [](Parser* p, zvu::BufferView v) {
         DecodeImapbExact(*p, "VMTI.SourceSensorVFOV", kImapbFieldOfView, v, p->VMTI.SourceSensorVFOV);
       }},
      {13, [](Parser* p, zvu::BufferView v) { AssignBytes(p->VMTI.MIID, v); }},
      {101,
       [](Parser* p, zvu::BufferView v) { ParseVTargetSeries("VTargetPack", v, *p, p->VMTI.VTargetSeries); }},
      {102, [](Parser* p,
               zvu::BufferView v) { ParseAlgorithmSeries("Algorithm_LS", v, *p, p->VMTI.AlgorithmSeries); }},
      {103, [](Parser* p,
               zvu::BufferView v) { ParseOntologySeries("Ontology_LS", v, *p, p->VMTI.OntologySeries); }},
  };
}

// Values of the track as a whole are stored in the parser's VTrack member; the points of tag 101
// are left to ParseVTrackItemSeries.
DispatchMap BuildVTrackDispatchMap() {
  return {
      {1, [](Parser* p, zvu::BufferView v) { p->VTrack.Checksum = ReadChecksumItem("VTrack.Checksum", v); }},
      {2, [](Parser* p, zvu::BufferView v) { ReadPts(*p, "VTrack", v, p->VTrack.PTS); }},
      {3,
       [](Parser* p, zvu::BufferView v) {
         // Must come before the copy, which takes every byte of the value and has no limit of its
         // own.
         CheckSizeExact("VTrack.Track_ID", 16, v);
         std::copy(v.begin(), v.end(), p->VTrack.Track_ID.begin());
       }},
      // The byte is kept even when the size check then fails.
      {4,
       [](Parser* p, zvu::BufferView v) {
         DecodeFirstByteItem(v, p->VTrack.Detection_Status);
         CheckSizeExact("VTrack.Detection_Status", 1, v);
       }},
      {5,
       [](Parser* p, zvu::BufferView v) {
         DecodeIntItem<AtMost, 8>("VTrack.Start_Timestamp", v, p->VTrack.Start_Timestamp);
       }},
      {6,
       [](Parser* p, zvu::BufferView v) {
         DecodeIntItem<AtMost, 8>("VTrack.End_Timestamp", v, p->VTrack.End_Timestamp);
       }},
      {7, [](Parser* p,
             zvu::BufferView v) { DecodeVecItems(*p, "VTrack.BoundingBox", v, p->VTrack.BoundingBox); }},
      {8, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->VTrack.Algorithm); }},
      {9,
       [](Parser* p, zvu::BufferView v) {
         // Same order as for tag 4: the byte is stored first and the size checked afterwards. An
         // empty value therefore stores 0 and then fails the check.
         DecodeFirstByteItem(v, p->VTrack.Confidence);
         CheckSizeExact("VTrack.Confidence", 1, v);
       }},
      {10, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->VTrack.SystemName); }},
      {11,
       [](Parser* p, zvu::BufferView v) {
         DecodeIntItem<AtMost, 2>("VTrack.VersionNumber", v, p->VTrack.VersionNumber);
       }},
      {12, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->VTrack.SourceSensor); }},
      {13, [](Parser*, zvu::BufferView) {}},  // N_TrackPoints: accepted and dropped.
      {101, [](Parser* p, zvu::BufferView v) { ParseVTrackItemSeries(*p, v); }},
  };
}

// The tags have a gap: 15 to 21 have no handler. The one-byte items take the first byte whatever
// the size, while the version must have exactly two. The object country codes go through their own
// UTF-16 decoder instead of DecodeText.
DispatchMap BuildSMDispatchMap() {
  return {
      {1, [](Parser* p, zvu::BufferView v) { DecodeFirstByteItem(v, p->SM.SecurityClassification); }},
      {2, [](Parser* p, zvu::BufferView v) { DecodeFirstByteItem(v, p->SM.CRICountryCodingMethod); }},
      {3, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->SM.ClassifyingCountry); }},
      {4, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->SM.SecuritySCI_SHI_Information); }},
      {5, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->SM.Caveats); }},
      {6, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->SM.ReleasingInstructions); }},
      {7, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->SM.ClassifiedBy); }},
      {8, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->SM.DerivedFrom); }},
      {9, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->SM.ClassificationReason); }},
      {10, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->SM.DeclassificationDate); }},
      {11, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->SM.ClassificationAndMarkingSystem); }},
      {12, [](Parser* p, zvu::BufferView v) { DecodeFirstByteItem(v, p->SM.ObjectCountryCodingMethod); }},
      {13, [](Parser* p, zvu::BufferView v) { DecodeObjectCountryCodes(*p, v); }},
      {14, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->SM.ClassificationComments); }},
      {22, [](Parser* p, zvu::BufferView v) { DecodeIntItem<Exact, 2>("SM.Version", v, p->SM.Version); }},
      {23, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->SM.CRICountryCMVersionDate); }},
      {24, [](Parser* p, zvu::BufferView v) { DecodeText(v, p->SM.ObjectCountryCMVersionDate); }},
  };
}

}  // namespace geoklv
