// The socket session's event loop: the loop runner and its cross-thread callbacks, the
// buffers handed to libuv, the write path, and the socket steps UDP and TCP share.
#include "zvmaf/io/zvmaf_socketio_session_private.h"

namespace zvmaf {
namespace SocketIO {

void UVBuffer::DeleteStorage() {
  ZVMAF_ASSERT(refCounter_ == 0);
  if (storage_ == nullptr) return;
  ZVMAF_ASSERT(storageSize_ >= sizeof(headerPtr_));
  if (manager_ != nullptr) manager_->InformedFromUVBuffer(this, false);
  delete[] storage_;
  storage_ = nullptr;
  storageSize_ = 0;
  dataSize_ = 0;
}

void UVBuffer::SetDataSizeAndResizeBufferIfNeeded(uint64_t requiredBufferSize) {
  DeleteStorage();
  const uint64_t newSize = requiredBufferSize + sizeof(headerPtr_);
  ZVMAF_ASSERT(newSize > sizeof(headerPtr_));
  storage_ = new uint8_t[newSize];
  std::memcpy(storage_, &headerPtr_, sizeof(headerPtr_));
  storageSize_ = newSize;
  dataSize_ = requiredBufferSize;
  if (manager_ != nullptr) manager_->InformedFromUVBuffer(this, true);
  ZVMAF_ASSERT(requiredBufferSize + sizeof(headerPtr_) <= storageSize_);
}

UVBuffer* UVBuffer::Manager::AllocateBuffer(uint64_t size) {
  UVBuffer* newBuffer = nullptr;
  {
    MutexList<UVBuffer*>::Lock::Exclusive ex(freeList_);
    if (!ex.GetRef().empty()) {
      newBuffer = ex.GetRef().front();
      ex.GetRef().pop_front();
      ZVMAF_ASSERT(newBuffer != nullptr);
      FreeBufferAccountingRemove(stats_, newBuffer->Capacity());
    }
  }
  if (newBuffer == nullptr) {
    newBuffer = new UVBuffer();
    newBuffer->manager_ = this;
    newBuffer->headerPtr_ = newBuffer;
    newBuffer->SetDataSizeAndResizeBufferIfNeeded(std::max(defaultBufferSize_, size));
  }
  if (newBuffer->storage_ == nullptr || newBuffer->storageSize_ < size + sizeof(UVBuffer*)) {
    newBuffer->SetDataSizeAndResizeBufferIfNeeded(size);
  }
  newBuffer->dataSize_ = size;
  const uint64_t refs = newBuffer->IncRefCounter();
  ZVMAF_ASSERT_TEXT(refs == 1, "newBuffer->IncRefCounter() == 1");
  return newBuffer;
}

UVBuffer* UVBuffer::Manager::AllocateBuffer(uint64_t size, uv_buf_t* uvBufferT) {
  UVBuffer* newBuffer = AllocateBuffer(size);
  ZVMAF_ASSERT(newBuffer != nullptr);
  ZVMAF_ASSERT(uvBufferT != nullptr);
  uvBufferT->len = static_cast<size_t>(newBuffer->dataSize_);
  uvBufferT->base = reinterpret_cast<char*>(newBuffer->Data());
  return newBuffer;
}

void UVBuffer::Manager::FreeBuffer(UVBuffer* uvBuffer) {
  ZVMAF_ASSERT(uvBuffer != nullptr);
  ZVMAF_ASSERT_TEXT(uvBuffer->manager_ == this, "self_ == this");
  ZVMAF_ASSERT(uvBuffer->GetRefCounter() > 0);
  if (uvBuffer->refCounter_.fetch_sub(1) > 1) return;
  if (uvBuffer->Capacity() <= maxFreeBufferSize_) {
    MutexList<UVBuffer*>::Lock::Exclusive ex(freeList_);
    if (ex.GetRef().size() < maxFreeBuffers_) {
      ex.GetRef().push_front(uvBuffer);
      FreeBufferAccountingAdd(stats_, uvBuffer->Capacity());
      return;
    }
  }
  Destroy(uvBuffer);
}

UVBuffer::Manager::~Manager() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
  bool expected = false;
  const bool first = destructorRunning_.compare_exchange_strong(expected, true);
  ZVMAF_ASSERT_TEXT(first, "destructorRunning_.compare_exchange_strong(expected, true)");
  std::list<UVBuffer*> local;
  {
    MutexList<UVBuffer*>::Lock::Exclusive ex(freeList_);
    local.swap(ex.GetRef());
  }
  for (UVBuffer* uvBuffer : local) {
    ZVMAF_ASSERT(uvBuffer != nullptr);
    FreeBufferAccountingRemove(stats_, uvBuffer->Capacity());
    Destroy(uvBuffer);
  }
  magic_ = 0;
  BufferStats::Lock::Shared sh(stats_);
  ZVMAF_ASSERT_TEXT(BufferStatsRecord::IsEmpty(sh.GetRef()), "UVBuffer::Manager::Stats::IsEmpty(stats_)");
}

// ---------------------------------------------------------------------------------------
// The loop runner.

bool Session::PIMPL::UVLoopRunnerStart() {
  ZVMAF_ASSERT(threadCond_.IHoldLock());
  ZVMAF_ASSERT(!uvLoopIsInitialized_);
  const int uvResult = uv_loop_init(&uvLoop_);
  if (uvResult != 0) {
    // A loop that cannot be made (out of descriptors) fails the open; it is no reason to
    // take the whole process down.
    ErrorAlways("UVLoopRunnerStart", "%s:%s: UVLoop Initialization Failure: %s.\n", kSessionTag, name_.c_str(),
                UVUtils::UVErrorToString(uvResult).c_str());
    return false;
  }
  uvLoop_.data = this;
  uvLoopIsInitialized_ = true;
  ZVMAF_ASSERT(uvASyncMap_.empty());
  const std::pair<uint64_t, std::function<void()>> callbacks[] = {
      {UVLOOP_CBID_UVLOOP_SHUTDOWN, [this]() { UVLoopShutdownUVLoopCB(); }},
      {UVLOOP_CBID_UVREAD_START, [this]() { UVReadStartUVLoopCB(); }},
      {UVLOOP_CBID_UVWRITE_START, [this]() { WriteRequestStartUVLoopCB(); }},
      {UVLOOP_CBID_CLOSE_CONNS, [this]() { CloseConnectionsUVLoopCB(); }},
  };
  for (const auto& cb : callbacks) {
    auto function = cb.second;
    if (!UVLoopRunnerMakeUVASyncCB(cb.first, [function](const UVASync&) { function(); })) return false;
  }
  const uint32_t protocol = openParams_.socketParams.protocol;
  const uint32_t mode = openParams_.socketParams.connectionMode;
  bool made = false;
  if (protocol == PROTOCOL_TCP && mode == CONNECTION_MODE_CALLER) {
    made = UVLoopRunnerMakeUVASyncCB(UVLOOP_CBID_MAKE_TCP_CALLER, [this](const UVASync&) { TCPCallerOpenSocketUVLoopCB(); });
  } else if (protocol == PROTOCOL_TCP && mode == CONNECTION_MODE_LISTENER) {
    made = UVLoopRunnerMakeUVASyncCB(UVLOOP_CBID_MAKE_TCP_LISTENER,
                                     [this](const UVASync&) { TCPListenerOpenSocketUVLoopCB(); });
  } else if (protocol == PROTOCOL_UDP && mode == CONNECTION_MODE_CALLER) {
    made = UVLoopRunnerMakeUVASyncCB(UVLOOP_CBID_MAKE_UDP_CALLER, [this](const UVASync&) { UDPCallerOpenSocketUVLoopCB(); });
  } else if (protocol == PROTOCOL_UDP && mode == CONNECTION_MODE_LISTENER) {
    made = UVLoopRunnerMakeUVASyncCB(UVLOOP_CBID_MAKE_UDP_LISTENER,
                                     [this](const UVASync&) { UDPListenerOpenSocketUVLoopCB(); });
  } else {
    ErrorAlways("UVLoopRunnerStart", "%s:%s: InValid Configuration: Protocol=%s ConnectionMode=%s\n", kSessionTag,
                name_.c_str(), ProtocolToString(protocol), ConnectionModeToString(mode));
    return false;
  }
  if (!made) return false;
  ZVMAF_ASSERT(uvLoopRunnerThreadState_ == THREAD_STATE_UNSET);
  ZVMAF_ASSERT(!uvLoopRunnerThreadShutdownNow_);
  uvLoopRunnerThreadState_ = THREAD_STATE_STARTING;
  if (!Thread::Create(uvLoopRunnerThreadHandle_, [this]() { UVLoopRunnerThreadFunction(); }, kThreadName)) {
    Error("UVLoopRunnerStart", "%s%s::Error Creating SocketIO Worker Thread.\n", kSessionTag, name_.c_str());
    uvLoopRunnerThreadState_ = THREAD_STATE_UNSET;
    return false;
  }
  ZVMAF_ASSERT(uvLoopRunnerThreadHandle_.HasObject());
  while (uvLoopRunnerThreadState_ == THREAD_STATE_STARTING) threadCond_.Wait();
  return uvLoopRunnerThreadState_ == THREAD_STATE_RUNNING;
}

bool Session::PIMPL::UVLoopRunnerMakeUVASyncCB(uint64_t cbID, const UVASync::Function& function) {
  auto& entry = uvASyncMap_[cbID];
  if (entry.HasObject()) {
    ErrorAlways("UVLoopRunnerMakeUVASyncCB", "%s:%s: CBID=0x%s is not unique.\n", kSessionTag, name_.c_str(),
                Hex16(cbID).c_str());
    return false;
  }
  SharedPointer<UVASync> newUVASync(new UVASync(cbID, function));
  ZVMAF_ASSERT(newUVASync.HasObject());
  const int r = newUVASync->Initialize(&uvLoop_);
  if (r != 0) {
    uvASyncMap_.erase(cbID);
    ErrorAlways("UVLoopRunnerMakeUVASyncCB", "%s:%s: UVASync Creation Failure: %s.\n", kSessionTag, name_.c_str(),
                UVUtils::UVErrorToString(r).c_str());
    return false;
  }
  entry = newUVASync;
  return true;
}

// Only finds: other threads call this while the map is in use, so it must never change it.
bool Session::PIMPL::TriggerUVLoopCB(uint64_t cbID) {
  const auto it = uvASyncMap_.find(cbID);
  if (it == uvASyncMap_.end() || !it->second.HasObject()) return false;
  return it->second->TriggerCB();
}

void Session::PIMPL::UVLoopRunnerThreadFunction() {
  Notice("%s:%s: UVLoopRunner Thread (%lld:%lld) Started.\n", kSessionTag, name_.c_str(),
         static_cast<long long>(Thread::GetProcessID()), static_cast<long long>(Thread::GetThreadID()));
  if (uv_udp_init_ex(&uvLoop_, &recvMMsgProbe_, AF_UNSPEC | UV_UDP_RECVMMSG) == 0) {
    (void)uv_udp_using_recvmmsg(&recvMMsgProbe_);
    uv_close(reinterpret_cast<uv_handle_t*>(&recvMMsgProbe_), nullptr);
  }
  threadCond_.Lock();
  ZVMAF_ASSERT(uvLoopRunnerThreadState_ == THREAD_STATE_STARTING);
  uvLoopRunnerThreadState_ = THREAD_STATE_RUNNING;
  threadCond_.Broadcast();
  threadCond_.UnLock();
  for (;;) {
    threadCond_.Lock();
    if (uvLoopRunnerThreadShutdownNow_) break;
    threadCond_.UnLock();
    const int r = uv_run(&uvLoop_, UV_RUN_DEFAULT);
    if (!openParams_.quiet) {
      std::printf("%s:%s: UVLoopRunner Shutdown: '%s'.\n", kSessionTag, name_.c_str(),
                  r < 0 ? UVUtils::UVErrorToString(r).c_str() : "Success");
      std::fflush(stdout);
    }
  }
  Notice("%s:%s: UVLoopRunner Thread (%lld:%lld) Stopped.\n", kSessionTag, name_.c_str(),
         static_cast<long long>(Thread::GetProcessID()), static_cast<long long>(Thread::GetThreadID()));
  ZVMAF_ASSERT(uvLoopRunnerThreadState_ == THREAD_STATE_RUNNING);
  uvLoopRunnerThreadState_ = THREAD_STATE_STOPPED;
  threadCond_.Broadcast();
  threadCond_.UnLock();
}

void Session::PIMPL::UVLoopShutdownUVLoopCB() {
  if (!openParams_.quiet) {
    std::printf("%s:%s: UVLoopShutdown Requested.\n", kSessionTag, name_.c_str());
    std::fflush(stdout);
  }
  uv_stop(&uvLoop_);
}

void Session::PIMPL::UVLoopRunnerUVWalkCB(uv_handle_t* uvHandle, void* arg) {
  ZVMAF_ASSERT(arg != nullptr);
  auto* self_ = static_cast<Session::PIMPL*>(arg);
  ZVMAF_INTEGRITY_CHECK(self_->magic_ == kMagic);
  ZVMAF_ASSERT(uvHandle != nullptr);
  if (uv_is_closing(uvHandle) != 0) return;
  uv_close(uvHandle, nullptr);
  ZVMAF_ASSERT(uv_is_closing(uvHandle) != 0);
}

void Session::PIMPL::UVLoopRunnerStop() {
  if (!threadCond_.IHoldLock()) threadCond_.Lock();
  ZVMAF_ASSERT(threadCond_.IHoldLock());
  if (uvLoopRunnerThreadHandle_.HasObject()) {
    ZVMAF_ASSERT(!uvLoopRunnerThreadShutdownNow_);
    uvLoopRunnerThreadShutdownNow_ = true;
    while (uvLoopRunnerThreadState_ == THREAD_STATE_RUNNING) {
      uvLoopRunnerThreadShutdownNow_ = true;
      auto it = uvASyncMap_.find(UVLOOP_CBID_UVLOOP_SHUTDOWN);
      ZVMAF_ASSERT_TEXT(it != uvASyncMap_.end() && it->second.HasObject(), "trigggerShutDown.HasObject()");
      const bool sent = it->second->TriggerCB();
      ZVMAF_ASSERT_TEXT(sent, "trigggerShutDown->TriggerCB()");
      threadCond_.Broadcast();
      threadCond_.TimedWait(100);
    }
    threadCond_.UnLock();
    uvLoopRunnerThreadHandle_.reset();
    threadCond_.Lock();
  }
  if (uvLoopIsInitialized_) {
    threadCond_.UnLock();
    {
      SharedMutexObject<std::map<uint64_t, OwnerPtr>>::Lock::Exclusive ex(connectionsByID_);
      ex.GetRef().clear();
    }
    {
      SharedMutexObject<OwnerPtr>::Lock::Exclusive ex(mainSocket_, changeCounter_);
      if (ex.GetRef().HasObject()) GetVerifiedOrAbort(ex.GetRef())->SocketClose();
    }
    for (size_t i = 0; i < 12; ++i) {
      GuardedOwnerList::Lock::Exclusive ex(*AllLists(i), changeCounter_);
      for (auto& owner : ex.GetRef()) GetVerifiedOrAbort(owner)->SocketClose();
    }
    for (auto& entry : uvASyncMap_) {
      if (entry.second.HasObject() && entry.second->IsInitialized() && !entry.second->IsClosing()) {
        entry.second->Close();
      }
    }
    uv_walk(&uvLoop_, &UVLoopRunnerUVWalkCB, this);
    while (uv_loop_alive(&uvLoop_) != 0) {
      if (!openParams_.quiet) std::printf("%s:%s: UVLoopRunner Closing Handles.\n", kSessionTag, name_.c_str());
      const int r = uv_run(&uvLoop_, UV_RUN_DEFAULT);
      if (!openParams_.quiet) {
        std::printf("%s:%s: UVLoopRunner Stopped: '%s'.\n", kSessionTag, name_.c_str(),
                    r < 0 ? UVUtils::UVErrorToString(r).c_str() : "Success");
        std::fflush(stdout);
      }
    }
    const int r = uv_loop_close(&uvLoop_);
    if (r != 0) {
      Error("UVLoopRunnerStop", "%s:%s: Error Closing UVLoopRunner: '%s'.\n", kSessionTag, name_.c_str(),
            UVUtils::UVErrorToString(r).c_str());
    }
    uvLoopIsInitialized_ = false;
    ReleaseReceiveBuffer();
    uvASyncMap_.clear();
    {
      SharedMutexObject<OwnerPtr>::Lock::Exclusive ex(mainSocket_, changeCounter_);
      if (ex.GetRef().HasObject()) GetVerifiedOrAbort(ex.GetRef())->connStats_.SetDisconnectedIfActive();
    }
    for (size_t i = 0; i < 12; ++i) {
      GuardedOwnerList::Lock::Exclusive ex(*AllLists(i), changeCounter_);
      for (auto& owner : ex.GetRef()) GetVerifiedOrAbort(owner)->connStats_.SetDisconnectedIfActive();
    }
    threadCond_.Lock();
  }
}

// ---------------------------------------------------------------------------------------
// Writes: copied into a pooled buffer, queued, and started on the loop.

void Session::PIMPL::CountWriteRefusal(const char* function, uint64_t size, const char* message) {
  CountIO(myStats_->common_.sendIOStats, 0, 0, 1, size);
  const uint64_t count = writeErrorCounter_.fetch_add(1) + 1;
  if (openParams_.quiet) return;
  if (count == 1 || writeErrorTimer_.GetElapsedTimeS() >= 10) {
    writeErrorTimer_.Reset();
    Error(function, message, kSessionTag, name_.c_str());
  }
}

int Session::PIMPL::DoWrite2(const char* function, const SharedPointer<Connection>& c, const uint8_t* data,
                             uint64_t size, uint64_t* written) {
  if (written != nullptr) *written = 0;
  UVSocketPtr socket;
  if (c.HasObject()) {
    auto* uvSocket = dynamic_cast<UVSocket*>(c.Get());
    ZVMAF_ASSERT_TEXT(uvSocket != nullptr, "result != NULL");
    ZVMAF_INTEGRITY_CHECK(uvSocket->magic_ == kMagic);
    socket = uvSocket->Strong();
  }
  if (!socket.HasObject()) {
    CountWriteRefusal(function, size, "%s:%s: SocketIO::Connection::Handle is Empty.\n");
    return STATUS_INVALID_RESOURCE;
  }
  return WriteToSocket(function, std::move(socket), data, size, written);
}

int Session::PIMPL::WriteToSocket(const char* function, UVSocketPtr socket, const uint8_t* data, uint64_t size,
                                  uint64_t* written) {
  if (socket->session_ != this) {
    CountWriteRefusal(function, size, "%s:%s: SocketIO::Connection is not Part of this Session.\n");
    return STATUS_INVALID_RESOURCE;
  }
  if (!socket->SocketIsWritable()) {
    CountWriteRefusal(function, size, "%s:%s: SocketIO::Connection is Disconnected.\n");
    return STATUS_DISCONNECTED;
  }
  if (data == nullptr || size == 0) return STATUS_SUCCESS;
  AllocatorRAII buffer(*writeBufferManager_, size);
  ZVMAF_ASSERT_TEXT(buffer.Get()->Capacity() >= size, "bufferSize >= nBytes");
  ZVMAF_ASSERT_TEXT(buffer.Get()->Data() != nullptr, "bufferPtr != NULL");
  std::memcpy(buffer.Get()->Data(), data, size);
  std::list<WriteRequest*> queued;
  if (CreateWriteRequest(std::move(socket), buffer.Get(), openParams_.maxWriteQueueBytes, queued) == nullptr) {
    return STATUS_BUFFER_QUEUE_FULL;
  }
  QueueWriteRequests(queued);
  if (written != nullptr) *written = size;
  return STATUS_SUCCESS;
}

int Session::PIMPL::DoWrite1(const uint8_t* data, uint64_t size, uint64_t* written) {
  if (written != nullptr) *written = 0;
  if (data == nullptr || size == 0) return STATUS_SUCCESS;
  UVSocketPtr socket;
  {
    SharedMutexObject<OwnerPtr>::Lock::Shared sh(mainSocket_);
    if (sh.GetRef().HasObject()) socket = GetVerifiedOrAbort(sh.GetRef())->Strong();
  }
  if (!socket.HasObject()) {
    CountIO(myStats_->common_.sendIOStats, 0, 0, 1, size);
    return STATUS_DISCONNECTED;
  }
  // The session's own socket needs no look-up through a connection handle.
  return WriteToSocket("DoWrite2", std::move(socket), data, size, written);
}

int Session::PIMPL::TCPListenerWrite1(const uint8_t* data, uint64_t size, uint64_t* written) {
  if (data == nullptr || size == 0) {
    if (written != nullptr) *written = 0;
    return STATUS_SUCCESS;
  }
  if (written != nullptr) *written = size;
  // One request per connection, in connection order, queued together.
  std::list<WriteRequest*> requests;
  {
    AllocatorRAII buffer(*writeBufferManager_, size);
    std::memcpy(buffer.Get()->Data(), data, size);
    SharedMutexObject<std::map<uint64_t, OwnerPtr>>::Lock::Shared sh(connectionsByID_);
    for (const auto& entry : sh.GetRef()) {
      ZVMAF_ASSERT_TEXT(entry.second.HasObject(), "(*mpIT).second.HasObject()");
      UVSocket* socket = GetVerifiedOrAbort(entry.second);
      if (!socket->SocketIsWritable()) continue;
      CreateWriteRequest(socket->Strong(), buffer.Get(), openParams_.maxWriteQueueBytes, requests);
    }
  }
  if (!requests.empty()) {
    QueueWriteRequests(requests);
    BroadcastThreadCond();
  }
  return STATUS_SUCCESS;
}

WriteRequest* Session::PIMPL::CreateWriteRequest(UVSocketPtr socket, UVBuffer* uvBuffer, uint64_t limit,
                                                 std::list<WriteRequest*>& into) {
  ZVMAF_ASSERT(uvBuffer != nullptr);
  const uint64_t size = uvBuffer->DataSize();
  ZVMAF_ASSERT_TEXT(size > 0, "writeNBytes > 0");
  ZVMAF_ASSERT(socket.HasObject());
  auto& common = socket->connStats_.common_;
  bool accepted = false;
  {
    // The budget is checked and the bytes are counted in one hold of the accounting. A socket
    // with nothing queued takes a write of any size.
    BufferStats::Lock::Exclusive ex(common.sendBufferStats);
    BufferStatsRecord& stats = ex.GetRef();
    accepted = stats.buffersCount_ == 0 || limit >= stats.buffersBytes_ + size;
    if (accepted) AddBufferToRecord(stats, size);
  }
  if (!accepted) {
    CountIO(common.sendIOStats, 0, 0, 0, size, 1);
    return nullptr;
  }
  bool reused = false;
  {
    // The free request moves over with its list node.
    WriteRequestList::Lock::Exclusive ex(writeRequestFreeList_);
    auto& freeList = ex.GetRef();
    if (!freeList.empty()) {
      into.splice(into.end(), freeList, freeList.begin());
      reused = true;
    }
  }
  if (!reused) into.push_back(new WriteRequest());
  WriteRequest* request = into.back();
  ZVMAF_ASSERT(request->IsUnUsed());
  request->NewRequest(std::move(socket), uvBuffer);
  return request;
}

void Session::PIMPL::QueueWriteRequests(std::list<WriteRequest*>& requests) {
  bool wake = false;
  {
    WriteRequestList::Lock::Exclusive ex(pendingWriteRequests_);
    ex.GetRef().splice(ex.GetRef().end(), requests);
    wake = !writeStartArmed_;
    writeStartArmed_ = true;
  }
  if (wake) TriggerOrDie(UVLOOP_CBID_UVWRITE_START, "TriggerUVLoopCB(UVLOOP_CBID_UVWRITE_START)");
}

void Session::PIMPL::CompleteWriteRequest(WriteRequest* request, bool success) {
  ZVMAF_ASSERT(request != nullptr);
  ZVMAF_ASSERT(request->uvSocket_.HasObject());
  const uint64_t len = request->uvBufT_.len;
  auto& common = request->uvSocket_->connStats_.common_;
  if (success) {
    CountIO(common.sendIOStats, 1, len, 0, 0);
  } else {
    CountIO(common.sendIOStats, 0, 0, 1, len);
  }
  BufferAccountingRemove(common.sendBufferStats, len);
  request->ReleaseRequest();
}

void Session::PIMPL::CompleteWriteRequestMaybePartial(WriteRequest* request, int result) {
  ZVMAF_ASSERT(request->uvSocket_.HasObject());
  const uint64_t len = request->uvBufT_.len;
  const uint64_t sent = result > 0 ? static_cast<uint64_t>(result) : 0;
  auto& common = request->uvSocket_->connStats_.common_;
  if (sent >= len) {
    CountIO(common.sendIOStats, 1, len, 0, 0);
  } else if (result > 0) {
    CountIO(common.sendIOStats, 1, sent, 1, len - sent);
  } else {
    CountIO(common.sendIOStats, 0, 0, 1, len);
  }
  BufferAccountingRemove(common.sendBufferStats, len);
  request->ReleaseRequest();
}

void Session::PIMPL::WriteRequestStartUVLoopCB() {
  std::list<WriteRequest*> done;
  for (;;) {
    std::list<WriteRequest*> start;
    {
      WriteRequestList::Lock::Exclusive ex(pendingWriteRequests_);
      start.swap(ex.GetRef());
      // Writers that queue from now on wake the loop again.
      if (start.empty()) writeStartArmed_ = false;
    }
    if (start.empty()) break;
    while (!start.empty()) {
      WriteRequest* request = start.front();
      ZVMAF_ASSERT_TEXT(request != nullptr, "writeRequest != NULL");
      ZVMAF_ASSERT_TEXT(request->uvSocket_.HasObject(), "uvSocket.HasObject()");
      UVSocket* socket = request->uvSocket_.Get();
      if (!socket->SocketIsWritable()) {
        CompleteWriteRequest(request, false);
      } else if (socket->socket_.uvUDP_ != nullptr) {
        const struct sockaddr* destination = nullptr;
        if (!socket->udp_.connected && socket->udp_.peer.HasObject()) destination = socket->udp_.peer->SockAddr();
        const int r = uv_udp_try_send(socket->socket_.uvUDP_, &request->uvBufT_, 1, destination);
        CompleteWriteRequestMaybePartial(request, r);
      } else if (socket->socket_.type == SOCKET_TYPE_TCP && socket->socket_.uvTCP_ != nullptr) {
        const int r = uv_write(&request->uvWrite_, reinterpret_cast<uv_stream_t*>(socket->socket_.uvTCP_),
                               &request->uvBufT_, 1, &PIMPL::UVWriteUVLoopCB);
        if (r == 0) {  // in flight until the write callback
          start.pop_front();
          continue;
        }
        CompleteWriteRequest(request, false);
      } else {
        CompleteWriteRequest(request, false);
      }
      done.splice(done.end(), start, start.begin());
    }
  }
  if (!done.empty()) {
    {
      WriteRequestList::Lock::Exclusive ex(writeRequestFreeList_);
      ex.GetRef().splice(ex.GetRef().end(), done);
      changeCounter_.fetch_add(1);
    }
    WakeWorkerAfterWrites();
  }
}

void Session::PIMPL::WakeWorkerAfterWrites() {
  if (workerWakeRaised_.exchange(true)) return;
  BroadcastThreadCond();
}

void Session::PIMPL::UVWriteUVLoopCB(uv_write_t* uvRequest, int status) {
  WriteRequest* request = WriteRequest::GetWriteRequest(uvRequest);
  ZVMAF_ASSERT_TEXT(request != nullptr, "writeRequest != NULL");
  ZVMAF_ASSERT_TEXT(request->uvSocket_.HasObject(), "writeRequest->uvSocket_.HasObject()");
  PIMPL* self = request->uvSocket_->session_;
  self->CompleteWriteRequest(request, status == 0);
  {
    WriteRequestList::Lock::Exclusive ex(self->writeRequestFreeList_);
    ex.GetRef().push_back(request);
    self->changeCounter_.fetch_add(1);
  }
  self->WakeWorkerAfterWrites();
}

void Session::PIMPL::TrimWriteRequestFreeList() {
  std::list<WriteRequest*> trimmed;
  {
    WriteRequestList::Lock::Exclusive ex(writeRequestFreeList_);
    auto& list = ex.GetRef();
    if (list.size() <= kWriteRequestPoolSize) return;
    auto cut = list.begin();
    std::advance(cut, list.size() - kWriteRequestPoolSize);
    trimmed.splice(trimmed.end(), list, list.begin(), cut);
    ZVMAF_ASSERT_TEXT(list.size() == kWriteRequestPoolSize, "writeRequestFreeListUGLock_.GetRef().size() == maxSize");
  }
  for (WriteRequest* request : trimmed) {
    ZVMAF_ASSERT_TEXT(request != nullptr, "writeRequest != NULL");
    ZVMAF_ASSERT(request->IsUnUsed());
    delete request;
  }
}

// ---------------------------------------------------------------------------------------
// Sockets on the loop: shared steps.

namespace {

bool AddressOf(const struct sockaddr_storage& storage, std::string& text, int32_t& port) {
  Resolver::EndPoint ep;
  ep.Set(reinterpret_cast<const struct sockaddr*>(&storage));
  if (ep.ipStack != Resolver::IPSTACK_IPV4 && ep.ipStack != Resolver::IPSTACK_IPV6) return false;
  text = ep.host;
  port = ep.port;
  return true;
}

}  // namespace

bool Session::PIMPL::SocketUpdate(UVSocket* socket) {
  const bool udp = socket->socket_.uvUDP_ != nullptr;
  if (socket->socket_.uvTCP_ == nullptr && !udp) {
    socket->socket_.statusText_ = "SocketUpdate:ERROR:Invalid State(Wrong Socket Type).";
    socket->connStats_.AddMessage(socket->socket_.statusText_);
    return false;
  }
  bool result = true;
  auto& config = socket->connStats_.common_.socketConfig;
  struct sockaddr_storage storage {};
  int length = sizeof(storage);
  int r = udp ? uv_udp_getsockname(socket->socket_.uvUDP_, reinterpret_cast<struct sockaddr*>(&storage), &length)
              : uv_tcp_getsockname(socket->socket_.uvTCP_, reinterpret_cast<struct sockaddr*>(&storage), &length);
  std::string text;
  int32_t port = 0;
  if (r != 0) {
    socket->socket_.statusText_ = "SocketUpdate:ERROR:LocalAddress Resolution Failure(" + UVUtils::UVErrorToString(r) + ").";
    socket->connStats_.AddMessage(socket->socket_.statusText_);
    result = false;
  } else if (AddressOf(storage, text, port)) {
    SetAddress(config, true, text, port, false);
  }
  if (udp && socket->udp_.multicastRecv && !socket->udp_.group.empty()) {
    SetAddress(config, true, socket->udp_.group, socket->GetLocalPort(), true);
  }
  length = sizeof(storage);
  r = udp ? uv_udp_getpeername(socket->socket_.uvUDP_, reinterpret_cast<struct sockaddr*>(&storage), &length)
          : uv_tcp_getpeername(socket->socket_.uvTCP_, reinterpret_cast<struct sockaddr*>(&storage), &length);
  if (r == 0) {
    if (AddressOf(storage, text, port)) SetAddress(config, false, text, port, false);
  } else if (r != UV_ENOTCONN) {
    socket->socket_.statusText_ = "SocketUpdate:ERROR:RemoteAddress Resolution Failure(" + UVUtils::UVErrorToString(r) + ").";
    socket->connStats_.AddMessage(socket->socket_.statusText_);
    result = false;
  }
  if (udp && socket->udp_.multicastSend && !socket->udp_.group.empty()) {
    SetAddress(config, false, socket->udp_.group, socket->GetRemotePort(), true);
  }
  return result;
}

bool Session::PIMPL::AuthorizeOwnConnection(UVSocket* socket) {
  auto& request = socket->authorizeRequest_;
  request.authCB_ = openParams_.authorizeCB;
  request.receiveCB_ = openParams_.receiveCB;
  const bool accepted = request.authCB_ ? request.Call() : true;
  RecordAuthorization(socket, accepted);
  return accepted;
}

void Session::PIMPL::RecordAuthorization(UVSocket* socket, bool accepted) {
  if (accepted) {
    myStats_->connAcceptCounter_.fetch_add(1);
    socket->connStats_.SetState(CONNECTION_STATE_CONNECTED);
    socket->connStats_.AddMessage("Connection Authorized.");
  } else {
    myStats_->connRejectCounter_.fetch_add(1);
    socket->connStats_.SetState(CONNECTION_STATE_DISCONNECTED);
    socket->connStats_.AddMessage("Connection Rejected.");
    socket->authorizeRequest_.authCB_ = nullptr;
    socket->authorizeRequest_.receiveCB_ = nullptr;
  }
}

std::string Session::PIMPL::BindCallerSocket(UVSocket* uvSocket, const EndPoint& remote, const std::string& tag,
                                             const std::string& interfaceAddress, bool multicast,
                                             const std::string& suffix,
                                             const std::function<int(const struct sockaddr*)>& bind) {
  const SocketParams& sp = openParams_.socketParams;
  const std::string notice = tag + ":NOTICE(Binding to Interface): Interface='" + sp.interface + "'.";
  if (multicast || localResolvedEndPoints_.empty()) {
    struct sockaddr_storage wildcard {};
    int r = WildcardAddress(remote, 0, wildcard);
    if (r != 0) return tag + ":Error:ResolvingSocetAddr(" + UVUtils::UVErrorToString(r) + ")" + suffix;
    const struct sockaddr* bindAddress = reinterpret_cast<const struct sockaddr*>(&wildcard);
    EndPointPtr interfaceEndPoint;
    if (!interfaceAddress.empty() && !multicast &&
        InterfaceEndPoint(interfaceAddress, 0, remote.endPoint.ipStack, interfaceEndPoint)) {
      NoticeReport(uvSocket, notice);
      bindAddress = interfaceEndPoint->SockAddr();
    }
    r = bind(bindAddress);
    if (r != 0) return tag + ":Error:BindFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix;
    return std::string();
  }
  bool anyOfFamily = false;
  int last = 0;
  for (const auto& local : localResolvedEndPoints_) {
    if (local->endPoint.ipStack != remote.endPoint.ipStack) continue;
    anyOfFamily = true;
    const struct sockaddr* bindAddress = local->SockAddr();
    EndPointPtr interfaceEndPoint;
    if (!interfaceAddress.empty() &&
        InterfaceEndPoint(interfaceAddress, local->endPoint.port, remote.endPoint.ipStack, interfaceEndPoint)) {
      NoticeReport(uvSocket, notice);
      bindAddress = interfaceEndPoint->SockAddr();
    }
    last = bind(bindAddress);
    if (last == 0) return std::string();
  }
  if (!anyOfFamily) return tag + ":Error:BindFailure():" + suffix;
  return tag + ":Error:BindFailure(" + UVUtils::UVErrorToString(last) + ")" + suffix;
}

void Session::PIMPL::FailureExit(UVSocket* socket) {
  myStats_->openFailureCounter_.fetch_add(1);
  socket->SocketClose();
}

std::string Session::PIMPL::InterfaceAddress(const EndPoint& ep, std::string* foundName) {
  std::string name;
  std::string address;
  if (ep.endPoint.ipStack == Resolver::IPSTACK_IPV4 || ep.endPoint.ipStack == Resolver::IPSTACK_IPV6) {
    address = UVUtils::GetIPAddress(openParams_.socketParams.interface, ep.endPoint.ipStack, name);
  }
  if (foundName != nullptr) *foundName = name;
  return address;
}

// The first result of resolving an interface address with `port` that has the family and
// port asked for.
bool Session::PIMPL::InterfaceEndPoint(const std::string& address, int32_t port, int32_t ipStack, EndPointPtr& out) {
  Resolver::Output output;
  if (Resolver::Resolve(output, address, std::max(0, port)) != 0) return false;
  for (const auto& result : output.results) {
    if (result.ipStack == ipStack && result.port == std::max(0, port)) {
      out = EndPointPtr(new EndPoint(result));
      return out->valid;
    }
  }
  return false;
}

void Session::PIMPL::MoveResolvedToUsed() {
  localUsedEndPoints_.splice(localUsedEndPoints_.end(), localResolvedEndPoints_);
  remoteUsedEndPoints_.splice(remoteUsedEndPoints_.end(), remoteResolvedEndPoints_);
  ZVMAF_ASSERT(localResolvedEndPoints_.empty());
  ZVMAF_ASSERT(remoteResolvedEndPoints_.empty());
}

EndPointPtr Session::PIMPL::OpenMainSocketOnNextEndPoint(UVSocket* uvSocket, const char* fn, const char* role,
                                                         uint32_t type, bool remote) {
  if (uvSocket->SocketIsRunning()) {
    ErrorReport(uvSocket, fn, std::string(role) + "Socket:Error:Invalid State(Socket STill|Already Running).");
    return EndPointPtr();
  }
  if (!uvSocket->SocketOpen(type, &uvLoop_)) {
    Error(fn, "%s:%s: %s\n", kSessionTag, name_.c_str(), uvSocket->socket_.statusText_.c_str());
    FailureExit(uvSocket);
    return EndPointPtr();
  }
  EndPointList& resolved = remote ? remoteResolvedEndPoints_ : localResolvedEndPoints_;
  if (resolved.empty()) {
    Error(fn, "%s:%s: No Resolved EndPoints.\n", kSessionTag, name_.c_str());
    FailureExit(uvSocket);
    return EndPointPtr();
  }
  EndPointPtr e = resolved.front();
  ZVMAF_ASSERT_TEXT(e.HasObject(), "(*epIT).HasObject()");
  resolved.pop_front();
  (remote ? remoteUsedEndPoints_ : localUsedEndPoints_).push_front(e);
  return e;
}

namespace {

// Datagrams per batch: libuv cuts the buffer into 64 KiB slices, one per datagram, and
// takes at most 20 in one call.
constexpr uint64_t kRecvMMsgDatagrams = 20;

}  // namespace

void Session::PIMPL::AllocateReadBufferUVLoopCB(uv_handle_t* handle, size_t suggested, uv_buf_t* buf) {
  UVSocket* uvSocket = UVSocket::GetSelfInUVLoopCB(handle);
  ZVMAF_ASSERT(uvSocket != nullptr);
  uint64_t size = suggested;
  if (handle->type == UV_UDP && uv_udp_using_recvmmsg(reinterpret_cast<const uv_udp_t*>(handle)) != 0) {
    size = suggested * kRecvMMsgDatagrams;
  }
  uvSocket->session_->AllocateReadBufferUVLoopCBActual(size, buf);
}

void Session::PIMPL::AllocateReadBufferUVLoopCBActual(uint64_t size, uv_buf_t* buf) {
  ZVMAF_ASSERT(buf != nullptr);
  UVBuffer::Manager& manager = *readBufferManager_;
  if (receiveBuffer_ != nullptr && receiveBuffer_->GetRefCounter() == 1 && receiveBuffer_->Capacity() < size) {
    manager.FreeBuffer(receiveBuffer_);
    receiveBuffer_ = nullptr;
  }
  if (receiveBuffer_ == nullptr) {
    receiveBuffer_ = manager.AllocateBuffer(size);
    ZVMAF_ASSERT(receiveBuffer_ != nullptr);
  }
  if (receiveBuffer_->GetRefCounter() != 1) {
    // Still lent (a read that did not give it back): a buffer of its own for this one.
    manager.AllocateBuffer(size, buf);
    return;
  }
  const uint64_t refs = receiveBuffer_->IncRefCounter();
  ZVMAF_ASSERT_TEXT(refs == 2, "receiveBuffer_->IncRefCounter() == 2");
  receiveBuffer_->dataSize_ = size;
  buf->len = static_cast<size_t>(size);
  buf->base = reinterpret_cast<char*>(receiveBuffer_->Data());
  ZVMAF_ASSERT_TEXT(buf->len == size, "uvBufferT->len == dataSize");
}

void Session::PIMPL::ReleaseReceiveBuffer() {
  if (receiveBuffer_ == nullptr) return;
  readBufferManager_->FreeBuffer(receiveBuffer_);
  receiveBuffer_ = nullptr;
}

}  // namespace SocketIO
}  // namespace zvmaf
