// The texture registrar: external pixel-buffer textures that a producer fills and the
// GlintTexture QML item (glint_texture_item.h) draws by id. One registrar serves the whole
// process.
//
// The protocol: the producer marks a new frame available (from any thread). The runtime's
// picture thread then calls the texture's copy function once, keeps the frame it hands out and
// makes from it, for each item that shows the id, the picture at the item's own pixel size; on
// the software scene graph, where the items' nodes make theirs at paint time into the window's
// image, the main thread takes the frame instead, in the turn that redraws the items. The
// buffer's release function is called when the next frame has replaced it, or when the
// texture is unregistered. Repaints without a new mark reuse the pictures made; an item
// that needs another size (a new item, a resize, a snapshot at the frame's own size) makes its
// picture from the frame it keeps. Unregistering with a completion callback: once the callback runs
// (on the main thread), neither function runs again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "glint/glint_export.h"

namespace glint {

// What a frame's pixels are: RGBA 8888 (the engine's picture format 671), one plane of rows
// of width x 4 bytes from the top, taken as opaque or premultiplied; or 4:2:0 YUV (format
// 30), the luma plane (width x height bytes) and the two chroma planes of (width + 1) / 2 x
// (height + 1) / 2 bytes each, in limited range BT.601.
enum class PixelFormat { kRgba, kI420 };

// What a copy function hands out. The runtime reads the record at once; the pixels it points
// at must stay valid until releaseCallback is called with releaseContext.
struct PixelBuffer {
  const uint8_t* buffer = nullptr;
  size_t width = 0;
  size_t height = 0;
  void (*releaseCallback)(void* releaseContext) = nullptr;
  void* releaseContext = nullptr;
  PixelFormat format = PixelFormat::kRgba;
  // Where each plane lies (RGBA: the one; 4:2:0: luma, U, V) and the bytes from one of its
  // rows to the next, at least a row's width: a producer hands out its frame as it lies,
  // padded rows and all. With strides[0] 0 the planes follow one another from `buffer`
  // without row padding.
  const uint8_t* planes[3] = {};
  size_t strides[3] = {};
};

class GLINT_EXPORT PixelBufferTexture {
 public:
  // Given the size (device pixels) the texture is drawn at (0 x 0 when no item shows it);
  // null: nothing new to show. Called on the runtime's picture thread, or on the main thread
  // where no picture is to be made (the software scene graph).
  using CopyFunction = std::function<const PixelBuffer*(size_t width, size_t height)>;

  explicit PixelBufferTexture(CopyFunction copy) : copy_(std::move(copy)) {}
  const CopyFunction& Copy() const { return copy_; }

 private:
  CopyFunction copy_;
};

class GLINT_EXPORT TextureRegistrar {
 public:
  static TextureRegistrar* GetInstance();

  // Main thread. The registrar keeps its own copy of the copy function; whatever that reaches
  // must live until the unregistration completes. Ids are positive and never reused; -1 for a
  // texture without a copy function.
  int64_t RegisterTexture(const PixelBufferTexture* texture);

  // Any thread, cheap. It takes only a brief lock of its own, never held while anything else
  // runs, so it may be called with the caller's locks held. False for an unknown id.
  bool MarkTextureFrameAvailable(int64_t id);

  // Main thread. Waits for a copy or a picture in the making, releases the frame kept, and no
  // copy or release runs again; done (when given) runs later on the main thread. False for an
  // unknown id (done still runs).
  bool UnregisterTexture(int64_t id, std::function<void()> done);
  bool UnregisterTexture(int64_t id) { return UnregisterTexture(id, nullptr); }

 private:
  TextureRegistrar() = default;
};

}  // namespace glint
