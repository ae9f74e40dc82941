#include "glint/glint_texture_registrar.h"

#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "glint/glint_main_thread.h"
#include "glint/glint_texture_item.h"

namespace glint {

namespace detail {

// One registered texture. mutex_ guards the copy function and the upload; it is held while
// the copy and release functions run, and never while the registry's mutex is held, so a
// producer's own locks never meet it in the other order.
struct TextureEntry {
  std::mutex mutex;
  PixelBufferTexture::CopyFunction copy;
  bool removed = false;
  uint64_t uploadedMark = 0;
  QImage image;           // the last upload, shared by every item that shows this texture
  QImage spare;           // the upload before it, drawn into again once no texture holds it
  uint64_t imageSerial = 0;
  std::atomic<uint64_t> marks{0};
  std::atomic<bool> updatePosted{false};
};

}  // namespace detail

namespace {

using detail::TextureEntry;

constexpr size_t kMaxSide = 16384;

struct Registry {
  std::mutex mutex;
  int64_t nextId = 1;
  std::map<int64_t, std::shared_ptr<TextureEntry>> entries;
  // Main thread only: the items that show each id.
  std::multimap<int64_t, QPointer<TextureItem>> items;

  std::shared_ptr<TextureEntry> Find(int64_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = entries.find(id);
    return found == entries.end() ? nullptr : found->second;
  }

  void UpdateItems(int64_t id) {
    auto range = items.equal_range(id);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second) it->second->update();
    }
  }
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // lives as long as the process
  return *registry;
}

// RGBA bytes into the raster engine's native ARGB32 (B, G, R, A in memory here): red and blue
// change places. Written for the compiler's vectoriser; one pass over each row.
void SwapRedAndBlue(const uint8_t* from, uint32_t* to, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t pixel;
    std::memcpy(&pixel, from + 4 * i, sizeof(pixel));  // the producer's buffer may be unaligned
    to[i] = (pixel & 0xFF00FF00u) | ((pixel & 0x000000FFu) << 16) | ((pixel >> 16) & 0x000000FFu);
  }
}

// Copies the buffer's pixels into an image the scene graph can upload from, in the form the
// backend takes without another conversion. The raster engine gets its own ARGB32 format;
// `spare`, the upload before the last, is written into again when nothing holds it any more,
// so a frame needs no fresh memory.
QImage CopyPixels(const PixelBuffer& pixels, bool software, QImage& spare) {
  if (pixels.buffer == nullptr || pixels.width == 0 || pixels.height == 0 || pixels.width > kMaxSide ||
      pixels.height > kMaxSide) {
    return QImage();
  }
  const QSize size(static_cast<int>(pixels.width), static_cast<int>(pixels.height));
  if (!software) {
    // The other backends upload RGBA as it is.
    return QImage(pixels.buffer, size.width(), size.height(), static_cast<qsizetype>(pixels.width * 4),
                  QImage::Format_RGBA8888_Premultiplied)
        .copy();
  }
  QImage target;
  if (spare.size() == size && spare.format() == QImage::Format_ARGB32_Premultiplied && spare.isDetached()) {
    target = std::move(spare);
  } else {
    target = QImage(size, QImage::Format_ARGB32_Premultiplied);
  }
  spare = QImage();
  if (target.isNull()) return QImage();
  for (int y = 0; y < size.height(); ++y) {
    SwapRedAndBlue(pixels.buffer + static_cast<size_t>(y) * pixels.width * 4,
                   reinterpret_cast<uint32_t*>(target.scanLine(y)), pixels.width);
  }
  return target;
}

}  // namespace

TextureRegistrar* TextureRegistrar::GetInstance() {
  static TextureRegistrar instance;
  return &instance;
}

int64_t TextureRegistrar::RegisterTexture(const PixelBufferTexture* texture) {
  if (texture == nullptr || !texture->Copy()) return -1;
  PrepareMainThreadQueue();
  auto entry = std::make_shared<TextureEntry>();
  entry->copy = texture->Copy();
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const int64_t id = registry.nextId++;
  registry.entries[id] = std::move(entry);
  return id;
}

bool TextureRegistrar::MarkTextureFrameAvailable(int64_t id) {
  std::shared_ptr<TextureEntry> entry = TheRegistry().Find(id);
  if (!entry) return false;
  entry->marks.fetch_add(1);
  // One wake per burst of marks: the items redraw once and copy the latest frame.
  if (!entry->updatePosted.exchange(true)) {
    std::weak_ptr<TextureEntry> weak = entry;
    const bool posted = PostToMainThread([weak, id] {
      if (auto alive = weak.lock()) alive->updatePosted = false;
      TheRegistry().UpdateItems(id);
    });
    if (!posted) entry->updatePosted = false;
  }
  return true;
}

bool TextureRegistrar::UnregisterTexture(int64_t id, std::function<void()> done) {
  Registry& registry = TheRegistry();
  std::shared_ptr<TextureEntry> entry;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.entries.find(id);
    if (found != registry.entries.end()) {
      entry = std::move(found->second);
      registry.entries.erase(found);
    }
  }
  if (entry) {
    std::lock_guard<std::mutex> lock(entry->mutex);
    entry->removed = true;
    entry->copy = nullptr;
  }
  registry.UpdateItems(id);
  if (done) PostToMainThread(std::move(done));
  return entry != nullptr;
}

TextureItem::TextureItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  setSmooth(false);  // linear filtering only when asked for
}

TextureItem::~TextureItem() { setTextureId(-1); }

void TextureItem::setTextureId(qint64 id) {
  if (id == textureId_) return;
  auto& items = TheRegistry().items;
  auto range = items.equal_range(textureId_);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == this) {
      items.erase(it);
      break;
    }
  }
  textureId_ = id;
  shownSerial_ = 0;
  if (id >= 0) items.emplace(id, this);
  if (!QCoreApplication::closingDown()) {
    emit textureIdChanged();
    update();
  }
}

QSGNode* TextureItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(oldNode);
  std::shared_ptr<TextureEntry> entry = TheRegistry().Find(textureId_);
  if (!entry) {
    delete node;
    shownSerial_ = 0;
    return nullptr;
  }
  const bool software = window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
  QImage image;
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> lock(entry->mutex);
    if (entry->removed) {
      delete node;
      shownSerial_ = 0;
      return nullptr;
    }
    const uint64_t marks = entry->marks.load();
    if (marks != entry->uploadedMark) {
      entry->uploadedMark = marks;
      const qreal ratio = window()->effectiveDevicePixelRatio();
      const PixelBuffer* pixels = entry->copy(static_cast<size_t>(width() * ratio), static_cast<size_t>(height() * ratio));
      if (pixels != nullptr) {
        QImage copied = CopyPixels(*pixels, software, entry->spare);
        if (pixels->releaseCallback != nullptr) pixels->releaseCallback(pixels->releaseContext);
        if (!copied.isNull()) {
          entry->spare = std::move(entry->image);
          entry->image = std::move(copied);
          ++entry->imageSerial;
        }
      }
    }
    image = entry->image;
    serial = entry->imageSerial;
  }
  if (image.isNull()) {
    delete node;
    shownSerial_ = 0;
    return nullptr;
  }
  if (node == nullptr) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
    shownSerial_ = 0;
  }
  if (shownSerial_ != serial) {
    node->setTexture(window()->createTextureFromImage(image));
    shownSerial_ = serial;
  }
  node->setRect(boundingRect());
  node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
  return node;
}

void RegisterGlintQmlTypes() {
  static std::once_flag once;
  std::call_once(once, [] { qmlRegisterType<TextureItem>("Glint", 1, 0, "GlintTexture"); });
}

}  // namespace glint
