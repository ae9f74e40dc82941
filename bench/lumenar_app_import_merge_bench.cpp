// The import's merge of a file of updates to every stream of a full saved list (10,000 items,
// each found by its uuid), read, merged and stored with the list's secrets: whole, and the
// part the import dialog leaves on the UI thread once a worker did the rest. One iteration is
// one merge; a frame at 60 Hz is 16.7 ms.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "lumenar_app/utils/import_export/import_export.h"
#include "lumenar_app/utils/import_export/stream_list_file.h"
#include "lumenar_app_common/services/app_data.h"
#include "lumenar_app_common/services/encryption_passphrase.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "lumenar_app_common/utils/service_registry.h"

namespace {

using namespace lumenar;

// Every tenth stream an SRT caller with a passphrase, the rest UDP listeners: both the
// passphrase rule and the plain copy are on the path.
QString Url(int i) {
  return i % 10 == 0 ? QString("srt://127.0.0.1:%1?passphrase=secret%2abc").arg(1000 + i).arg(i)
                     : QString("udp://:%1").arg(1000 + i);
}

// A full saved list and a file of updates to every one of its streams.
struct FullListAndUpdates {
  QTemporaryDir folder;
  ServiceRegistry registry;
  QList<ItemData> full;
  QString path;
  bool written = false;

  FullListAndUpdates() {
    registry.registerLazySingleton<AppData>();
    registry.registerLazySingleton<EncryptionPassphrase>(
        [&] { return std::make_unique<EncryptionPassphrase>(AppSettings(folder.filePath("settings.ini"))); });
    registry.registerLazySingleton<SavedList>([&] { return std::make_unique<SavedList>(registry); });
    registry.get<AppData>().setPath(folder.path());
    QByteArray updates = R"({"stream_list":[)";
    for (int i = 0; i < kMaxSavedStreams; ++i) {
      ItemData item(QString("s%1").arg(i), Url(i));
      item.uuid = QString("uuid-%1").arg(i);
      full.append(item);
      const int target = kMaxSavedStreams - 1 - i;
      updates += QByteArray(i > 0 ? "," : "") + R"({"name":"t)" + QByteArray::number(i) + R"(","url":")" +
                 Url(target).toUtf8() + R"(","uuid":"uuid-)" + QByteArray::number(target) + R"("})";
    }
    updates += "]}";
    path = folder.filePath("updates.lumenar");
    QFile file(path);
    written = file.open(QIODevice::WriteOnly) && file.write(updates) == updates.size();
  }
  ~FullListAndUpdates() { registry.reset(); }

  // False, the benchmark skipped, when the file could not be written.
  bool Ready(benchmark::State& state) {
    if (!written) state.SkipWithError("the updates file could not be written");
    return written;
  }
  SavedList& Refilled() {
    SavedList& saved = registry.get<SavedList>();
    saved.setItems(full);
    return saved;
  }
};

// The whole merge, as importFile runs it on one thread.
void BM_MergeUpdatesIntoAFullSavedList(benchmark::State& state) {
  FullListAndUpdates setup;
  if (!setup.Ready(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    setup.Refilled();
    state.ResumeTiming();
    QString failure;
    if (!importFile(setup.path, ImportOptions::MergeStreams, setup.registry, nullptr, &failure)) {
      state.SkipWithError(failure.toStdString().c_str());
      return;
    }
  }
  state.counters["items"] = kMaxSavedStreams;
}
BENCHMARK(BM_MergeUpdatesIntoAFullSavedList)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What the dialog's import leaves on the UI thread: storing the list a worker prepared.
void BM_StoreAPreparedMergeOnTheUiThread(benchmark::State& state) {
  FullListAndUpdates setup;
  if (!setup.Ready(state)) return;
  const EncryptionPassphrase& crypt = setup.registry.get<EncryptionPassphrase>();
  for (auto _ : state) {
    state.PauseTiming();
    SavedList& saved = setup.Refilled();
    const PreparedImport prepared =
        prepareImport(setup.path, ImportOptions::MergeStreams, saved.savedList(), saved, crypt);
    state.ResumeTiming();
    QString failure;
    if (!applyImport(setup.registry, prepared, nullptr, &failure)) {
      state.SkipWithError(failure.toStdString().c_str());
      return;
    }
  }
  state.counters["items"] = kMaxSavedStreams;
}
BENCHMARK(BM_StoreAPreparedMergeOnTheUiThread)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
