/*
 * Chooses and builds a render device from a type code, and runs the handshake by which a render
 * thread is started and stopped. Device::Create gives the device of an explicit code or null,
 * while code 0 consults the environment and then tries a fixed order of devices until one
 * initialises. A device that fails its Init is destroyed before the attempt returns, so callers
 * receive an initialised device or nothing. RenderThread keeps a small state shared by the
 * controlling side and the thread; both change it under one lock and wake each other by broadcast.
 */
#include "zvmaf/audioio/zvmaf_audioio_render_device.h"

#include <strings.h>

#include <new>
#include <string>

#include "zvmaf/audioio/zvmaf_audioio_render_device_callback.h"
#include "zvmaf/audioio/zvmaf_audioio_render_device_dsound.h"
#include "zvmaf/audioio/zvmaf_audioio_render_device_wmme.h"
#include "zvmaf/common/zvmaf_compat.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace audioio {
namespace render {

namespace {

// Serves two tables read in opposite directions: kTypeNames by code, kEnvironmentValues by name. A
// code may therefore repeat in the second, as TYPE_DSP does under DSP and OSS.
struct TypeName {
  uint32_t type;
  const char* name;
};

constexpr TypeName kTypeNames[] = {
    {Device::TYPE_UNSET, "UNSET"},
    {Device::TYPE_NULL, "NULL"},
    {Device::TYPE_CALLBACK, "CALLBACK"},
    {Device::TYPE_DIRECT_SOUND, "DIRECT_SOUND"},
    {Device::TYPE_WMME, "WMME"},
    {Device::TYPE_DIRECT_SHOW, "DIRECT_SHOW"},
    {Device::TYPE_PORT_AUDIO, "PORT_AUDIO"},
    {Device::TYPE_QUICKTIME, "QUICKTIME"},
    {Device::TYPE_OPENAL, "OPENAL"},
    {Device::TYPE_DSP, "DSP"},
    {Device::TYPE_SOUND_MANAGER, "SOUND_MANAGER"},
    {Device::TYPE_SAR, "SAR"},
    {Device::TYPE_SDL, "SDL"},
    {Device::TYPE_ARTS, "ARTS"},
    {Device::TYPE_ALSA, "ALSA"},
    {Device::TYPE_CORE_AUDIO, "CORE_AUDIO"},
    {Device::TYPE_JACK, "JACK"},
    {Device::TYPE_NAS, "NAS"},
    {Device::TYPE_ESD, "ESD"},
    {Device::TYPE_REMOTEIO, "REMOTEIO"},
};

// The values ZVMAF_AUDIOIO_OUTPUT_TYPE accepts. WASAPI and the two later Core Audio codes
// are accepted but have no name of their own.
constexpr TypeName kEnvironmentValues[] = {
    {Device::TYPE_NULL, "NULL"},
    {Device::TYPE_NULL, "NONE"},
    {Device::TYPE_CALLBACK, "CALLBACK"},
    {Device::TYPE_DIRECT_SOUND, "DIRECT_SOUND"},
    {Device::TYPE_DIRECT_SOUND, "DIRECTSOUND"},
    {Device::TYPE_WMME, "WMME"},
    {Device::TYPE_DIRECT_SHOW, "DIRECT_SHOW"},
    {Device::TYPE_DIRECT_SHOW, "DIRECTSHOW"},
    {Device::TYPE_WASAPI, "WASAPI"},
    {Device::TYPE_PORT_AUDIO, "PORT_AUDIO"},
    {Device::TYPE_PORT_AUDIO, "PORTAUDIO"},
    {Device::TYPE_QUICKTIME, "QUICKTIME"},
    {Device::TYPE_OPENAL, "OPENAL"},
    {Device::TYPE_DSP, "DSP"},
    {Device::TYPE_DSP, "OSS"},
    {Device::TYPE_SOUND_MANAGER, "SOUND_MANAGER"},
    {Device::TYPE_SOUND_MANAGER, "SOUNDMANAGER"},
    {Device::TYPE_SAR, "SAR"},
    {Device::TYPE_SDL, "SDL"},
    {Device::TYPE_ARTS, "ARTS"},
    {Device::TYPE_ALSA, "ALSA"},
    {Device::TYPE_CORE_AUDIO, "CORE_AUDIO"},
    {Device::TYPE_CORE_AUDIO, "COREAUDIO"},
    {Device::TYPE_CORE_AUDIO2, "CORE_AUDIO2"},
    {Device::TYPE_CORE_AUDIO2, "COREAUDIO2"},
    {Device::TYPE_CORE_AUDIO3, "CORE_AUDIO3"},
    {Device::TYPE_CORE_AUDIO3, "COREAUDIO3"},
    {Device::TYPE_JACK, "JACK"},
    {Device::TYPE_NAS, "NAS"},
    {Device::TYPE_ESD, "ESD"},
    {Device::TYPE_ESD, "ESOUND"},
    {Device::TYPE_REMOTEIO, "REMOTEIO"},
};

// A device whose Init succeeded, or null (the failed one destroyed).
template <typename T>
Device* InitOrDestroy(const Device::InitParams& initParams) {
  // The nothrow form makes lack of memory end as null, just like a failed Init, so Create can go
  // on to its next choice.
  Device* device = new (std::nothrow) T();
  if (device != nullptr && device->Init(initParams) != STATUS_SUCCESS) {
    delete device;
    device = nullptr;
  }
  return device;
}

uint32_t OutputTypeFromEnvironment() {
  Compat::EnvMutex guard;
  const char* value = Compat::GetEnv("ZVMAF_AUDIOIO_OUTPUT_TYPE");
  // Copied before the guard goes: the pointer lives only as long as the environment.
  return Device::TypeFromEnvironmentValue(value);
}

}  // namespace

Device::Device(uint32_t outputType) : outputType_(outputType) {
  ZVMAF_INTEGRITY_CHECK(baseMagic_ == BASE_MAGIC);
}

Device::~Device() {
  ZVMAF_INTEGRITY_CHECK(baseMagic_ == BASE_MAGIC);
  baseMagic_ = 0;
}

// A code without a table entry, such as TYPE_WASAPI, gives UNKNOWN. The result points at a string
// literal, so it stays valid and must not be freed.
const char* Device::TypeToString(uint32_t type) {
  for (const TypeName& entry : kTypeNames) {
    if (entry.type == type) {
      return entry.name;
    }
  }
  return "UNKNOWN";
}

uint32_t Device::TypeFromEnvironmentValue(const char* value) {
  if (value == nullptr) {
    return TYPE_UNSET;
  }
  for (const TypeName& entry : kEnvironmentValues) {
    if (strcasecmp(entry.name, value) == 0) {
      return entry.type;
    }
  }
  return TYPE_UNSET;
}

// The caller owns the returned device. Codes without a case, TYPE_UNSET and TYPE_ALSA among them,
// give null.
Device* Device::CreateByType(const InitParams& initParams, uint32_t type) {
  switch (type) {
    case TYPE_CALLBACK:
      return CallbackDevice::Create(initParams, CallbackDevice::InitParams());
    case TYPE_DIRECT_SOUND:
      return InitOrDestroy<DirectSoundDevice>(initParams);
    case TYPE_NULL:
      return InitOrDestroy<NullDevice>(initParams);
    case TYPE_WMME:
      return InitOrDestroy<WMMEDevice>(initParams);
    default:
      return nullptr;
  }
}

Device* Device::Create(const InitParams& initParams, uint32_t type) {
  if (type != TYPE_UNSET) {
    return CreateByType(initParams, type);
  }
  const uint32_t chosen = OutputTypeFromEnvironment();
  // A named type that cannot be created is not an error: the default order takes over. ALSA in the
  // variable maps to TYPE_ALSA, which CreateByType has no device for, so DirectSoundDevice is
  // tried first and WMMEDevice after it.
  if (chosen != TYPE_UNSET) {
    Device* device = CreateByType(initParams, chosen);
    if (device != nullptr) {
      return device;
    }
  }
  Device* device = InitOrDestroy<DirectSoundDevice>(initParams);
  if (device != nullptr) {
    return device;
  }
  device = CreateByType(initParams, TYPE_WMME);
  if (device != nullptr) {
    return device;
  }
  return CallbackDevice::Create(initParams, CallbackDevice::InitParams());
}

bool Device::Create(SharedPointer<Device>& device, const InitParams& initParams, uint32_t type) {
  // If this was the last holder, the old device is destroyed before the new one is opened, so the
  // two never run side by side.
  device.reset();
  Device* created = Create(initParams, type);
  if (created != nullptr) {
    device.reset(created);
  }
  return device.HasObject();
}

bool Device::Create(SharedPointer<Device>& device, uint32_t type) {
  return Create(device, InitParams(), type);
}

int RenderThread::Start(ConditionalVariable::LockGuard& guard, const std::function<void()>& body) {
  ZVMAF_ASSERT(guard.IsLocked());
  // Set before the thread exists. The new thread needs the lock to report, so it cannot change the
  // state until the wait below releases it.
  state_ = STATE_STARTING;
  stopNow_ = false;
  if (!Thread::Create(thread_, body, "AudioRender")) {
    // Back to none, so that a later Stop does not wait for a thread that was never made.
    state_ = STATE_NONE;
    ZVMAF_ERROR_PRINTF("Creating AudioRender Thread.\n");
    return STATUS_INSUFFICIENT_MEMORY;
  }
  while (state_ == STATE_STARTING) {
    guard.Wait();
  }
  // The thread reported stopped instead of running. It is still held in thread_ until the caller's
  // Stop joins it.
  if (state_ != STATE_RUNNING) {
    ZVMAF_ERROR_PRINTF("Starting Audio Render Thread.\n");
    return STATUS_ERROR;
  }
  return STATUS_SUCCESS;
}

bool RenderThread::Started(ConditionalVariable::LockGuard& guard) {
  ZVMAF_ASSERT(guard.IsLocked());
  // A stop requested before the thread got this far wins, and the body must then skip its work.
  if (stopNow_) {
    state_ = STATE_STOPPED;
  } else {
    state_ = STATE_RUNNING;
  }
  guard.Broadcast();
  return state_ == STATE_RUNNING;
}

void RenderThread::Stopped(ConditionalVariable::LockGuard& guard) {
  ZVMAF_ASSERT(guard.IsLocked());
  state_ = STATE_STOPPED;
  guard.Broadcast();
}

void RenderThread::Stop(ConditionalVariable::LockGuard& guard) {
  ZVMAF_ASSERT(guard.IsLocked());
  // The wait releases the lock, which the thread needs to see stopNow_ and to report through
  // Stopped. The render thread must not call this itself, as it would wait for its own report.
  while (thread_.HasObject() && state_ != STATE_NONE && state_ != STATE_STOPPED) {
    stopNow_ = true;
    guard.Broadcast();
    guard.Wait();
  }
  // The thread has left every use of the lock; its last holder joins it.
  thread_.reset();
  // Leaves the object as new, so Start can be used again.
  state_ = STATE_NONE;
  stopNow_ = false;
}

}  // namespace render
}  // namespace audioio
}  // namespace zvmaf
