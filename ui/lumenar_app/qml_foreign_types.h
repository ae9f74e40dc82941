// Types of other libraries that the views of Lumenar.App use by name.
#pragma once

#include <QObject>
#include <QtQml/qqml.h>

#include "glint/glint_texture_item.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/services/small_states.h"

namespace lumenar {

// The picture of a player's texture.
struct GlintTextureForeign {
  Q_GADGET
  QML_FOREIGN(glint::TextureItem)
  QML_NAMED_ELEMENT(GlintTexture)
};

// The services that Services hands out: described, never made in QML.
struct ShowingNotifierForeign {
  Q_GADGET
  QML_FOREIGN(lumenar::ShowingNotifier)
  QML_ANONYMOUS
};

struct ModalBarrierStateForeign {
  Q_GADGET
  QML_FOREIGN(lumenar::ModalBarrierState)
  QML_ANONYMOUS
};

struct VideoPlayerEngineForeign {
  Q_GADGET
  QML_FOREIGN(lumenar::VideoPlayerEngine)
  QML_ANONYMOUS
};

struct VolumeStateForeign {
  Q_GADGET
  QML_FOREIGN(lumenar::VolumeState)
  QML_ANONYMOUS
};

struct VolumeShowingStateForeign {
  Q_GADGET
  QML_FOREIGN(lumenar::VolumeShowingState)
  QML_ANONYMOUS
};

struct PlayerControlStateForeign {
  Q_GADGET
  QML_FOREIGN(lumenar::PlayerControlState)
  QML_ANONYMOUS
};

}  // namespace lumenar
