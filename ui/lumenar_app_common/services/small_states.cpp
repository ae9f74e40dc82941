/*
 * Ties the statistics overlay and the volume to the player engine, and holds the one notice
 * presenter that other services look up.
 */
#include "lumenar_app_common/services/small_states.h"

#include <algorithm>
#include <cmath>

#include "lumenar_app_common/services/notice_presenter.h"
#include "lumenar_app_common/services/ondrel_player_state.h"

namespace lumenar {

StatsOverlayState::StatsOverlayState(ServiceRegistry& registry) {
  VideoPlayerEngine& engine = registry.get<VideoPlayerEngine>();
  connect(&engine, &VideoPlayerEngine::playerReadyChanged, this, [this, &engine] {
    if (!engine.playerReady()) setShowing(false);
  });
}

VolumeState::VolumeState(ServiceRegistry& registry) : registry_(registry) {}

void VolumeState::setVolume(double volume) {
  // std::clamp would hand a NaN through unchanged, and converting it to an integer below is
  // undefined.
  if (std::isnan(volume)) return;
  volume_ = std::clamp(volume, 0.0, 100.0);
  emit volumeChanged();
  if (registry_.isRegistered<VideoPlayerEngine>()) {
    VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
    // The fraction is cut off: 50 is sent as 127.
    if (engine.playerID() != -1) engine.setVolume(static_cast<int64_t>(volume_ * 2.55));
  }
}

NoticePresenter::~NoticePresenter() = default;

namespace {
// Not owned: nothing here deletes it, and it is null until one is set, so callers test it.
NoticePresenter* presenter = nullptr;
}

NoticePresenter* noticePresenter() { return presenter; }
void setNoticePresenter(NoticePresenter* value) { presenter = value; }

}  // namespace lumenar
