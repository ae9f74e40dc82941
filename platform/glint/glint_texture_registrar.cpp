#include "glint/glint_texture_registrar.h"

#include <pthread.h>

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "glint/glint_main_thread.h"
#include "glint/glint_picture.h"
#include "glint/glint_texture_item.h"

namespace glint {

namespace detail {

// A frame taken from the producer. Its pixels stay the producer's until the last holder lets
// go, which calls the buffer's release function.
struct HeldFrame {
  HeldFrame(const PixelBuffer& taken, uint64_t number) : pixels(taken), serial(number) {}
  ~HeldFrame() {
    if (pixels.releaseCallback != nullptr) pixels.releaseCallback(pixels.releaseContext);
  }
  HeldFrame(const HeldFrame&) = delete;
  HeldFrame& operator=(const HeldFrame&) = delete;

  const PixelBuffer pixels;
  const uint64_t serial;
};

// The blocks that frames taken from producers live in (each with its shared count): a frame
// is taken per picture, so the blocks of released frames are kept for the next ones instead of
// going back to the heap. Blocks of another size than the first asked for are not kept. Lives
// as long as the process, as the registry does; the lock is held only to move a block.
class FrameBlocks {
 public:
  static FrameBlocks& Get() {
    static auto* blocks = new FrameBlocks();
    return *blocks;
  }

  void* Take(size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (size_ == 0) size_ = size;
      if (size == size_ && free_ != nullptr) {
        Free* block = free_;
        free_ = block->next;
        return block;
      }
    }
    return ::operator new(std::max(size, sizeof(Free)));
  }

  void Give(void* block, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (size != size_) {
      ::operator delete(block);
      return;
    }
    free_ = new (block) Free{free_};
  }

 private:
  struct Free {
    Free* next;
  };
  std::mutex mutex_;
  size_t size_ = 0;
  Free* free_ = nullptr;
};

template <typename T>
struct FrameBlockAllocator {
  using value_type = T;
  FrameBlockAllocator() = default;
  template <typename U>
  FrameBlockAllocator(const FrameBlockAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(FrameBlocks::Get().Take(n * sizeof(T))); }
  void deallocate(T* block, size_t n) { FrameBlocks::Get().Give(block, n * sizeof(T)); }
  template <typename U>
  bool operator==(const FrameBlockAllocator<U>&) const {
    return true;
  }
};

// What one item shows: the latest frame made at the item's pixel size. Guarded by the mutex of
// the entry it belongs to.
struct ItemPicture {
  QSize size;
  bool smooth = false;
  PictureForm form = PictureForm::kRaster;
  QImage image;
  QImage spare;         // the picture before it, written into again once nothing holds it
  uint64_t frame = 0;   // the serial of the frame `image` was made from
  uint64_t made = 0;    // pictures made, for telling them apart
  bool painted = false;  // the item's node paints the frame itself: no picture is made for it
};

// One registered texture. `mutex` guards everything below it bar the atomics; it is held while
// the copy function runs, never while a picture is made or a frame released, and never while
// the registry's mutex is held.
struct TextureEntry {
  explicit TextureEntry(int64_t textureId) : id(textureId) {}

  const int64_t id;
  std::mutex mutex;
  std::condition_variable idle;  // `busy` fell
  PixelBufferTexture::CopyFunction copy;
  bool removed = false;
  int busy = 0;  // makers at work on a frame of this entry outside the lock
  std::shared_ptr<HeldFrame> frame;
  uint64_t frames = 0;  // serials handed out
  uint64_t takenMark = 0;
  std::vector<std::weak_ptr<ItemPicture>> pictures;
  std::atomic<uint64_t> marks{0};
  std::atomic<bool> queued{false};        // waits for the picture thread or the main thread
  // No item has pictures made for it by the picture thread (each one's node paints the frame
  // itself, or none shows the id): the frame is taken on the main thread, which paints, and
  // the picture thread is not woken for it. Kept under `mutex`, read without it by the mark.
  std::atomic<bool> paintedOnly{true};
  std::atomic<bool> updatePosted{false};  // the items' redraw is on its way to the main thread
};

}  // namespace detail

namespace {

using detail::HeldFrame;
using detail::kMaxPictureSide;
using detail::ItemPicture;
using detail::PictureForm;
using detail::PictureMaker;
using detail::TextureEntry;

// Linux cuts thread names at 15 characters.
constexpr char kPictureThreadName[] = "GlintPictures";

struct Registry {
  std::mutex mutex;
  int64_t nextId = 1;
  std::map<int64_t, std::shared_ptr<TextureEntry>> entries;
  // Main thread only: the items that show each id.
  std::multimap<int64_t, QPointer<TextureItem>> items;

  // The picture thread's queue of entries with a new mark. An entry is in it at most once
  // (its `queued`); the thread swaps it for the list it has worked through, so neither
  // allocates once it has the room for every texture.
  std::mutex workMutex;
  std::condition_variable work;
  std::vector<std::shared_ptr<TextureEntry>> queue;
  std::once_flag threadStarted;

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

  void ShowNewPictures(int64_t id) {
    auto range = items.equal_range(id);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second) it->second->ShowNewPicture();
    }
  }

  void Queue(std::shared_ptr<TextureEntry> entry) {
    {
      std::lock_guard<std::mutex> lock(workMutex);
      queue.push_back(std::move(entry));
    }
    work.notify_one();
  }

  void StartPictureThread();
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // lives as long as the process
  return *registry;
}

// Redraws the items of the entry once per burst of new pictures.
void PostUpdate(const std::shared_ptr<TextureEntry>& entry) {
  if (entry->updatePosted.exchange(true)) return;
  // The task holds the id alone, small enough for the task to carry without an allocation.
  const int64_t id = entry->id;
  const bool posted = PostToMainThread([id] {
    Registry& registry = TheRegistry();
    if (std::shared_ptr<TextureEntry> alive = registry.Find(id)) alive->updatePosted = false;
    registry.ShowNewPictures(id);
  });
  if (!posted) entry->updatePosted = false;
}

// One item's picture to make from a frame, outside the entry's lock.
struct Job {
  std::shared_ptr<ItemPicture> picture;
  QSize size;
  bool smooth;
  PictureForm form;
  QImage reuse;
  QImage made;
};

PictureForm FormFor(QQuickWindow* window) {
  return window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? PictureForm::kRaster
                                                                                      : PictureForm::kRgba;
}

// The item's size in device pixels.
QSize PixelsOf(const QQuickItem& item) {
  const qreal ratio = item.window()->effectiveDevicePixelRatio();
  return QSize(std::min(qRound(item.width() * ratio), kMaxPictureSide),
               std::min(qRound(item.height() * ratio), kMaxPictureSide));
}

bool SameShape(const ItemPicture& picture, const Job& job) {
  return picture.size == job.size && picture.smooth == job.smooth && picture.form == job.form;
}

// Under the entry's lock: keeps a picture made from frame `serial`, unless the item asked for
// another shape meanwhile or already shows a later frame.
void Keep(ItemPicture& picture, QImage made, uint64_t serial) {
  if (made.isNull() || picture.frame > serial) return;
  picture.spare = std::move(picture.image);
  picture.image = std::move(made);
  picture.frame = serial;
  ++picture.made;
}

// Under the entry's lock: whether a picture of the entry is the picture thread's to make.
void NotePainters(TextureEntry& entry) {
  entry.paintedOnly = std::all_of(entry.pictures.begin(), entry.pictures.end(), [](const std::weak_ptr<ItemPicture>& weak) {
    const std::shared_ptr<ItemPicture> picture = weak.lock();
    return !picture || picture->painted;
  });
}

// Under the entry's lock: drops the pictures of items that have gone.
void ForgetGone(TextureEntry& entry) {
  std::erase_if(entry.pictures, [](const std::weak_ptr<ItemPicture>& picture) { return picture.expired(); });
  NotePainters(entry);
}

// Under the entry's lock: the item's picture, made and listed with the entry the first time.
ItemPicture& Enlist(std::shared_ptr<ItemPicture>& picture, TextureEntry& entry) {
  if (!picture) {
    picture = std::make_shared<ItemPicture>();
    ForgetGone(entry);
    entry.pictures.push_back(picture);
    NotePainters(entry);
  }
  return *picture;
}

// What a frame node shows of the entry's latest frame: its serial (0: none yet) and whether it
// is opaque. Under the entry's lock.
struct LatestFrame {
  uint64_t serial = 0;
  bool opaque = true;
};
LatestFrame LatestOf(const TextureEntry& entry) {
  if (!entry.frame) return {};
  return {entry.frame->serial, entry.frame->pixels.format == PixelFormat::kI420};
}

void Idle(TextureEntry& entry) {
  std::lock_guard<std::mutex> lock(entry.mutex);
  --entry.busy;
  entry.idle.notify_all();
}

// The work of a mark: takes the new frame, then makes every item's picture from it. The frame
// before it is released once the new one is kept. `jobs` is the calling thread's own list,
// empty between calls, kept for its room. False when there was nothing new to take.
bool TakeAndMake(const std::shared_ptr<TextureEntry>& entry, PictureMaker& maker, std::vector<Job>& jobs) {
  std::shared_ptr<HeldFrame> frame;
  std::shared_ptr<HeldFrame> replaced;
  {
    std::lock_guard<std::mutex> lock(entry->mutex);
    const uint64_t marks = entry->marks.load();
    if (entry->removed || marks == entry->takenMark) return false;
    entry->takenMark = marks;
    ++entry->busy;
    ForgetGone(*entry);
    const std::shared_ptr<ItemPicture> first = entry->pictures.empty() ? nullptr : entry->pictures.front().lock();
    const QSize hint = first ? first->size : QSize(0, 0);
    const PixelBuffer* buffer = entry->copy(static_cast<size_t>(hint.width()), static_cast<size_t>(hint.height()));
    if (buffer != nullptr) {
      auto taken = std::allocate_shared<HeldFrame>(detail::FrameBlockAllocator<HeldFrame>(), *buffer, entry->frames + 1);
      if (detail::Showable(taken->pixels)) {
        ++entry->frames;
        replaced = std::move(entry->frame);
        entry->frame = taken;
        frame = std::move(taken);
      } else {
        replaced = std::move(taken);  // nothing to show: released at once
      }
    }
    if (frame) {
      for (const std::weak_ptr<ItemPicture>& weak : entry->pictures) {
        std::shared_ptr<ItemPicture> picture = weak.lock();
        if (picture && !picture->size.isEmpty() && !picture->painted) {
          jobs.push_back(Job{picture, picture->size, picture->smooth, picture->form, std::move(picture->spare), QImage()});
        }
      }
    }
  }
  replaced.reset();
  if (frame) {
    for (Job& job : jobs) job.made = maker.Make(frame->pixels, job.size, job.smooth, job.form, std::move(job.reuse));
    {
      std::lock_guard<std::mutex> lock(entry->mutex);
      for (Job& job : jobs) {
        if (SameShape(*job.picture, job)) Keep(*job.picture, std::move(job.made), frame->serial);
      }
    }
    frame.reset();
  }
  jobs.clear();
  Idle(*entry);
  return true;
}

// A mark of an entry whose items paint its frames themselves: the main thread takes the frame
// and redraws the items in the same turn. False when nothing runs on the main thread.
bool TakeOnMainThread(const std::shared_ptr<TextureEntry>& entry) {
  const int64_t id = entry->id;
  return PostToMainThread([id] {
    Registry& registry = TheRegistry();
    const std::shared_ptr<TextureEntry> alive = registry.Find(id);
    if (!alive) return;
    alive->queued = false;
    // An item that has come meanwhile and wants pictures made has its first one made here.
    static PictureMaker* const maker = new PictureMaker();  // main thread only
    static std::vector<Job>* const jobs = new std::vector<Job>();
    if (TakeAndMake(alive, *maker, *jobs)) registry.ShowNewPictures(id);
  });
}

void Registry::StartPictureThread() {
  std::call_once(threadStarted, [this] {
    std::thread([this] {
      pthread_setname_np(pthread_self(), kPictureThreadName);
      PictureMaker maker;
      std::vector<std::shared_ptr<TextureEntry>> marked;
      std::vector<Job> jobs;
      for (;;) {
        {
          std::unique_lock<std::mutex> lock(workMutex);
          work.wait(lock, [this] { return !queue.empty(); });
          marked.swap(queue);
        }
        for (std::shared_ptr<TextureEntry>& entry : marked) {
          // Cleared first: a mark made while this one is handled queues the entry again.
          entry->queued = false;
          if (TakeAndMake(entry, maker, jobs)) PostUpdate(entry);
          entry.reset();
        }
        marked.clear();
      }
    }).detach();  // lives as long as the process, as the registry does
  });
}

}  // namespace

namespace detail {

// The software scene graph's node of an item: at paint time it converts the entry's latest
// frame straight into the image the window is painted in, at the item's pixel size. Where that
// would not be the picture the scene graph means (a clip or a device edge that cuts the
// picture, a transform other than a move, an opacity, a frame with an alpha channel, a paint
// device other than an image) it draws a picture made from the frame instead, kept until the
// next frame. The frame is held only while it is painted, counted in the entry's `busy`, so an
// unregistration never ends with a frame still in a node's hands.
class FrameNode : public QSGRenderNode {
 public:
  FrameNode(QQuickWindow* window, std::weak_ptr<TextureEntry> entry) : window_(window), entry_(std::move(entry)) {}

  // While the scene graph synchronises: where the frame goes and how.
  void Place(const QRectF& rect, const QSize& pixels, bool smooth, bool opaque) {
    rect_ = rect;
    pixels_ = pixels;
    smooth_ = smooth;
    opaque_ = opaque;
  }

  void render(const RenderState* state) override {
    const std::shared_ptr<TextureEntry> entry = entry_.lock();
    if (!entry) return;
    std::shared_ptr<HeldFrame> frame;
    {
      std::lock_guard<std::mutex> lock(entry->mutex);
      if (entry->removed || !entry->frame) return;
      frame = entry->frame;
      ++entry->busy;
    }
    auto* painter = static_cast<QPainter*>(
        window_->rendererInterface()->getResource(window_, QSGRendererInterface::PainterResource));
    if (painter != nullptr && !PaintIntoDevice(*painter, state, frame->pixels)) PaintPicture(*painter, state, *frame);
    frame.reset();  // released here if a later frame has replaced it meanwhile
    Idle(*entry);
  }

  RenderingFlags flags() const override {
    return opaque_ ? RenderingFlags(BoundedRectRendering | OpaqueRendering) : RenderingFlags(BoundedRectRendering);
  }
  QRectF rect() const override { return rect_; }
  StateFlags changedStates() const override { return {}; }

 private:
  // The frame converted into the paint device's own pixels; false where that cannot be done.
  bool PaintIntoDevice(const QPainter& painter, const RenderState* state, const PixelBuffer& pixels) {
    if (pixels.format != PixelFormat::kI420 || inheritedOpacity() < 1.0 || matrix() == nullptr) return false;
    QPaintDevice* device = painter.device();
    if (device == nullptr || device->devType() != QInternal::Image) return false;
    const auto* image = static_cast<const QImage*>(device);
    // The raster engine's 32-bit forms, all B, G, R, A in memory; the picture is opaque.
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied) {
      return false;
    }
    const QTransform toWindow = matrix()->toTransform();
    if (toWindow.type() > QTransform::TxTranslate) return false;
    const QRectF inWindow = toWindow.mapRect(rect_);
    const qreal ratio = image->devicePixelRatio();
    const QRectF onDevice(inWindow.topLeft() * ratio, inWindow.size() * ratio);
    const QRect target = onDevice.toRect();
    constexpr qreal kOff = 1.0 / 64;
    if (std::abs(onDevice.x() - target.x()) > kOff || std::abs(onDevice.y() - target.y()) > kOff ||
        target.size() != pixels_ || !image->rect().contains(target)) {
      return false;
    }
    // Everything the picture covers must be open to painting: the region being repainted and
    // the painter's own clip, both in window coordinates.
    const QRect covered = inWindow.toAlignedRect();
    if (const QRegion* clip = state->clipRegion(); clip != nullptr && !Covers(*clip, covered)) return false;
    if (painter.hasClipping() && !Covers(painter.worldTransform().map(painter.clipRegion()), covered)) {
      return false;
    }
    // The painter has the image detached for itself already, so its bits are written in place.
    auto* bits = const_cast<uchar*>(image->constBits()) + static_cast<ptrdiff_t>(target.y()) * image->bytesPerLine() +
                 static_cast<ptrdiff_t>(target.x()) * 4;
    // The window's image stays where it is from frame to frame: the view onto it is made once.
    if (view_.constBits() != bits || view_.size() != target.size() || view_.bytesPerLine() != image->bytesPerLine()) {
      view_ = QImage(bits, target.width(), target.height(), image->bytesPerLine(), QImage::Format_RGB32);
    }
    view_ = maker_.Make(pixels, pixels_, smooth_, PictureForm::kRaster, std::move(view_));
    const bool inPlace = !view_.isNull() && view_.constBits() == bits;
    if (!inPlace) view_ = QImage();
    return inPlace;
  }

  // Whether `region` covers all of `rect`; a region of one rectangle is answered without
  // making another region.
  static bool Covers(const QRegion& region, const QRect& rect) {
    if (region.rectCount() == 1) return region.boundingRect().contains(rect);
    return (QRegion(rect) - region).isEmpty();
  }

  void PaintPicture(QPainter& painter, const RenderState* state, const HeldFrame& frame) {
    if (picture_.isNull() || pictureFrame_ != frame.serial || picture_.size() != pixels_) {
      picture_ = maker_.Make(frame.pixels, pixels_, smooth_, PictureForm::kRaster, std::move(picture_));
      pictureFrame_ = frame.serial;
    }
    if (picture_.isNull() || matrix() == nullptr) return;
    painter.save();
    if (const QRegion* clip = state->clipRegion()) {
      painter.setWorldTransform(QTransform());
      painter.setClipRegion(*clip, Qt::IntersectClip);
    }
    painter.setWorldTransform(matrix()->toTransform());
    painter.setOpacity(inheritedOpacity());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
    painter.drawImage(rect_, picture_);
    painter.restore();
  }

  QQuickWindow* const window_;
  const std::weak_ptr<TextureEntry> entry_;
  QRectF rect_;
  QSize pixels_;
  bool smooth_ = false;
  bool opaque_ = true;
  PictureMaker maker_;
  QImage view_;     // onto the window's image where the frame was last painted in place
  QImage picture_;  // the picture drawn where the frame cannot be painted in place
  uint64_t pictureFrame_ = 0;
};

}  // namespace detail

TextureRegistrar* TextureRegistrar::GetInstance() {
  static TextureRegistrar instance;
  return &instance;
}

int64_t TextureRegistrar::RegisterTexture(const PixelBufferTexture* texture) {
  if (texture == nullptr || !texture->Copy()) return -1;
  PrepareMainThreadQueue();
  Registry& registry = TheRegistry();
  registry.StartPictureThread();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const int64_t id = registry.nextId++;
  auto entry = std::make_shared<TextureEntry>(id);
  entry->copy = texture->Copy();
  registry.entries[id] = std::move(entry);
  return id;
}

bool TextureRegistrar::MarkTextureFrameAvailable(int64_t id) {
  Registry& registry = TheRegistry();
  std::shared_ptr<TextureEntry> entry = registry.Find(id);
  if (!entry) return false;
  entry->marks.fetch_add(1);
  // One turn per burst of marks, which takes the latest frame: the main thread's where no
  // picture is to be made (one wake-up per frame in place of the picture thread's and then
  // the main thread's), else the picture thread's.
  if (entry->queued.exchange(true)) return true;
  if (entry->paintedOnly.load() && TakeOnMainThread(entry)) return true;
  registry.Queue(std::move(entry));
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
    std::shared_ptr<HeldFrame> kept;
    {
      std::unique_lock<std::mutex> lock(entry->mutex);
      entry->removed = true;
      entry->copy = nullptr;
      entry->idle.wait(lock, [&] { return entry->busy == 0; });
      kept = std::move(entry->frame);
    }
    kept.reset();  // the last holder: the frame is released here
  }
  registry.UpdateItems(id);
  if (done) PostToMainThread(std::move(done));
  return entry != nullptr;
}

TextureItem::TextureItem(QQuickItem* parent) : QQuickItem(parent), maker_(std::make_unique<PictureMaker>()) {
  setFlag(ItemHasContents, true);
  setSmooth(false);  // filtering only when asked for
  // Made with a parent already in a window, the item's scene change ran before this class was.
  WatchWindow(window());
}

TextureItem::~TextureItem() {
  WatchWindow(nullptr);
  setTextureId(-1);
}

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
  shownPicture_ = 0;
  picture_.reset();  // the entry forgets it with it
  if (id >= 0) items.emplace(id, this);
  if (!QCoreApplication::closingDown()) {
    emit textureIdChanged();
    update();
  }
}

void TextureItem::ShowNewPicture() {
  QQuickWindow* shown = window();
  if (shown != nullptr && hasNode_.load()) {
    shown->update();
  } else {
    update();
  }
}

void TextureItem::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemSceneChange) {
    ForgetNode();  // the old window's scene graph deletes it
    WatchWindow(value.window);
  }
  QQuickItem::itemChange(change, value);
}

void TextureItem::releaseResources() { ForgetNode(); }

void TextureItem::WatchWindow(QQuickWindow* window) {
  QObject::disconnect(synchronizing_);
  QObject::disconnect(invalidated_);
  if (window == nullptr) return;
  synchronizing_ = connect(window, &QQuickWindow::beforeSynchronizing, this, [this] { TakeNewPicture(); },
                           Qt::DirectConnection);
  invalidated_ = connect(window, &QQuickWindow::sceneGraphInvalidated, this, [this] { ForgetNode(); },
                         Qt::DirectConnection);
}

void TextureItem::ForgetNode() {
  node_ = nullptr;
  frameNode_ = nullptr;
  hasNode_ = false;
  shownPicture_ = 0;
  nodePixels_ = QSize();
}

QRectF TextureItem::PictureRect(const QSize& pixels, const QSize& image) const {
  // Placed without rotation or scaling, the item's corner moves onto the nearest device pixel,
  // so the picture is drawn one to one.
  const qreal ratio = window()->effectiveDevicePixelRatio();
  QRectF rect = boundingRect();
  bool placed = false;
  const QTransform toScene = itemTransform(nullptr, &placed);
  if (placed && toScene.type() <= QTransform::TxTranslate && image == pixels) {
    const QPointF corner = toScene.map(QPointF(0, 0));
    const QPointF onPixel(std::round(corner.x() * ratio) / ratio, std::round(corner.y() * ratio) / ratio);
    rect = QRectF(onPixel - corner, QSizeF(pixels) / ratio);
  }
  return rect;
}

void TextureItem::TakeNewPicture() {
  if ((node_ == nullptr && frameNode_ == nullptr) || !picture_ || window() == nullptr) return;
  std::shared_ptr<TextureEntry> entry = TheRegistry().Find(textureId_);
  if (!entry) return;  // the unregistration updates the item
  const QSize pixels = PixelsOf(*this);
  const Job shape{nullptr, pixels, smooth(), FormFor(window()), QImage(), QImage()};
  QImage image;
  uint64_t made = 0;
  bool same = false;
  LatestFrame latest;
  {
    std::lock_guard<std::mutex> lock(entry->mutex);
    if (entry->removed) return;
    same = SameShape(*picture_, shape);
    if (frameNode_ != nullptr) {
      latest = LatestOf(*entry);
    } else {
      image = picture_->image;
      made = picture_->made;
    }
  }
  if (!same || pixels != nodePixels_) {
    // A new shape is the item's own update's to make (it usually has one on its way already).
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
    return;
  }
  if (frameNode_ != nullptr) {
    if (latest.serial == 0 || latest.serial == shownPicture_) return;
    frameNode_->Place(PictureRect(pixels, pixels), pixels, smooth(), latest.opaque);
    frameNode_->markDirty(QSGNode::DirtyMaterial);
    shownPicture_ = latest.serial;
    return;
  }
  if (image.isNull() || made == shownPicture_) return;
  node_->setTexture(window()->createTextureFromImage(image));
  shownPicture_ = made;
  node_->setRect(PictureRect(pixels, image.size()));
}

QSGNode* TextureItem::DropNode(QSGNode* node) {
  delete node;
  ForgetNode();
  return nullptr;
}

QSGNode* TextureItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
  auto nothing = [&] { return DropNode(oldNode); };
  std::shared_ptr<TextureEntry> entry = TheRegistry().Find(textureId_);
  const QSize pixels = PixelsOf(*this);
  if (!entry) {
    picture_.reset();  // the texture has gone, and with it the frame
    return nothing();
  }
  if (pixels.isEmpty()) return nothing();
  const PictureForm form = FormFor(window());
  if (form == PictureForm::kRaster) return UpdateFrameNode(oldNode, entry, pixels);
  auto* node = static_cast<QSGImageNode*>(oldNode);
  QImage image;
  uint64_t made = 0;
  std::shared_ptr<HeldFrame> frame;
  Job job{nullptr, pixels, smooth(), form, QImage(), QImage()};
  {
    std::lock_guard<std::mutex> lock(entry->mutex);
    if (entry->removed) return nothing();
    Enlist(picture_, *entry);
    job.picture = picture_;
    if (!SameShape(*picture_, job)) {
      // Made at another size or in another form: of no more use. The picture thread makes the
      // next frames in the new shape.
      picture_->size = pixels;
      picture_->smooth = job.smooth;
      picture_->form = form;
      picture_->image = QImage();
      picture_->frame = 0;
    }
    if (picture_->image.isNull() && entry->frame) {
      // Nothing to show in this shape yet: made here, once, from the frame kept.
      frame = entry->frame;
      job.reuse = std::move(picture_->spare);
      ++entry->busy;
    }
    image = picture_->image;
    made = picture_->made;
  }
  if (frame) {
    QImage fresh = maker_->Make(frame->pixels, job.size, job.smooth, job.form, std::move(job.reuse));
    const uint64_t serial = frame->serial;
    frame.reset();
    std::lock_guard<std::mutex> lock(entry->mutex);
    if (SameShape(*picture_, job)) Keep(*picture_, std::move(fresh), serial);
    image = picture_->image;
    made = picture_->made;
    --entry->busy;
    entry->idle.notify_all();
  }
  if (image.isNull()) return nothing();
  if (node == nullptr) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
    shownPicture_ = 0;
  }
  if (shownPicture_ != made) {
    node->setTexture(window()->createTextureFromImage(image));
    shownPicture_ = made;
  }
  node->setRect(PictureRect(pixels, image.size()));
  node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
  node_ = node;
  nodePixels_ = pixels;
  hasNode_ = true;
  return node;
}

QSGNode* TextureItem::UpdateFrameNode(QSGNode* oldNode, const std::shared_ptr<TextureEntry>& entry,
                                      const QSize& pixels) {
  LatestFrame latest;
  {
    std::lock_guard<std::mutex> lock(entry->mutex);
    if (!entry->removed) {
      // The shape is kept for the copy function's size hint; the picture thread makes nothing.
      ItemPicture& picture = Enlist(picture_, *entry);
      picture.size = pixels;
      picture.smooth = smooth();
      picture.form = PictureForm::kRaster;
      picture.painted = true;
      NotePainters(*entry);
      picture.image = QImage();
      picture.spare = QImage();
      latest = LatestOf(*entry);
    }
  }
  if (latest.serial == 0) return DropNode(oldNode);
  auto* node = static_cast<detail::FrameNode*>(oldNode);
  if (node == nullptr) node = new detail::FrameNode(window(), entry);
  node->Place(PictureRect(pixels, pixels), pixels, smooth(), latest.opaque);
  node->markDirty(QSGNode::DirtyMaterial);
  frameNode_ = node;
  shownPicture_ = latest.serial;
  nodePixels_ = pixels;
  hasNode_ = true;
  return node;
}

void RegisterGlintQmlTypes() {
  static std::once_flag once;
  std::call_once(once, [] { qmlRegisterType<TextureItem>("Glint", 1, 0, "GlintTexture"); });
}

}  // namespace glint
