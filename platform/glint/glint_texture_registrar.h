// The texture registrar: external pixel-buffer textures that a producer fills and the
// GlintTexture QML item (glint_texture_item.h) draws by id. One registrar serves the whole
// process.
//
// The protocol: the producer marks a new frame available (from any thread). At the next scene-
// graph sync of an item that shows the id, the runtime calls the texture's copy function once,
// uploads the pixels it returns, and calls the buffer's release function; repaints without a
// new mark reuse that upload. Copy and release run on the render thread (the main thread with
// the basic render loop). Unregistering with a completion callback: once the callback runs
// (on the main thread), neither function runs again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "glint/glint_export.h"

namespace glint {

// What a copy function hands out: RGBA 8888 pixels (the engine's picture format 671), rows of
// width x 4 bytes from the top, taken as opaque or premultiplied. The pixels must stay valid
// until releaseCallback is called with releaseContext.
struct PixelBuffer {
  const uint8_t* buffer = nullptr;
  size_t width = 0;
  size_t height = 0;
  void (*releaseCallback)(void* releaseContext) = nullptr;
  void* releaseContext = nullptr;
};

class GLINT_EXPORT PixelBufferTexture {
 public:
  // Given the size (device pixels) the texture is drawn at; null: nothing new to show.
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

  // Main thread. Waits for a copy or release in progress, then no other starts; done (when
  // given) runs later on the main thread. False for an unknown id (done still runs).
  bool UnregisterTexture(int64_t id, std::function<void()> done);
  bool UnregisterTexture(int64_t id) { return UnregisterTexture(id, nullptr); }

 private:
  TextureRegistrar() = default;
};

}  // namespace glint
