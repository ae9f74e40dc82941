/*
 * Carries an engine player's pictures and events to the runtime. A picture enters through
 * OnSample, waits in the single pendingFrame_ slot, wakes the worker that marks the texture, and
 * leaves through TakeFrame, whose release callback frees it. Events take another path: engine
 * threads build a record and post it to the window, and the main thread claims it and delivers it
 * if the sink generation still matches. frameMutex_ guards the slot and workerMutex_ the wake-up
 * flags; code that needs both locks frameMutex_ first.
 */
#include "ondrel_player_engine_object.h"

#include <pthread.h>

#include <cinttypes>
#include <memory>
#include <new>
#include <cstdio>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace ondrel_glint {

using glint::Value;
using glint::ValueList;
using glint::ValueMap;

namespace {

constexpr size_t kPlaceholderSide = 32;
const uint8_t kPlaceholder[kPlaceholderSide * kPlaceholderSide * 4] = {};

// Linux cuts thread names at 15 characters; this one fits.
constexpr char kWorkerThreadName[] = "PlayerFrameMark";

std::string TextOrEmpty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Negative sizes from the engine become 0, so they fail the checks in ShownPlanes rather than wrap
// to a huge size_t.
size_t Size(int32_t value) { return value > 0 ? static_cast<size_t>(value) : 0; }

}  // namespace

// On false, out may already be partly filled, so callers must not use it then.
bool ShownPlanes(const ZVMAFSample& sample, glint::PixelBuffer& out) {
  const size_t width = Size(sample.width);
  const size_t height = Size(sample.height);
  // Chroma sizes round up so that an odd edge keeps its colour: a 5 x 3 picture has 3 x 2 chroma
  // planes.
  const size_t chromaWidth = (width + 1) / 2;
  const size_t chromaHeight = (height + 1) / 2;
  size_t count = 0;
  size_t rowBytes[3] = {};
  size_t rows[3] = {};
  if (sample.pixelFormat == kPixelFormatRgba) {
    out.format = glint::PixelFormat::kRgba;
    count = 1;
    rowBytes[0] = width * 4;
    rows[0] = height;
  } else if (sample.pixelFormat == kPixelFormatYuv420) {
    out.format = glint::PixelFormat::kI420;
    count = 3;
    rowBytes[0] = width;
    rowBytes[1] = rowBytes[2] = chromaWidth;
    rows[0] = height;
    rows[1] = rows[2] = chromaHeight;
  }
  if (count == 0 || sample.pixels == nullptr || width == 0 || height == 0) return false;
  const uint8_t* start = sample.pixels;
  const size_t bytes = Size(sample.dataLength);
  // Plane 0 alone decides between the record's own layout and the packed one; a null later plane
  // is then refused in the loop.
  const bool given = sample.planes[0] != nullptr && sample.strides[0] > 0;
  size_t packedAt = 0;
  for (size_t i = 0; i < count; ++i) {
    // Packed example: a 4 x 2 I420 picture has its planes at offsets 0, 8 and 10 and needs 12
    // bytes.
    const uint8_t* plane = given ? sample.planes[i] : start + packedAt;
    const size_t stride = given ? Size(sample.strides[i]) : rowBytes[i];
    // A plane before the buffer would make the offset below wrap. Since rowBytes is at least 1
    // here, this test also keeps the stride from being 0 in the division.
    if (plane == nullptr || plane < start || stride < rowBytes[i]) return false;
    const size_t offset = static_cast<size_t>(plane - start);
    // The division comes first so that stride * (rows - 1) cannot overflow. The last row needs
    // only its visible bytes, not a full stride: 4 x 2 RGBA with stride 20 needs 20 + 16 = 36
    // bytes, and 35 are refused.
    if (offset > bytes || (bytes - offset) / stride < rows[i] - 1 ||
        bytes - offset - stride * (rows[i] - 1) < rowBytes[i]) {
      return false;
    }
    out.planes[i] = plane;
    out.strides[i] = stride;
    packedAt += rowBytes[i] * rows[i];
  }
  out.buffer = start;
  out.width = width;
  out.height = height;
  return true;
}

namespace {

// A picture in a format the texture shows, whose buffer holds all of it.
bool IsWholePicture(const ZVMAFSample& sample) {
  glint::PixelBuffer planes;
  return ShownPlanes(sample, planes);
}

// A picture the runtime took: freed through its player's engine functions when released.
struct TakenFrame {
  const EngineApi* engineApi;
  ZVMAFSample* sample;
};

// The records posted and not yet taken back, by address. Made once and never destroyed, so
// engine threads still posting while the process ends find it.
std::mutex gPostedMutex;
std::unordered_set<const PostedPlayerEvent*>& PostedRecords() {
  static auto* records = new std::unordered_set<const PostedPlayerEvent*>;
  return *records;
}

}  // namespace

// The number is looked up as an address before anything is read through it. Erasing it under the
// same lock gives the record exactly one new owner; a record of another owner stays in the set for
// its own claim.
std::unique_ptr<PostedPlayerEvent> ClaimPostedEvent(uint64_t wparam, const void* owner) {
  auto* posted = reinterpret_cast<PostedPlayerEvent*>(wparam);
  std::lock_guard<std::mutex> lock(gPostedMutex);
  const auto it = PostedRecords().find(posted);
  // Only a record known to be ours is looked into.
  if (it == PostedRecords().end() || posted->owner != owner) return nullptr;
  PostedRecords().erase(it);
  return std::unique_ptr<PostedPlayerEvent>(posted);
}

void DropPostedEvents(const void* owner) {
  std::lock_guard<std::mutex> lock(gPostedMutex);
  for (auto it = PostedRecords().begin(); it != PostedRecords().end();) {
    if ((*it)->owner == owner) {
      // The lock covers the moment between the delete and the erase, so a concurrent claim cannot
      // find the freed record.
      delete *it;
      it = PostedRecords().erase(it);
    } else {
      ++it;
    }
  }
}

const uint8_t* PlaceholderPixels() { return kPlaceholder; }

std::string PlayerEventChannelName(int64_t playerId) {
  char name[64];
  std::snprintf(name, sizeof name, "com.varnholt.lumenar/videoEvents%" PRId64, playerId);
  return name;
}

// engineApi is kept by reference, and taken pictures keep its address, so it must outlive both the
// player and each picture not yet released.
PlayerEngineObject::PlayerEngineObject(glint::PluginRegistrar* registrar, glint::Messenger* messenger,
                                       glint::TextureRegistrar* textureRegistrar, const EngineApi& engineApi,
                                       const void* owner)
    : registrar_(registrar),
      messenger_(messenger),
      textureRegistrar_(textureRegistrar),
      engineApi_(engineApi),
      owner_(owner),
      lastMarkTime_(std::chrono::steady_clock::now()) {
  renderIntervals_.Init(kRenderIntervalCapacity);
  pixelDescriptor_.buffer = kPlaceholder;
  pixelDescriptor_.width = kPlaceholderSide;
  pixelDescriptor_.height = kPlaceholderSide;
}

// The worker is joined first because it uses the members, and destroying a joinable std::thread
// ends the process. A picture still in the slot was never taken, so no release callback will free
// it.
PlayerEngineObject::~PlayerEngineObject() {
  if (worker_.joinable()) StopWorker();
  if (eventChannel_) eventChannel_->SetStreamHandler(nullptr);
  if (pendingFrame_ != nullptr) engineApi_.DeleteSample(pendingFrame_);
}

int64_t PlayerEngineObject::RegisterTexture() {
  // The callback holds a raw this, which is why Dispose delays the delete until the texture is
  // unregistered.
  texture_ = std::make_unique<glint::PixelBufferTexture>(
      [this](size_t, size_t) -> const glint::PixelBuffer* { return TakeFrame(); });
  const int64_t id = textureRegistrar_->RegisterTexture(texture_.get());
  textureId_.store(id, std::memory_order_release);
  return id;
}

// Call this after RegisterTexture: the channel name is built from the texture id, which is -1
// until then.
void PlayerEngineObject::OpenEventChannel() {
  if (eventChannel_) eventChannel_->SetStreamHandler(nullptr);
  eventChannel_ = std::make_unique<glint::EventChannel>(messenger_, PlayerEventChannelName(TextureId()),
                                                        &glint::StandardMethodCodec::GetInstance());
  eventChannel_->SetStreamHandler(std::make_unique<glint::StreamHandlerFunctions>(
      [this](const Value&, std::unique_ptr<glint::EventSink> sink) -> std::optional<glint::StreamHandlerError> {
        SetSink(std::move(sink));
        return std::nullopt;
      },
      [this](const Value&) -> std::optional<glint::StreamHandlerError> {
        SetSink(nullptr);
        return std::nullopt;
      }));
}

// listening_ goes down first and up last, so the flag is set only with a sink in place. A null
// sink also moves the generation on, which makes Deliver refuse events still queued for the old
// one.
void PlayerEngineObject::SetSink(std::unique_ptr<glint::EventSink> sink) {
  // Events already on their way were made for the old sink; the new generation keeps them
  // from reaching the new one.
  listening_.store(false, std::memory_order_release);
  sinkGeneration_.fetch_add(1, std::memory_order_acq_rel);
  eventSink_ = std::move(sink);
  if (eventSink_) listening_.store(true, std::memory_order_release);
}

// Call this at most once, since assigning over a running std::thread ends the process. After a
// failure worker_ is not joinable, and the destructor skips StopWorker.
bool PlayerEngineObject::StartWorker() {
  try {
    worker_ = std::thread([this] {
      pthread_setname_np(pthread_self(), kWorkerThreadName);
      WorkerLoop();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void PlayerEngineObject::StopWorker() {
  {
    std::lock_guard<std::mutex> lock(workerMutex_);
    // The worker's wait tests only frameReady_, so stopWorker_ alone would not end it. The flag
    // then stays set, which makes HandOver refuse and free later pictures.
    frameReady_ = true;
    stopWorker_ = true;
  }
  workerWake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void PlayerEngineObject::Dispose(PlayerEngineObject* player) {
  if (player->eventChannel_) player->eventChannel_->SetStreamHandler(nullptr);
  player->SetSink(nullptr);
  const int64_t id = player->TextureId();
  // With no texture registered there is no unregistration to wait for, so the object can go at
  // once.
  if (id == -1) {
    delete player;
    return;
  }
  player->textureRegistrar_->UnregisterTexture(id, [player] { delete player; });
}

// The lock is held except during the wait, so HandOver and AverageRenderInterval wait while a
// picture is being marked. A stop is tested again after the wait because StopWorker wakes it
// without a new picture.
void PlayerEngineObject::WorkerLoop() {
  std::unique_lock<std::mutex> lock(workerMutex_);
  while (!stopWorker_) {
    workerWake_.wait(lock, [this] { return frameReady_; });
    if (stopWorker_) break;
    frameReady_ = false;
    textureRegistrar_->MarkTextureFrameAvailable(TextureId());
    const auto now = std::chrono::steady_clock::now();
    const double nanoseconds =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastMarkTime_).count());
    // The window holds whole microseconds, cut off rather than rounded: 16,683,333 ns is stored as
    // 16683. The first interval runs from the constructor.
    renderIntervals_.Add(static_cast<int64_t>(nanoseconds / 1e9 * 1e6));
    lastMarkTime_ = std::chrono::steady_clock::now();
  }
}

int64_t PlayerEngineObject::AverageRenderInterval() {
  std::lock_guard<std::mutex> lock(workerMutex_);
  return renderIntervals_.Average();
}

// Gives the runtime ownership of the waiting picture. The returned pointer is to a member that the
// next call overwrites; the mutex covers only the switch, not the runtime's reading.
const glint::PixelBuffer* PlayerEngineObject::TakeFrame() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (pendingFrame_ == nullptr) {
    if (handedOver_) return nullptr;
    // A fresh descriptor carries no release callback from an earlier picture, so the static
    // placeholder is never passed to DeleteSample.
    pixelDescriptor_ = glint::PixelBuffer();
    pixelDescriptor_.buffer = kPlaceholder;
    pixelDescriptor_.width = kPlaceholderSide;
    pixelDescriptor_.height = kPlaceholderSide;
    return &pixelDescriptor_;
  }
  // The release record is allocated before the slot is emptied, so a failed allocation leaves the
  // picture owned by pendingFrame_.
  auto* taken = new (std::nothrow) TakenFrame{&engineApi_, pendingFrame_};
  if (taken == nullptr) return nullptr;  // kept for the next call
  ZVMAFSample* sample = pendingFrame_;
  // Emptying the slot is what lets HandOver accept another picture.
  pendingFrame_ = nullptr;
  pixelDescriptor_ = glint::PixelBuffer();
  ShownPlanes(*sample, pixelDescriptor_);  // a whole picture, as the hand-over checked
  pixelDescriptor_.releaseCallback = &PlayerEngineObject::ReleaseFrame;
  pixelDescriptor_.releaseContext = taken;
  return &pixelDescriptor_;
}

// The context brings its own engine functions, so no player field or lock is touched here.
void PlayerEngineObject::ReleaseFrame(void* releaseContext) {
  std::unique_ptr<TakenFrame> taken(static_cast<TakenFrame*>(releaseContext));
  if (taken) taken->engineApi->DeleteSample(taken->sample);
}

bool PlayerEngineObject::CanPost() const {
  return listening_.load(std::memory_order_acquire) && registrar_->GetView() != nullptr;
}

// The view is fetched again because it may have gone since CanPost. Building the record may throw,
// which the engine callbacks catch.
void PlayerEngineObject::Post(ValueMap event) {
  glint::View* view = registrar_->GetView();
  if (view == nullptr) return;
  auto posted = std::make_unique<PostedPlayerEvent>(
      PostedPlayerEvent{owner_, TextureId(), sinkGeneration_.load(std::memory_order_acquire), std::move(event)});
  // Once posted, the record is the main thread's to free; a failed post leaves it ours.
  PostedPlayerEvent* record = posted.get();
  {
    std::lock_guard<std::mutex> lock(gPostedMutex);
    // The address must be in the set before the message goes out: the main thread can claim it
    // before the post call returns, and a claim that finds nothing returns null.
    PostedRecords().insert(record);
  }
  if (view->PostTopLevelMessage(kPlayerEventMessage, reinterpret_cast<uint64_t>(record), 0)) {
    // The record may already be delivered and freed by now, so only the pointer is let go and
    // nothing is read through it.
    posted.release();
    return;
  }
  std::lock_guard<std::mutex> lock(gPostedMutex);
  PostedRecords().erase(record);
}

// This skips the message queue, so it can reach the UI ahead of engine events posted earlier.
void PlayerEngineObject::SendEvent(const char* name) {
  if (!eventSink_ || registrar_->GetView() == nullptr) return;
  eventSink_->Success(ValueMap{{"event", Value(name)}});
}

bool PlayerEngineObject::Deliver(const PostedPlayerEvent& posted) {
  // The first listen makes generation 1, a cancel 2 and the next listen 3, so an event stamped 1
  // is refused by the third although a sink is there.
  if (!eventSink_ || posted.sinkGeneration != sinkGeneration_.load(std::memory_order_acquire)) return false;
  eventSink_->Success(posted.event);
  return true;
}

// Owns the sample from here on: each path past the null test either frees it once or passes it to
// HandOver.
void PlayerEngineObject::OnSample(ZVMAFSample* sample, void* userData) {
  if (sample == nullptr) return;
  auto* self = static_cast<PlayerEngineObject*>(userData);
  // A callback that overlaps another loses its sample instead of making the engine's thread wait.
  std::unique_lock<std::mutex> callbackLock(self->callbackMutex_, std::try_to_lock);
  if (!callbackLock.owns_lock()) {
    self->engineApi_.DeleteSample(sample);
    return;
  }
  // Nothing may unwind into the engine's thread: an event that cannot be built is lost.
  try {
    if (sample->data != nullptr && self->CanPost()) {
      // The text is not NUL-terminated; what the UI gets ends at its first NUL byte.
      std::string text(sample->data, Size(sample->dataLength));
      // The bytes 'a', 'b', NUL, 'c' with length 4 become "ab". std::string adds a closing NUL, so
      // the scan ends even when the data has none.
      text.resize(std::char_traits<char>::length(text.c_str()));
      self->Post(ValueMap{{"event", Value("KLVJSONMetadata")},
                          {"data", Value(std::move(text))},
                          {"pid", Value(sample->pid)},
                          {"type", Value(sample->dataType)},
                          {"subType", Value(sample->dataSubType)}});
    }
    if (IsWholePicture(*sample)) self->PostPictureEvents(*sample);
  } catch (...) {
  }
  // This sits outside the try so that a failed event neither leaks the picture nor keeps it from
  // being shown.
  if (!IsWholePicture(*sample)) {
    self->engineApi_.DeleteSample(sample);
    return;
  }
  self->HandOver(sample);
}

// Runs with callbackMutex_ held by OnSample, which is what guards the plain last-seen fields and
// readyToPlayPending_.
void PlayerEngineObject::PostPictureEvents(const ZVMAFSample& sample) {
  const bool canPost = CanPost();
  if (readyToPlayPending_ && canPost) {
    // The flag is cleared before the post, so an event that fails to go out is not tried again.
    readyToPlayPending_ = false;
    Post(ValueMap{{"event", Value("readyToPlay")}, {"duration", Value(int32_t{0})}});
  }
  // canPost is tested first so that the flag stays set while nobody listens. The exchange reads
  // and clears in one step, as RearmFirstFrame may set it from another thread.
  if (canPost && firstFramePending_.exchange(false)) Post(ValueMap{{"event", Value("firstFrame")}});
  // The last-seen size and aspect follow every picture, so a change nobody heard of is not
  // reported later.
  if (sample.width != lastWidth_ || sample.height != lastHeight_) {
    lastWidth_ = sample.width;
    lastHeight_ = sample.height;
    if (canPost) {
      Post(ValueMap{{"event", Value("videoRectChanged")},
                    {"width", Value(int64_t{sample.width})},
                    {"height", Value(int64_t{sample.height})},
                    {"aspectWidth", Value(sample.aspectWidth)},
                    {"aspectHeight", Value(sample.aspectHeight)}});
    }
  }
  // Size and aspect are compared apart: going from 1280 x 720 to 1920 x 1080 at an unchanged 16:9
  // sends only videoRectChanged.
  if (sample.aspectWidth != lastAspectWidth_ || sample.aspectHeight != lastAspectHeight_) {
    lastAspectWidth_ = sample.aspectWidth;
    lastAspectHeight_ = sample.aspectHeight;
    if (canPost) {
      Post(ValueMap{{"event", Value("aspectRatioChanged")},
                    {"width", Value(int64_t{sample.aspectWidth})},
                    {"height", Value(int64_t{sample.aspectHeight})}});
    }
  }
}

// Takes the sample over in either case. While the slot or the worker is busy, the picture already
// waiting stays and the newcomer is freed, so a slow consumer skips pictures instead of queueing
// them.
void PlayerEngineObject::HandOver(ZVMAFSample* sample) {
  bool accepted = false;
  {
    std::lock_guard<std::mutex> frameLock(frameMutex_);
    std::lock_guard<std::mutex> workerLock(workerMutex_);
    // The runtime has taken the previous picture, and the worker has marked it.
    if (pendingFrame_ == nullptr && !frameReady_) {
      pendingFrame_ = sample;
      handedOver_ = true;
      frameReady_ = true;
      accepted = true;
    }
  }
  if (accepted) {
    // The wake-up comes after both locks are released, so the worker does not wake only to block
    // on workerMutex_.
    workerWake_.notify_one();
  } else {
    engineApi_.DeleteSample(sample);
  }
}

void PlayerEngineObject::OnProgramInfo(ZVMAFProgramInfo* info, void* userData) {
  if (info == nullptr) return;
  auto* self = static_cast<PlayerEngineObject*>(userData);
  // This may run on the main thread inside a selection call, under the engine's locks: it
  // only copies and posts, and the record is freed at once either way.
  if (self->CanPost()) {
    try {
      self->PostProgramInfo(*info);
    } catch (...) {
      // Nothing may unwind into the engine: the change is lost.
    }
  }
  self->engineApi_.DeleteProgramInfo(info);
}

// The three lists keep one entry per program, so an index means the same program in each. A
// missing array is filled with empty text or -1, and a count of 0 or less gives empty lists.
void PlayerEngineObject::PostProgramInfo(const ZVMAFProgramInfo& info) {
  ValueList pmts;
  std::vector<int32_t> videoIds, audioIds;
  for (int32_t i = 0; i < info.count; ++i) {
    pmts.emplace_back(info.pmts != nullptr ? TextOrEmpty(info.pmts[i]) : std::string());
    videoIds.push_back(info.selectedVideoStreamIds != nullptr ? info.selectedVideoStreamIds[i] : -1);
    audioIds.push_back(info.selectedAudioStreamIds != nullptr ? info.selectedAudioStreamIds[i] : -1);
  }
  Post(ValueMap{{"event", Value("programChanged")},
                {"pat", Value(TextOrEmpty(info.pat))},
                {"pmtArray", Value(std::move(pmts))},
                {"selectedProgramNumber", Value(info.selectedProgramNumber)},
                {"selectedVideoStreamIDArray", Value(std::move(videoIds))},
                {"selectedAudioStreamIDArray", Value(std::move(audioIds))}});
}

// Unlike samples and program records, the line is only copied and not freed here. The result is 0
// whether or not it was posted.
int32_t PlayerEngineObject::OnLogLine(const ZVMAFLogInfo* line, void* userData) {
  if (line == nullptr) return 0;
  auto* self = static_cast<PlayerEngineObject*>(userData);
  if (!self->CanPost()) return 0;
  try {
    self->Post(ValueMap{{"event", Value("playerLogger")},
                        {"level", Value(static_cast<int32_t>(line->level))},
                        {"msg", Value(TextOrEmpty(line->message))},
                        {"pErrorNO", Value(line->errorValue)},
                        {"pErrorMsg", Value(TextOrEmpty(line->errorText))}});
  } catch (...) {
    // Nothing may unwind into the engine: the line is lost.
  }
  return 0;
}

}  // namespace ondrel_glint
