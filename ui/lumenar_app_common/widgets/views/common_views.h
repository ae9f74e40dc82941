// The QML names of the panels' view models (module Lumenar.Common.Views).
#pragma once

#include <QObject>
#include <QtQml/qqml.h>

#include "metadata_panel_model.h"
#include "stats_view_model.h"

namespace lumenar {

struct MetadataPanelModelForeign {
  Q_GADGET
  QML_FOREIGN(lumenar::MetadataPanelModel)
  QML_NAMED_ELEMENT(MetadataPanelModel)
};

struct StatisticsViewModelForeign {
  Q_GADGET
  QML_FOREIGN(lumenar::StatisticsViewModel)
  QML_NAMED_ELEMENT(StatisticsViewModel)
};

}  // namespace lumenar
