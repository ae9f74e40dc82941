/*
 * Turns plain detection values into tagged, length-prefixed items at the end of the caller's chunk
 * list. Nested content is first collected in a local list, because its length has to stand in
 * front of it and is known only once the content is complete. WriteTarget and WriteVmtiHeaderFor
 * fill a struct and pass it to the fuller writer. No state is kept between calls, so the order of
 * the items in the output is the order of the calls.
 */
#include "klv/geoklv_target_report_writer.h"

#include <algorithm>

#include "klv/geoklv_primitives.h"

namespace geoklv {

namespace {

// The pack's chunks flattened into one chunk behind their total length.
void AppendPack(KlvChunkList& pack, KlvChunkList& list) {
  std::vector<uint8_t> bytes;
  AppendChunksTo(pack, bytes);
  WriteBer(bytes.size(), BerMode::Auto, list);
  list.AppendBytes(bytes.data(), bytes.size());
}

void AppendTriple(const std::array<double, 3>& values, const Imapb& imapb, KlvChunkList& list) {
  for (double value : values) AppendImapbValue(value, imapb, list);
}

// w x (row - 1) + column, or 0 without a frame width or a row.
uint64_t PixelNumber(int64_t width, int64_t row, int64_t column) {
  // Rows and columns count from 1. With width 1920, row 2 and column 5 give 1920 x 1 + 5 = 1925.
  // The 64-bit operands keep the product from overflowing 32 bits.
  if (row <= 0 || width <= 0) return 0;
  return static_cast<uint64_t>(width * (row - 1) + column);
}

}  // namespace

void AppendLocationPack(const Vec3Pack& pack, KlvChunkList& list) {
  KlvChunkList bytes;
  AppendImapbValue(pack.value[0], kImapbLatitude, bytes);
  AppendImapbValue(pack.value[1], kImapbLongitude, bytes);
  AppendImapbValue(pack.value[2], kImapbHeight, bytes);
  // The pack carries no flags, so its length alone tells a reader what it holds. Correlations
  // therefore bring the deviations along even when hasSigma is false; otherwise they would be read
  // as deviations.
  if (pack.hasSigma || pack.hasRho) AppendTriple(pack.sigma, kImapbSigma, bytes);
  if (pack.hasRho) AppendTriple(pack.rho, kImapbRho, bytes);
  AppendPack(bytes, list);
}

void AppendVelocityPack(const Vec3Pack& pack, KlvChunkList& list) {
  KlvChunkList bytes;
  AppendTriple(pack.value, kImapbVelocity, bytes);
  if (pack.hasSigma || pack.hasRho) AppendTriple(pack.sigma, kImapbSigma, bytes);
  if (pack.hasRho) AppendTriple(pack.rho, kImapbRho, bytes);
  AppendPack(bytes, list);
}

void WriteTargetPack(int32_t frameWidth, const TargetReport& t, KlvChunkList& list) {
  KlvChunkList id;
  // The step through uint32_t stops sign extension: id -1 is written as 4294967295 and not as a
  // full 64-bit value.
  WriteBer(static_cast<uint64_t>(static_cast<uint32_t>(t.id)), BerMode::Oid, id);

  KlvChunkList items;
  const int64_t w = frameWidth;
  const int64_t rows = int64_t{t.top} + t.bottom;
  AppendByte(items, 1);
  // The centre is the mean of opposite edges, halves rounded up. Top 10 and bottom 13 give row 12,
  // left 100 and right 103 give column 102, so width 1920 yields 1920 x 11 + 102 = 21222.
  AppendMinimalUInt(rows <= 0 ? 0 : PixelNumber(w, (rows + 1) / 2, (int64_t{t.left} + t.right + 1) / 2),
                    items, 6);
  AppendByte(items, 2);
  AppendMinimalUInt(PixelNumber(w, t.top, t.left), items, 6);
  AppendByte(items, 3);
  AppendMinimalUInt(PixelNumber(w, t.bottom, t.right), items, 6);
  const double lat = t.location.value[0];
  const double lon = t.location.value[1];
  // NaN fails these comparisons, so a NaN latitude or longitude leaves the location item out just
  // as an out-of-range one does.
  if (lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180) {
    AppendByte(items, 17);
    AppendLocationPack(t.location, items);
  }
  AppendByte(items, 5);
  WriteBer(1, BerMode::Auto, items);
  // Values above 100 are capped: 255 is written as 100.
  AppendByte(items, std::min<uint8_t>(t.confidence, 100));
  if (t.history != 0) {
    AppendByte(items, 6);
    AppendMinimalUInt(static_cast<uint16_t>(t.history), items, 2);
  }
  if (t.algorithmId != 0) {
    AppendByte(items, 22);
    AppendMinimalUInt(t.algorithmId, items, 8);
  }

  // The length covers the id as well as the items, and is taken before the lists are moved. The id
  // goes first because WalkSeries reads it directly behind the length.
  WriteBer(id.ByteCount() + items.ByteCount(), BerMode::Auto, list);
  list.MoveFrom(id);
  list.MoveFrom(items);
}

void WriteTarget(const TargetBox& box, int32_t frameWidth, const Vec3Pack& location, int32_t id,
                 uint8_t confidence, KlvChunkList& list) {
  // history and algorithmId keep their zero defaults, so items 6 and 22 are not written on this
  // path.
  TargetReport report;
  report.id = id;
  report.left = box.left;
  report.top = box.top;
  report.right = box.right;
  report.bottom = box.bottom;
  report.location = location;
  report.confidence = confidence;
  WriteTargetPack(frameWidth, report, list);
}

void WriteVmtiHeader(const VmtiHeader& h, KlvChunkList& list) {
  uint8_t pts[8];
  // Most significant byte first: i = 0 shifts by 56 and i = 7 by 0. All eight bytes are sent,
  // leading zeros included.
  for (int i = 0; i < 8; ++i) pts[i] = static_cast<uint8_t>(h.pts >> (8 * (7 - i)));
  AppendByte(list, 2);
  AppendBytesItem(pts, sizeof(pts), list);
  // These four are written even when zero, unlike the names and the version number below.
  const std::pair<uint8_t, uint32_t> counts[] = {
      {5, h.totalTargets}, {6, h.reportedTargets}, {8, h.frameWidth}, {9, h.frameHeight}};
  for (const auto& [tag, value] : counts) {
    AppendByte(list, tag);
    AppendMinimalUInt(value, list, 3);
  }
  if (!h.systemName.empty()) {
    AppendByte(list, 3);
    AppendBytesItem(reinterpret_cast<const uint8_t*>(h.systemName.data()), h.systemName.size(), list);
  }
  if (h.versionNumber != 0) {
    AppendByte(list, 4);
    AppendMinimalUInt(h.versionNumber, list, 2);
  }
  if (!h.sourceSensor.empty()) {
    AppendByte(list, 10);
    AppendBytesItem(reinterpret_cast<const uint8_t*>(h.sourceSensor.data()), h.sourceSensor.size(), list);
  }
}

void WriteVmtiHeaderFor(uint32_t targetCount, uint32_t frameWidth, uint32_t frameHeight, uint64_t pts,
                        KlvChunkList& list) {
  VmtiHeader header;
  header.pts = pts;
  header.totalTargets = targetCount;
  header.reportedTargets = targetCount;
  header.frameWidth = frameWidth;
  header.frameHeight = frameHeight;
  WriteVmtiHeader(header, list);
}

void WriteAlgorithm(const Algorithm_LS& a, KlvChunkList& list) {
  KlvChunkList items;
  const auto text = [&](uint8_t tag, const std::string& value) {
    AppendByte(items, tag);
    AppendBytesItem(reinterpret_cast<const uint8_t*>(value.data()), value.size(), items);
  };
  AppendByte(items, 1);
  AppendMinimalUInt(a.AlgorithmID, items, 8);
  // The name is written even when empty, while an empty version or class leaves its item out.
  text(2, a.Name);
  if (!a.Version.empty()) text(3, a.Version);
  if (!a.Class.empty()) text(4, a.Class);
  AppendByte(items, 5);
  AppendMinimalUInt(a.nFrames, items, 8);
  AppendNestedList(items, list);
}

void WriteAlgorithmSeries(const std::vector<Algorithm_LS>& algorithms, KlvChunkList& list) {
  KlvChunkList series;
  for (const Algorithm_LS& algorithm : algorithms) WriteAlgorithm(algorithm, series);
  // Each algorithm adds at least its id, name and frame count, so the series is empty only when
  // the vector is. Returning here avoids a tag with nothing behind it.
  if (series.Empty()) return;
  AppendByte(list, 102);
  AppendNestedList(series, list);
}

}  // namespace geoklv
