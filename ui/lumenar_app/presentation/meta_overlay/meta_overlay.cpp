/*
 * Turns the KLV records of the selected PID into text rows for the overlay boxes and into a
 * compass bearing. componentComplete() subscribes to the services and does a first reading; after
 * that each KLV change runs updateKLV(), which copies the records, derives bearing and rows from
 * the copies, and is followed by changed() so that the views read again. Margin and top-left width
 * are not stored but worked out at each read.
 */
#include "lumenar_app/presentation/meta_overlay/meta_overlay.h"

#include <algorithm>
#include <cmath>

#include "kovi_ui_theme.h"
#include "lumenar_app_common/services/klv_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/utils/util.h"

namespace lumenar {

namespace {

// A missing key, an invalid or null variant and a stored nullptr all count as absent. A 0 or an
// empty text ("") counts as present.
bool Present(const QVariantMap& map, const char* key) {
  const auto found = map.constFind(QString::fromLatin1(key));
  return found != map.constEnd() && found->isValid() && !found->isNull() && found->typeId() != QMetaType::Nullptr;
}

bool IsNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
      return std::isfinite(value.toDouble());
    default:
      return false;
  }
}

QList<OverlayLine> Lines(const QVariantList& records) {
  QList<OverlayLine> out;
  for (const QVariant& record : records) {
    const QVariantMap line = record.toMap();
    out << OverlayLine{line.value("overlayPreDisplayValue").toString(), MetaDataOverlayModel::getValue(line),
                       line.value("overlayPostDisplayValue").toString()};
  }
  return out;
}

}  // namespace

MetaDataOverlayModel::MetaDataOverlayModel(QObject* parent) : MetaDataOverlayModel(ServiceRegistry::instance(), parent) {}

MetaDataOverlayModel::MetaDataOverlayModel(ServiceRegistry& registry, QObject* parent)
    : QObject(parent), registry_(registry) {}

// QML calls this once the element's properties are set. Code that creates the model without QML
// must call it itself, or the boxes stay empty and follow nothing.
void MetaDataOverlayModel::componentComplete() {
  VideoPlayerKLVDataState& klv = registry_.get<VideoPlayerKLVDataState>();
  connect(&klv, &VideoPlayerKLVDataState::klvChangedChanged, this, [this] {
    updateKLV();
    emit changed();
  });
  PlayerControlState& controls = registry_.get<PlayerControlState>();
  connect(&controls, &PlayerControlState::controlsVisibleChanged, this, &MetaDataOverlayModel::changed);
  connect(&controls, &PlayerControlState::fullScreenStateChanged, this, &MetaDataOverlayModel::changed);
  updateKLV();
  emit changed();
}

double MetaDataOverlayModel::margin() const {
  return registry_.get<PlayerControlState>().fullScreen() ? kFullScreenMargin : kMargin;
}

void MetaDataOverlayModel::updateKLV() {
  VideoPlayerKLVDataState& klv = registry_.get<VideoPlayerKLVDataState>();
  const KLVItem* item = klv.item(klv.selectedPID());
  // Without an item for the PID both lists become empty, so records of a former selection do not
  // linger and the bearing turns invalid.
  entries_ = item != nullptr ? item->entries : QVariantList();
  securityItems_ = item != nullptr ? item->securityItems : QVariantList();
  bearing_ = getBearing(entries_, bearingValid_);
  boxes_[TopLeft].setRows(Lines(VideoPlayerKLVDataState::createOverlaySensorData(entries_)));
  boxes_[TopCenter].setRows(Lines(VideoPlayerKLVDataState::createOverlayClassificationData(securityItems_)));
  boxes_[TopRight].setRows(Lines(VideoPlayerKLVDataState::createOverlayPlatformData(entries_)));
  boxes_[BottomLeft].setRows(Lines(VideoPlayerKLVDataState::createOverlayLaserData(entries_)));
  boxes_[BottomCenter].setRows(Lines(VideoPlayerKLVDataState::createOverlayDateTimeData(entries_)));
  boxes_[BottomRight].setRows(Lines(VideoPlayerKLVDataState::createOverlayTargetData(entries_)));
}

double MetaDataOverlayModel::getBearing(const QVariantList& entries, bool& valid) {
  const QVariantMap* heading = VideoPlayerKLVDataState::findEntryForKey(entries, "5");
  const QVariantMap* azimuth = VideoPlayerKLVDataState::findEntryForKey(entries, "18");
  valid = heading != nullptr && azimuth != nullptr && IsNumber(heading->value("value")) && IsNumber(azimuth->value("value"));
  if (!valid) return 0;
  const double look = heading->value("value").toDouble() + azimuth->value("value").toDouble();
  // fmod keeps the sign of its input, so 360 is added and the remainder taken again. Heading 350
  // and azimuth 30 give 380, then 20, then 340; a sum of -30 becomes 330 and gives 30; a sum of 0
  // gives 360.
  return 360 - std::fmod(std::fmod(look, 360) + 360, 360);
}

QString MetaDataOverlayModel::getValue(const QVariantMap& line) {
  for (const char* key : {"header", "overlayDisplayValue", "value"}) {
    if (Present(line, key)) return line.value(QString::fromLatin1(key)).toString();
  }
  return QStringLiteral("n/a");
}

double MetaDataOverlayModel::calculateKLVItemWidth(const QVariantList& lines) {
  const QFont font = KoviUITheme::font(KoviUITheme::RobotoCondensed, 14);
  double widest = 0;
  for (const QVariant& record : lines) {
    const QVariantMap line = record.toMap();
    widest = std::max(widest, getTextWidth(line.value("overlayPreDisplayValue").toString(), font) +
                                  getTextWidth(getValue(line), font) +
                                  getTextWidth(line.value("overlayPostDisplayValue").toString(), font));
  }
  return widest;
}

// The 20 is added before the width is held between 180 and 200: a widest line of 150 gives 180,
// 175 gives 195 and 190 gives 200.
double MetaDataOverlayModel::topLeftWidth() const {
  const double width = calculateKLVItemWidth(VideoPlayerKLVDataState::createOverlaySensorData(entries_)) + 20;
  return std::min(200.0, std::max(180.0, width));
}

}  // namespace lumenar
