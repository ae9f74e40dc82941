// The UI's reading of the engine's KLV text: a run of KLV events (a PID, a subtype and the JSON
// text) into the metadata state, then every row and line builder of the panel and the overlay
// over each PID's entries. Whatever the text, nothing crashes; a PID's kept text is one that
// parses (the snapshot writes it), and an angle the state shows lies within 0 and 360 degrees.
//
// Input: events of a PID byte (255 clears the state instead), a subtype byte, a two-byte
// length and that many bytes of text; the rest of the input is the last text.
#include <rapidjson/document.h>

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "lumenar_app_common/services/klv_state.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "lumenar_app_common/utils/ui_scheduler.h"
#include "ondrel_glint/messages/ondrel_json.h"

namespace {

using lumenar::VideoPlayerKLVDataState;

// Time moves only when the target moves it; nothing scheduled ever runs.
class StillScheduler : public lumenar::UiScheduler {
 public:
  class StillTimer : public lumenar::UiTimer {
   public:
    void cancel() override {}
    bool isActive() const override { return false; }
    void restart() override {}
  };

  void runLater(int, std::function<void()>) override {}
  std::unique_ptr<lumenar::UiTimer> startTimer(int, bool, std::function<void()>) override {
    return std::make_unique<StillTimer>();
  }
  int64_t nowMs() const override { return now; }

  int64_t now = 0;
};

struct Services {
  Services() {
    registry.registerLazySingleton<lumenar::VideoPlayerEngine>(
        [this] { return std::make_unique<lumenar::VideoPlayerEngine>(registry, scheduler); });
    registry.registerLazySingleton<VideoPlayerKLVDataState>(
        [this] { return std::make_unique<VideoPlayerKLVDataState>(registry, scheduler); });
  }
  StillScheduler scheduler;
  lumenar::ServiceRegistry registry;
};

Services& TheServices() {
  static Services* services = new Services;
  return *services;
}

void CheckAngles(const QVariantList& entries) {
  for (const char* key : {"11", "18", "19"}) {
    const QVariantMap* record = VideoPlayerKLVDataState::findEntryForKey(entries, QString::fromLatin1(key));
    if (record == nullptr || record->value("value").typeId() != QMetaType::Double) continue;
    const QString shown = record->value("displayValue").toString();
    bool ok = false;
    const double degrees = shown.left(shown.size() - 1).toDouble(&ok);
    if (!ok || degrees < 0 || degrees > 360) __builtin_trap();
  }
}

void BuildRows(const lumenar::KLVItem& item) {
  const QVariantList& entries = item.entries;
  using State = VideoPlayerKLVDataState;
  for (const auto build :
       {&State::createPlatformData, &State::createSensorData, &State::createLaserData,
        &State::createDateTimeData, &State::createTargetData, &State::createOverlaySensorData,
        &State::createOverlayPlatformData, &State::createOverlayTargetData, &State::createOverlayLaserData,
        &State::createOverlayDateTimeData}) {
    (void)build(entries);
  }
  (void)State::createClassificationData(item.securityItems);
  (void)State::createOverlayClassificationData(item.securityItems);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Services& services = TheServices();
  VideoPlayerKLVDataState& klv = services.registry.get<VideoPlayerKLVDataState>();
  klv.clearKLVData();
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t pid = data[at];
    const int subType = data[at + 1];
    at += 2;
    size_t length = size - at;
    if (at + 2 <= size) {
      const size_t stated = static_cast<size_t>(data[at]) << 8 | data[at + 1];
      if (at + 2 + stated <= size) {
        length = stated;
        at += 2;
      }
    }
    services.scheduler.now += subType;
    if (pid == 255) {
      klv.clearKLVData();
    } else {
      klv.processNewKLVData(
          QString::number(pid), subType,
          QString::fromUtf8(reinterpret_cast<const char*>(data) + at, static_cast<qsizetype>(length)));
    }
    at += length;
  }
  for (const QString& pid : klv.pids()) {
    const lumenar::KLVItem* item = klv.item(pid);
    if (item == nullptr) __builtin_trap();
    try {
      rapidjson::Document document;
      const QByteArray utf8 = item->jsonText.toUtf8();
      ondrel_glint::ParseJson(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), document);
    } catch (const std::exception&) {
      __builtin_trap();
    }
    (void)klv.subTypeOf(pid);
    CheckAngles(klv.entriesOf(pid));
    BuildRows(*item);
  }
  return 0;
}
