#include "glint/glint_texture_registrar.h"

#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "glint/glint_main_thread.h"
#include "glint/glint_picture_scaler.h"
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

// One item's reduction of the texture's last upload to the item's own pixel size.
struct ItemPicture {
  PictureScaler scaler;
  QImage image;
  QImage spare;            // the reduction before it, written into again once nothing holds it
  uint64_t fromSerial = 0;  // the upload it was made from
  uint64_t made = 0;        // reductions made, for telling them apart
};

}  // namespace detail

namespace {

using detail::ItemPicture;
using detail::TextureEntry;

// Keys that tell the node's picture apart: an upload's serial, or a reduction's count with the
// top bit set.
constexpr uint64_t kReducedKey = uint64_t{1} << 63;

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
// change places. An aligned target is written around the cache: with a reduction made beside
// it, the whole picture is seldom read again soon.
void SwapRedAndBlue(const uint8_t* from, uint32_t* to, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  if (reinterpret_cast<uintptr_t>(to) % 16 == 0) {
    const __m128i greenAndAlpha = _mm_set1_epi32(static_cast<int32_t>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0x000000FF);
    for (; i + 4 <= count; i += 4) {
      const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * i));
      const __m128i swapped = _mm_or_si128(
          _mm_and_si128(pixels, greenAndAlpha),
          _mm_or_si128(_mm_slli_epi32(_mm_and_si128(pixels, low), 16), _mm_and_si128(_mm_srli_epi32(pixels, 16), low)));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), swapped);
    }
  }
#endif
  for (; i < count; ++i) {
    uint32_t pixel;
    std::memcpy(&pixel, from + 4 * i, sizeof(pixel));  // the producer's buffer may be unaligned
    to[i] = (pixel & 0xFF00FF00u) | ((pixel & 0x000000FFu) << 16) | ((pixel >> 16) & 0x000000FFu);
  }
}

// The reduction a copy is asked to make beside itself: into this item's picture, at its size.
struct Reduction {
  ItemPicture* picture = nullptr;
  QSize size;
};

// Whether a picture of `picture`'s size is shown reduced to `target`: smaller in one
// direction at least, larger in neither.
bool Reduces(const QSize& target, const QSize& picture) {
  return target != picture && target.width() <= picture.width() && target.height() <= picture.height();
}

// An ARGB32 image of `size`: `spare` written into again when it fits and nothing else holds it,
// else new memory. `spare` is empty afterwards.
QImage ReuseOrMake(QImage& spare, const QSize& size) {
  QImage target;
  if (spare.size() == size && spare.format() == QImage::Format_ARGB32_Premultiplied && spare.isDetached()) {
    target = std::move(spare);
  } else {
    target = QImage(size, QImage::Format_ARGB32_Premultiplied);
  }
  spare = QImage();
  return target;
}

void KeepReduction(ItemPicture& picture, QImage made, uint64_t serial) {
  picture.spare = std::move(picture.image);
  picture.image = std::move(made);
  picture.fromSerial = serial;
  ++picture.made;
}

// Copies the buffer's pixels into an image the scene graph can upload from, in the form the
// backend takes without another conversion. The raster engine gets its own ARGB32 format;
// `spare`, the upload before the last, is written into again when nothing holds it any more,
// so a frame needs no fresh memory. A reduction asked for is made in the same pass from the
// producer's rows, each read while the copy has just brought it into cache.
QImage CopyPixels(const PixelBuffer& pixels, bool software, QImage& spare, const Reduction& reduction,
                  uint64_t serial) {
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
  QImage target = ReuseOrMake(spare, size);
  if (target.isNull()) return QImage();
  uint8_t* rows = target.bits();
  const size_t stride = static_cast<size_t>(target.bytesPerLine());
  size_t copied = 0;
  auto copyRows = [&](size_t last) {
    for (; copied <= last; ++copied) {
      SwapRedAndBlue(pixels.buffer + copied * pixels.width * 4, reinterpret_cast<uint32_t*>(rows + copied * stride),
                     pixels.width);
    }
  };
  if (reduction.picture != nullptr && Reduces(reduction.size, size)) {
    QImage reduced = ReuseOrMake(reduction.picture->spare, reduction.size);
    const bool made =
        !reduced.isNull() &&
        reduction.picture->scaler.Scale(
            [&](size_t row) -> const uint8_t* {
              // The producer's row, in cache once copied.
              copyRows(row);
              return pixels.buffer + row * pixels.width * 4;
            },
            pixels.width, pixels.height, reduced.bits(), static_cast<size_t>(reduction.size.width()),
            static_cast<size_t>(reduction.size.height()), static_cast<size_t>(reduced.bytesPerLine()),
            PictureScaler::Channels::kRgbaToArgb32);
    if (made) KeepReduction(*reduction.picture, std::move(reduced), serial);
  }
  copyRows(pixels.height - 1);
#if defined(__SSE2__)
  _mm_sfence();
#endif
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

namespace {

// The upload reduced to `size`, made again only for a new upload or a new size; null when it
// cannot be made.
const QImage& Reduce(ItemPicture& picture, const QImage& upload, uint64_t serial, const QSize& size) {
  if (picture.fromSerial == serial && picture.image.size() == size) return picture.image;
  QImage target = ReuseOrMake(picture.spare, size);
  if (target.isNull() ||
      !picture.scaler.Scale(upload.constBits(), static_cast<size_t>(upload.width()), static_cast<size_t>(upload.height()),
                            static_cast<size_t>(upload.bytesPerLine()), target.bits(), static_cast<size_t>(size.width()),
                            static_cast<size_t>(size.height()), static_cast<size_t>(target.bytesPerLine()))) {
    picture.image = QImage();
    picture.fromSerial = 0;
    return picture.image;
  }
  KeepReduction(picture, std::move(target), serial);
  return picture.image;
}

}  // namespace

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
  // A smooth item placed without rotation or scaling shows a picture larger than itself reduced
  // to its own pixel size and drawn one to one, instead of the painter scaling the whole picture
  // at every repaint; the reduction is made with the copy.
  const qreal ratio = window()->effectiveDevicePixelRatio();
  const QSize pixels(qRound(width() * ratio), qRound(height() * ratio));
  bool placed = false;
  const QTransform toScene = itemTransform(nullptr, &placed);
  const bool reducing =
      software && smooth() && placed && toScene.type() <= QTransform::TxTranslate && !pixels.isEmpty();
  if (reducing && !reduced_) reduced_ = std::make_unique<ItemPicture>();
  if (!reducing) reduced_.reset();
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
      const PixelBuffer* buffer = entry->copy(static_cast<size_t>(width() * ratio), static_cast<size_t>(height() * ratio));
      if (buffer != nullptr) {
        const Reduction reduction{reduced_.get(), pixels};
        QImage copied = CopyPixels(*buffer, software, entry->spare, reduction, entry->imageSerial + 1);
        if (buffer->releaseCallback != nullptr) buffer->releaseCallback(buffer->releaseContext);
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
  QImage shown = image;
  uint64_t key = serial;
  QRectF rect = boundingRect();
  if (reduced_ && Reduces(pixels, image.size())) {
    // Made with the copy when this item made it, else here from the upload.
    const QImage& reduction = Reduce(*reduced_, image, serial, pixels);
    if (!reduction.isNull()) {
      shown = reduction;
      key = kReducedKey | reduced_->made;
      // The item's corner moved onto the nearest device pixel, so the painter only copies.
      const QPointF corner = toScene.map(QPointF(0, 0));
      const QPointF onPixel(std::round(corner.x() * ratio) / ratio, std::round(corner.y() * ratio) / ratio);
      rect = QRectF(onPixel - corner, QSizeF(pixels) / ratio);
    }
  }
  if (node == nullptr) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
    shownSerial_ = 0;
  }
  if (shownSerial_ != key) {
    node->setTexture(window()->createTextureFromImage(shown));
    shownSerial_ = key;
  }
  node->setRect(rect);
  node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
  return node;
}

void RegisterGlintQmlTypes() {
  static std::once_flag once;
  std::call_once(once, [] { qmlRegisterType<TextureItem>("Glint", 1, 0, "GlintTexture"); });
}

}  // namespace glint
