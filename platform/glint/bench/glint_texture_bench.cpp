// The texture path: a producer thread hands 1920x1080 RGBA frames to a pixel-buffer texture at
// 60 Hz, a GlintTexture fills a window on an X server, at full size and scaled down smoothly
// to the player's default video area. Reported: frames the runtime took per second (the goal
// is the producer's 60; each is made once into the item's picture, the one write of its
// pixels) and the runtime's CPU time per frame (the process's CPU less the producer's
// drawing), beside a plain memcpy of one frame. Starts its own Xvfb when there is no DISPLAY; the scene-
// graph backend is Qt's choice (QT_QUICK_BACKEND=software for the raster one).
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <vector>

#include "glint/glint_texture_item.h"
#include "glint/glint_texture_registrar.h"
#include "glint_frame_producer.h"
#include "glint_xvfb.h"

namespace {

constexpr size_t kWidth = 1920;
constexpr size_t kHeight = 1080;

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_MemcpyOneFrame(benchmark::State& state) {
  std::vector<uint8_t> from(kWidth * kHeight * 4, 0x5A);
  std::vector<uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * from.size()));
}
BENCHMARK(BM_MemcpyOneFrame)->Unit(benchmark::kMillisecond);

// Arguments: seconds, the item's width (16:9, in a window as wide), smooth filtering.
void BM_ProducerInAWindow(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const int itemWidth = static_cast<int>(state.range(1));
  const int itemHeight = itemWidth * 9 / 16;
  for (auto _ : state) {
    glint_testing::FrameProducer producer(kWidth, kHeight);
    const int64_t id = glint::TextureRegistrar::GetInstance()->RegisterTexture(producer.Texture());
    producer.SetTextureId(id);
    QQuickWindow window;
    window.resize(itemWidth, itemHeight);
    glint::TextureItem item(window.contentItem());
    item.setSize(QSizeF(itemWidth, itemHeight));
    item.setSmooth(state.range(2) != 0);
    item.setTextureId(id);
    window.show();
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();

    const double cpuBefore = ProcessCpuSeconds();
    const int64_t makeBefore = producer.MakeNanos();
    const uint64_t takenBefore = producer.Copies();
    producer.Start(60);
    QEventLoop run;
    QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
    run.exec();
    producer.Stop();
    const double cpu = ProcessCpuSeconds() - cpuBefore - (producer.MakeNanos() - makeBefore) / 1e9;
    const double taken = static_cast<double>(producer.Copies() - takenBefore);
    glint::TextureRegistrar::GetInstance()->UnregisterTexture(id);

    state.counters["frames_taken_per_s"] = taken / seconds;
    state.counters["runtime_cpu_ms_per_frame"] = taken > 0 ? 1000 * cpu / taken : 0;
    state.counters["producer_draw_ms_per_frame"] =
        producer.HandedOver() > 0 ? (producer.MakeNanos() / 1e6) / producer.HandedOver() : 0;
  }
  state.SetLabel(QQuickWindow::sceneGraphBackend().isEmpty() ? "backend: default (OpenGL)"
                                                             : "backend: " + QQuickWindow::sceneGraphBackend().toStdString());
}
// Full size, and as the player's main screen shows a 1080p picture in its default window.
BENCHMARK(BM_ProducerInAWindow)
    ->Args({5, static_cast<int>(kWidth), 0})
    ->Args({5, 1073, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<glint_testing::Xvfb> xvfb;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    xvfb = std::make_unique<glint_testing::Xvfb>();
    if (!xvfb->Running()) return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
