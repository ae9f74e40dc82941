// The two dialogs of the program menu: ProgramInfoDialog shows one program's map table as
// text with a copy button; AudioSelectDialog lists the audio streams of the selected program
// (numbered among audio streams only) and gives back the PID chosen.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "lumenar_app_common/services/program_info_state.h"
#include "lumenar_app_common/utils/row_list_model.h"
#include "ondrel_glint/ondrel_future.h"


namespace lumenar {

class ProgramInfoDialog : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ProgramInfoDialogState)
  QML_UNCREATABLE("made by the dialog host")
  Q_PROPERTY(QString headline READ headline CONSTANT)
  Q_PROPERTY(QString infoText READ infoText CONSTANT)

 public:
  explicit ProgramInfoDialog(const VideoPlayerProgramMapInfo& mapInfo) : programMapInfo_(mapInfo) {}

  static ondrel_glint::Future<void> ShowProgramInfoDialog(QQuickItem* context, const VideoPlayerProgramMapInfo& mapInfo);

  // "Program 1, PID 4096".
  QString headline() const;
  QString infoText() const { return programMapInfo_.pmtJson; }
  // The whole text to the clipboard, also what is scrolled out of view.
  Q_INVOKABLE void copyText() const;

 private:
  VideoPlayerProgramMapInfo programMapInfo_;
};

// An audio stream of the track list: its number among the audio streams, and whether it is
// the one chosen.
struct AudioTrackRow {
  qint64 pid = -1;
  int number = 0;
  QString description;
  bool selected = false;
  static constexpr std::array kRoles{"pid", "number", "description", "selected"};
  auto fields() const { return std::tie(pid, number, description, selected); }
  qint64 key() const { return pid; }
};

class AudioSelectDialog : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AudioSelectDialogState)
  QML_UNCREATABLE("made by the dialog host")
  Q_PROPERTY(qint64 selectedAudioId READ selectedAudioId NOTIFY changed)
  // The track list (AudioTrackRow's roles).
  Q_PROPERTY(QAbstractListModel* rows READ rowsModel CONSTANT)
  Q_PROPERTY(int initialOffset READ initialOffset CONSTANT)

 public:
  static constexpr int kRowHeight = 40;

  explicit AudioSelectDialog(std::shared_ptr<const VideoPlayerProgramInfoState> programInfo);

  // The chosen PID after APPLY or Enter; none after CANCEL, Escape, the close icon or the
  // barrier.
  static ondrel_glint::Future<std::optional<int64_t>> ShowAudioSelectDialog(
      QQuickItem* context, std::shared_ptr<const VideoPlayerProgramInfoState> programInfo);

  qint64 selectedAudioId() const { return selectedAudioId_; }
  // One row per audio stream of the selected PMT.
  const RowListModel<AudioTrackRow>* rows() const { return &rows_; }
  QAbstractListModel* rowsModel() { return &rows_; }
  // Where the list starts: 40 for every audio stream before the chosen one.
  int initialOffset() const { return initialOffset_; }

  Q_INVOKABLE void select(qint64 pid);
  Q_INVOKABLE void apply();
  Q_INVOKABLE void cancel();

  std::function<void(std::optional<int64_t>)> onClose;

 signals:
  void changed();
  void finished();

 private:
  void Close(std::optional<int64_t> result);
  void updateRows();

  std::shared_ptr<const VideoPlayerProgramInfoState> programInfo_;
  int64_t selectedAudioId_ = -1;
  int initialOffset_ = 0;
  bool closed_ = false;
  RowListModel<AudioTrackRow> rows_{this};
};

}  // namespace lumenar
