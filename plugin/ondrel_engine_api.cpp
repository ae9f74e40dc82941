#include "ondrel_engine_api.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ondrel_glint {

// Every function of the table: its member and its export, ZVMAF followed by the member's name.
#define ONDREL_ENGINE_FUNCTIONS(X)                                                                                   \
  X(Initialize) X(OpenPlayer) X(ClosePlayer) X(StartPlayer) X(StopPlayer) X(PausePlayer) X(UnpausePlayer)          \
  X(GetPlayerState) X(SetPlayerProgramNumber) X(SetPlayerVideoStream) X(SetPlayerAudioStream) X(GetPlayerVolume)  \
  X(SetPlayerVolume) X(MutePlayer) X(UnMutePlayer) X(GetPlayerMute) X(GetPlayerLatency) X(SetPlayerLatency)       \
  X(SetPlayerNoAudio) X(SetPlayerPictureLayout) X(GetPlayerInputStats) X(DeletePlayerInputStats)                   \
  X(ResetPlayerInputStats) X(ResetPlayerInputSRTStats) X(GetPlayerIOStats) X(DeletePlayerIOStats)                  \
  X(ResetPlayerIOStats) X(GetPlayerPipeLineIOStats) X(DeletePlayerPipeLineIOStats) X(ResetPlayerPipeLineIOStats)   \
  X(DeleteSample) X(DeleteProgramInfo)

namespace {

// The one background load of the engine library. Never destroyed: a call may come while the
// process is ending.
struct Loader {
  std::mutex mutex;
  std::condition_variable finished;
  bool started = false;
  bool done = false;
  EngineApi api{};
  std::string error;
  // Set, once the load is done, when `api` holds the engine's functions, which never change
  // again: the calls that follow (a picture's release among them) take no lock.
  std::atomic<bool> ready{false};
};

Loader& TheLoader() {
  static Loader* loader = new Loader;
  return *loader;
}

void Load() {
  Loader& loader = TheLoader();
  EngineApi api{};
  std::string error;
  const bool loaded = LoadEngineLibrary(kEngineLibraryName, api, error);
  std::lock_guard<std::mutex> lock(loader.mutex);
  loader.api = api;
  loader.error = error;
  loader.done = true;
  loader.ready.store(loaded, std::memory_order_release);
  loader.finished.notify_all();
}

void LoadInBackground() {
  pthread_setname_np(pthread_self(), "EngineLoader");
  Load();
}

// The loaded table, once the load has finished.
const EngineApi& Loaded() {
  Loader& loader = TheLoader();
  if (loader.ready.load(std::memory_order_acquire)) return loader.api;
  StartLoadingEngineLibrary();
  std::unique_lock<std::mutex> lock(loader.mutex);
  loader.finished.wait(lock, [&loader] { return loader.done; });
  if (!loader.ready.load(std::memory_order_relaxed)) {
    std::fprintf(stderr, "ondrel_glint_plugin: cannot load the player engine: %s\n", loader.error.c_str());
    std::fflush(stderr);
    ::_exit(127);
  }
  return loader.api;
}

// A table entry that waits for the load and calls the engine's function.
template <auto Member>
struct Deferred;

template <typename R, typename... A, R (*EngineApi::*Member)(A...)>
struct Deferred<Member> {
  static R Call(A... arguments) { return (Loaded().*Member)(arguments...); }
};

}  // namespace

void StartLoadingEngineLibrary() {
  Loader& loader = TheLoader();
  {
    std::lock_guard<std::mutex> lock(loader.mutex);
    if (loader.started) return;
    loader.started = true;
  }
  // The thread takes no signal: the program decides which of its threads handle them, and it
  // may not have done so yet when this runs.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  bool threaded = true;
  try {
    std::thread(LoadInBackground).detach();
  } catch (const std::system_error&) {
    threaded = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Without a thread of its own the load happens here, so that no call waits for nothing.
  if (!threaded) Load();
}

namespace {

// Local, so that the engine's libraries never come before the program's own in a symbol
// look-up; bound lazily, as a start-up dependency would be, so that what is never called costs
// nothing.
constexpr int kOpenFlags = RTLD_LAZY | RTLD_LOCAL;

// The folders the dynamic loader searches for this object's own dependencies (its run path
// first), in order; empty when they cannot be read.
std::vector<std::string> OwnLibraryFolders() {
  std::vector<std::string> folders;
  Dl_info self{};
  if (::dladdr(reinterpret_cast<const void*>(&OwnLibraryFolders), &self) == 0 || self.dli_fname == nullptr) {
    return folders;
  }
  // A shared object is found by its path; the program itself (where this code is linked into
  // a test program) only by the null name.
  void* handle = ::dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) handle = ::dlopen(nullptr, RTLD_LAZY);
  if (handle == nullptr) return folders;
  Dl_serinfo size{};
  if (::dlinfo(handle, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::vector<unsigned char> storage(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
    *info = size;
    if (::dlinfo(handle, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; i < info->dls_cnt; ++i) {
        if (info->dls_serpath[i].dls_name != nullptr) folders.emplace_back(info->dls_serpath[i].dls_name);
      }
    }
  }
  ::dlclose(handle);
  return folders;
}

// Opens `name` as a dependency of this object would be found: by its own path when it has
// one, else in this object's search folders (a file there that does not load is passed over,
// as the loader passes it over), else by the loader's own search. That search alone would use
// the folders of whatever object made the call, which under a sanitizer's interception is not
// this one. The first reason a file did not load is the one reported.
void* OpenLibrary(const char* name, std::string& error) {
  const auto failed = [&error](const std::string& what) {
    const char* reason = ::dlerror();
    if (error.empty()) error = reason != nullptr ? reason : what + ": cannot be loaded";
  };
  if (std::strchr(name, '/') == nullptr) {
    if (void* loaded = ::dlopen(name, kOpenFlags | RTLD_NOLOAD)) return loaded;
    for (const std::string& folder : OwnLibraryFolders()) {
      const std::string path = folder + "/" + name;
      if (::access(path.c_str(), F_OK) != 0) continue;
      if (void* library = ::dlopen(path.c_str(), kOpenFlags)) return library;
      failed(path);
    }
  }
  void* library = ::dlopen(name, kOpenFlags);
  if (library == nullptr) failed(name);
  return library;
}

}  // namespace

bool LoadEngineLibrary(const char* name, EngineApi& api, std::string& error) {
  api = EngineApi{};
  error.clear();
  void* library = OpenLibrary(name, error);
  if (library == nullptr) return false;
  error.clear();  // a copy that did not load was passed over for one that did
  EngineApi found{};
  std::string missing;
#define ONDREL_RESOLVE(name)                                                           \
  found.name = reinterpret_cast<decltype(found.name)>(::dlsym(library, "ZVMAF" #name)); \
  if (found.name == nullptr && missing.empty()) missing = "ZVMAF" #name;
  ONDREL_ENGINE_FUNCTIONS(ONDREL_RESOLVE)
#undef ONDREL_RESOLVE
  if (!missing.empty()) {
    error = std::string(name) + ": no function " + missing;
    ::dlclose(library);
    return false;
  }
  api = found;
  return true;
}

const EngineApi& RealEngineApi() {
#define ONDREL_DEFERRED(name) .name = &Deferred<&EngineApi::name>::Call,
  static const EngineApi api = {ONDREL_ENGINE_FUNCTIONS(ONDREL_DEFERRED)};
#undef ONDREL_DEFERRED
  return api;
}

}  // namespace ondrel_glint
