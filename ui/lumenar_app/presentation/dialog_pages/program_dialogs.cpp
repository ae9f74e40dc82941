/*
 * Each Show function creates a dialog state object, hands it to a QML layer through
 * openDialogLayer and returns a future that settles when the showing ends. The new object has no
 * parent until a layer exists; it then becomes the layer's child, and without a layer it is
 * deleted and a ready future is returned. For audio, select only moves the choice and rebuilds the
 * rows, while apply and cancel pass through Close, which settles the promise shared with the
 * layer's own closing callback.
 */
#include "lumenar_app/presentation/dialog_pages/program_dialogs.h"

#include <QClipboard>
#include <QGuiApplication>

#include "lumenar_app/presentation/dialog_pages/dialog_host.h"

namespace lumenar {

using ondrel_glint::Future;
using ondrel_glint::Promise;
using ondrel_glint::media::PMTStream;
using ondrel_glint::media::SampleType;

namespace {

bool IsAudio(const PMTStream& stream) {
  return stream.streamDesc().sampleType().number() == SampleType::SAMPLE_TYPE_AUDIO_CES;
}

int64_t PidOf(const PMTStream& stream) { return stream.streamDesc().programId().programId(); }

}  // namespace

QString ProgramInfoDialog::headline() const {
  return QStringLiteral("Program %1, PID %2")
      .arg(programMapInfo_.pmt.programNumber())
      .arg(programMapInfo_.pmt.pmtProgramId());
}

void ProgramInfoDialog::copyText() const {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(infoText());
}

Future<void> ProgramInfoDialog::ShowProgramInfoDialog(QQuickItem* context, const VideoPlayerProgramMapInfo& mapInfo) {
  auto* dialog = new ProgramInfoDialog(mapInfo);
  Promise<void> promise;
  QObject* layer = openDialogLayer(context, QStringLiteral("ProgramInfoDialog.qml"),
                                   {{"dialog", QVariant::fromValue<QObject*>(dialog)}}, [promise](const QVariant&) {
                                     promise.Set();
                                   });
  if (layer == nullptr) {
    // Nothing owns the object yet, so it has to be freed here.
    delete dialog;
    return Future<void>::Ready();
  }
  dialog->setParent(layer);
  return promise.GetFuture();
}

AudioSelectDialog::AudioSelectDialog(std::shared_ptr<const VideoPlayerProgramInfoState> programInfo)
    : programInfo_(std::move(programInfo)) {
  // Null state leaves the list empty, the offset 0 and the selected PID -1.
  if (!programInfo_) return;
  selectedAudioId_ = programInfo_->selectedAudioStreamID;
  updateRows();
  // Counts audio streams only, to match the rows. With video, audio 101, audio 102 and 102
  // selected, before is 1 and the offset 40. If no audio stream has the selected PID, the offset
  // stays 0.
  int before = 0;
  for (const PMTStream& stream : programInfo_->currentPMT.pmtStream()) {
    if (!IsAudio(stream)) continue;
    if (PidOf(stream) == selectedAudioId_) {
      initialOffset_ = before * kRowHeight;
      return;
    }
    ++before;
  }
}

void AudioSelectDialog::updateRows() {
  QList<AudioTrackRow> rows;
  if (!programInfo_) return;
  int position = 0;
  int number = 0;
  for (const PMTStream& stream : programInfo_->currentPMT.pmtStream()) {
    // Descriptions are indexed by place among all streams, so this advances before the audio test.
    // For video, audio, audio, the rows numbered 1 and 2 read descriptions 1 and 2.
    const int at = position++;
    if (!IsAudio(stream)) continue;
    const QString description =
        at < programInfo_->streamDescriptions.size() ? programInfo_->streamDescriptions[at] : QString();
    rows.append({PidOf(stream), ++number, description, PidOf(stream) == selectedAudioId_});
  }
  rows_.setRows(rows);
}

void AudioSelectDialog::select(qint64 pid) {
  if (closed_) return;
  selectedAudioId_ = pid;
  updateRows();
  emit changed();
}

void AudioSelectDialog::apply() { Close(selectedAudioId_); }
void AudioSelectDialog::cancel() { Close(std::nullopt); }

void AudioSelectDialog::Close(std::optional<int64_t> result) {
  if (closed_) return;
  // Set before the callback runs, so a call coming back in from it or from finished ends at the
  // check above and the promise is not set twice.
  closed_ = true;
  // The result first: the view's closing reports "no value" to whoever has none yet.
  if (auto done = std::move(onClose)) done(result);
  emit finished();
}

Future<std::optional<int64_t>> AudioSelectDialog::ShowAudioSelectDialog(
    QQuickItem* context, std::shared_ptr<const VideoPlayerProgramInfoState> programInfo) {
  auto* dialog = new AudioSelectDialog(std::move(programInfo));
  Promise<std::optional<int64_t>> promise;
  dialog->onClose = [promise](std::optional<int64_t> result) { promise.Set(result); };
  QObject* layer = openDialogLayer(context, QStringLiteral("AudioSelectDialog.qml"),
                                   {{"dialog", QVariant::fromValue<QObject*>(dialog)}},
                                   [promise](const QVariant&) {
                                     // After apply or cancel the promise is already settled; only
                                     // a layer closed some other way gets here without a result.
                                     if (!promise.IsSettled()) promise.Set(std::nullopt);
                                   });
  if (layer == nullptr) {
    delete dialog;
    return Future<std::optional<int64_t>>::Ready(std::nullopt);
  }
  dialog->setParent(layer);
  return promise.GetFuture();
}

}  // namespace lumenar
