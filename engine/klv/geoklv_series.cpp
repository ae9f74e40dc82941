// The series of the VMTI and VTrack sets (lists of small local sets, each behind its own BER
// length) and the UAS packs that sit beside them: the image horizon and control commands.
#include <cstring>

#include "klv/geoklv_decoders.h"
#include "klv/geoklv_primitives.h"

namespace geoklv {

namespace {

// Says where a bad element length or id goes: Thrown lets the ParseError leave the walk, Recorded
// puts it in parser.errors and ends the walk. A bad item slice is recorded under both.
enum class ErrorForm { Thrown, Recorded };

// The two views do not own their text, so the name handed to a Parse function has to outlive the
// walk. It does, as the rule lives only for that call.
struct SeriesRule {
  std::string_view elementName;  // Opens the element and id errors.
  std::string_view itemPrefix;   // Opens the item slice errors (followed by ".*").
  const char* idError;           // Null: the elements carry no id.
  ErrorForm form;
};

// One walk for the four series. Every pass moves past what it has read: a length that runs
// past the series or the element ends it.
template <typename Element, typename ItemDecoder>
void WalkSeries(Parser& parser, const SeriesRule& rule, zvu::BufferView series, std::vector<Element>& list,
                ItemDecoder decodeItem) {
  const std::string slicePrefix = Name(rule.itemPrefix, ".*");
  while (!series.empty()) {
    BerElement element;
    if (rule.form == ErrorForm::Thrown) {
      element = ReadBerElement(rule.elementName, series, false);
    } else {
      try {
        element = ReadBerElement(rule.elementName, series, false);
      } catch (const ParseError& error) {
        parser.errors.push_back(error);
        return;
      }
    }
    // The next element starts where this value ends. From clamps to the view, so the last element
    // leaves the series empty and the loop stops.
    series = series.From(element.value.end());
    // An element that claims more bytes than are left adds no record; the records before it stay
    // in the list.
    if (element.overrun) return;

    zvu::BufferView items = element.value;
    uint64_t id = 0;
    // The id is read before the record is added, so an element with a bad id leaves nothing in the
    // list. BER-OID carries seven bits per byte, the high bit meaning that more follow: 0x81 0x00
    // is 128.
    if (rule.idError != nullptr) {
      const auto field = ReadBer(BerMode::Oid, items.data(), items.size(), true);
      if (!field) {
        ParseError error(items.data(), rule.idError);
        if (rule.form == ErrorForm::Thrown) throw error;
        parser.errors.push_back(std::move(error));
        return;
      }
      id = field->value;
      items = items.From(field->next);
    }
    Element& record = list.emplace_back();
    // Algorithm_LS and Ontology_LS have no member called id. The compile-time test drops the
    // assignment for them; a plain if would not compile.
    if constexpr (requires { record.id; }) record.id = id;

    while (!items.empty()) {
      KlvSlice slice;
      ParseError error;
      // A broken item ends only its own element. The record keeps what was decoded so far, and the
      // outer loop goes on with the next element because the series has already moved past this
      // one.
      if (!ReadKlvSlice(slicePrefix, items, slice, error)) {
        parser.errors.push_back(std::move(error));
        break;
      }
      if (slice.overrun) break;
      // items still starts at the current item here, so the decoder gets a pointer to its tag
      // byte. Advancing first would hand it the following item.
      if (decodeItem(slice, record, items.data())) record.presentTags.insert(slice.tag);
      items = items.From(slice.value.end());
    }
  }
}

}  // namespace

void ParseVTargetSeries(std::string_view name, zvu::BufferView value, Parser& parser,
                        std::vector<VTargetPack>& list) {
  const SeriesRule rule{name, name, "VTargetPack.id problem decoding BER OID", ErrorForm::Thrown};
  WalkSeries(parser, rule, value, list, [&](const KlvSlice& slice, VTargetPack& target, const uint8_t*) {
    return DecodeVTargetPackItem(parser, slice.tag, slice.value, target);
  });
}

void ParseAlgorithmSeries(std::string_view name, zvu::BufferView value, Parser& parser,
                          std::vector<Algorithm_LS>& list) {
  // With a null idError the items start directly behind the element length. WriteAlgorithm matches
  // this: it writes AlgorithmID as an ordinary item.
  const SeriesRule rule{name, name, nullptr, ErrorForm::Thrown};
  WalkSeries(parser, rule, value, list, [&](const KlvSlice& slice, Algorithm_LS& element, const uint8_t*) {
    return DecodeAlgorithmItem(parser, slice.tag, slice.value, element);
  });
}

void ParseOntologySeries(std::string_view name, zvu::BufferView value, Parser& parser,
                         std::vector<Ontology_LS>& list) {
  const SeriesRule rule{name, name, nullptr, ErrorForm::Thrown};
  WalkSeries(parser, rule, value, list, [&](const KlvSlice& slice, Ontology_LS& element, const uint8_t*) {
    return DecodeOntologyItem(parser, slice.tag, slice.value, element);
  });
}

void ParseVTrackItemSeries(Parser& parser, zvu::BufferView value) {
  const SeriesRule rule{"VTrackSeries", "VTrackItem", "VTrackItem.id problem decoding BER OID",
                        ErrorForm::Recorded};
  // Records go straight into the parser's VTrack record. The walk appends and does not clear, so a
  // second series in the same record adds to the first.
  WalkSeries(parser, rule, value, parser.VTrack.VTrackItemSeries,
             [&](const KlvSlice& slice, VTrackItem& item, const uint8_t* tagByte) {
               // The decoder catches nothing: its errors are recorded here and the tag is not
               // counted; a tag it does not know is reported here.
               try {
                 if (DecodeVTrackItemItem(parser, slice.tag, slice.value, item)) return true;
                 ReportUnknownTag(parser, "VTrackItem", tagByte, slice.value.size());
               } catch (const ParseError& error) {
                 parser.errors.push_back(error);
               }
               return false;
             });
}

void DecodeImageHorizonPixelPack(Parser& parser, zvu::BufferView value) {
  // Four pixel bytes alone, or followed by four coordinates of four bytes: 4 + 4 x 4 = 20. The
  // test comes first because indexing a view checks no bounds.
  if (value.size() != 4 && value.size() != 20) {
    throw ParseError(value.data(),
                     "UAS.ImageHorizonPixelPack size=" + std::to_string(value.size()) + " check failed");
  }
  ImageHorizonPixelPack& pack = parser.UAS.ImageHorizonPixelPack;
  pack.x0 = value[0];
  pack.y0 = value[1];
  pack.x1 = value[2];
  pack.y1 = value[3];
  pack.hasLatLon = value.size() == 20;
  if (!pack.hasLatLon) return;
  int32_t* coordinates[] = {&pack.lat0, &pack.lon0, &pack.lat1, &pack.lon1};
  // The coordinates start at bytes 4, 8, 12 and 16, in the order of the pointer table. Going
  // through uint32_t keeps the bit pattern, so FF FF FF FF becomes -1.
  for (int i = 0; i < 4; ++i) {
    *coordinates[i] = static_cast<int32_t>(static_cast<uint32_t>(BigEndian(value.Sub(4 + 4 * i, 4))));
  }
}

// Reads an id, a text length, the text and an optional time: 05 03 41 42 43 gives id 5, a
// three-byte text and time 0. The entry is appended after the last check, so a thrown error leaves
// the list unchanged.
void DecodeControlCommand(Parser& parser, zvu::BufferView value) {
  const auto id = ReadBer(BerMode::Oid, value.data(), value.size(), true);
  if (!id) throw ParseError(value.data(), "UAS.ControlCommand invalid BER-OID id");
  const zvu::BufferView rest = value.From(id->next);
  const auto length = ReadBer(BerMode::Auto, rest.data(), rest.size(), false);
  if (!length) throw ParseError(rest.data(), "UAS.ControlCommand invalid BER string length");
  if (length->value > 127) throw ParseError(value.data(), "UAS.ControlCommand length exceeds 127");
  const zvu::BufferView text = rest.From(length->next);
  // Sub clamps silently, so without this test a truncated command would be stored as if it were
  // whole.
  if (text.size() < length->value) {
    throw ParseError(value.data(),
                     "UAS.ControlCommand: not enough data for size=" + std::to_string(length->value));
  }
  ControlCommand entry;
  entry.id = id->value;
  AssignText(entry.command, text.Sub(0, length->value));
  const zvu::BufferView after = text.Sub(length->value);
  if (!after.empty() && after.size() != 8) {
    throw ParseError(after.data(),
                     "UAS.ControlCommand: data following cmd string should be empty or 8 bytes");
  }
  entry.time = after.empty() ? 0 : BigEndian(after);
  parser.UAS.ControlCommand.push_back(std::move(entry));
}

}  // namespace geoklv
