// The socket session's statistics export: the session's and every connection's records
// into their schema messages, and the source's part of a statistics end point.
#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/io/zvmaf_socketio_session_private.h"

namespace zvmaf {
namespace SocketIO {

// Turns the live figures of a socket session into protobuf statistics messages. An end point's
// socketio_stats part is filled through GetSessionStats, while GetSessionStatsActual takes a
// snapshot of the sockets, writes the session's own portion and then adds one record per socket.
// Session and connection messages go through the same templates for texts, socket settings and I/O
// figures. Records guarded by a lock are copied out first and converted afterwards, so the locks
// are held briefly. Counters at zero are left unset in the output.
int SessionStats::EndPointField() const { return iostats::proto::EndPoint::kSocketioStatsFieldNumber; }

bool SessionStats::FillEndPoint(iostats::proto::EndPoint& out) {
  return GetSessionStats(out.mutable_socketio_stats());
}

// ---------------------------------------------------------------------------------------
// Statistics export.

namespace {

// Returns whether any field was written, so that CommonToPB can leave out the whole socket_config
// part for a blank record.
bool ConfigToPB(const SocketConfigRecord& c, pb::SocketConfig* out) {
  bool set = false;
  if (c.url.HasObject()) {
    out->set_url(*c.url);
    set = true;
  }
  if (c.protocol != 0) {
    const pb::Protocol protocol = ProtocolToPB(c.protocol);
    ZVMAF_ASSERT_TEXT(pb::Protocol_IsValid(protocol), "::zvmaf::socketio::proto::Protocol_IsValid(value)");
    out->set_protocol(protocol);
    set = true;
  }
  if (c.ipStackPreference != 0) {
    out->set_ipstack(Resolver::IPStackPreferenceToString(c.ipStackPreference));
    set = true;
  }
  if (c.interface.HasObject()) {
    out->set_interface(*c.interface);
    set = true;
  }
  if (c.ssm.HasObject()) {
    out->set_ssm(*c.ssm);
    set = true;
  }
  // Either half is enough to report the pair, and then both fields are written. With localPort
  // 5000 and no address, the output has local_address "" and local_port 5000.
  if (c.localAddress.HasObject() || c.localPort > 0) {
    out->set_local_address(c.localAddress.HasObject() ? *c.localAddress : std::string());
    out->set_local_port(c.localPort);
    if (c.localIsMulticast) out->set_local_is_multicast(true);
    set = true;
  }
  if (c.remoteAddress.HasObject() || c.remotePort > 0) {
    out->set_remote_address(c.remoteAddress.HasObject() ? *c.remoteAddress : std::string());
    out->set_remote_port(c.remotePort);
    if (c.remoteIsMulticast) out->set_remote_is_multicast(true);
    set = true;
  }
  if (c.socketOptions.HasObject()) {
    for (const auto& option : *c.socketOptions) {
      // An option with neither name nor value adds no row and does not count as content. With just
      // one of the two, the row is added and the other field stays unset.
      if (option.first.empty() && option.second.empty()) continue;
      auto* tnewSO = out->add_socket_options();
      ZVMAF_ASSERT(tnewSO != nullptr);
      if (!option.first.empty()) tnewSO->set_option(option.first);
      if (!option.second.empty()) tnewSO->set_value(option.second);
      set = true;
    }
  }
  return set;
}

// One body serves both directions and both message types. The caller's mutableIO picks the
// sub-message, and since calling it creates that sub-message, it is called only once there is a
// non-zero figure to store.
void IOToPB(const CommonStats& common, bool receive, pb::IOStats* (*mutableIO)(void*), bool (*hasIO)(void*), void* msg) {
  IOStatsRecord io;
  {
    IOStatsObject::Lock::Shared sh(receive ? common.recvIOStats : common.sendIOStats);
    io = sh.GetRef();
  }
  pb::IOStats ioMessage;
  bool any = false;
  // Sets a field only for a non-zero value and remembers that it did. With counter 3 and every
  // other figure 0, only counter is written and any becomes true.
  auto put = [&any](uint64_t v, auto setter) {
    if (v != 0) {
      setter(v);
      any = true;
    }
  };
  put(io.counter, [&](uint64_t v) { ioMessage.set_counter(v); });
  put(io.errorCounter, [&](uint64_t v) { ioMessage.set_error_counter(v); });
  put(io.overrunCounter, [&](uint64_t v) { ioMessage.set_overrun_counter(v); });
  put(io.bytes, [&](uint64_t v) { ioMessage.set_bytes(v); });
  put(io.bytesDropped, [&](uint64_t v) { ioMessage.set_bytes_dropped(v); });
  // CopyFrom replaces the whole sub-message, so this must come before buffer_stats is filled
  // below; in the reverse order it would wipe the buffer figures.
  if (any) mutableIO(msg)->CopyFrom(ioMessage);
  BufferStatsRecord b;
  {
    BufferStats::Lock::Shared sh(receive ? common.recvBufferStats : common.sendBufferStats);
    b = sh.GetRef();
  }
  pb::BufferStats bufferMessage;
  bool anyBuffer = false;
  auto putB = [&anyBuffer](uint64_t v, auto setter) {
    if (v != 0) {
      setter(v);
      anyBuffer = true;
    }
  };
  putB(b.buffersCount_, [&](uint64_t v) { bufferMessage.set_count(v); });
  putB(b.buffersBytes_, [&](uint64_t v) { bufferMessage.set_bytes(v); });
  putB(b.freeBuffersCount_, [&](uint64_t v) { bufferMessage.set_free_count(v); });
  putB(b.freeBuffersBytes_, [&](uint64_t v) { bufferMessage.set_free_bytes(v); });
  putB(b.maxBuffersCount_, [&](uint64_t v) { bufferMessage.set_max_count(v); });
  putB(b.maxBuffersBytes_, [&](uint64_t v) { bufferMessage.set_max_bytes(v); });
  // Here mutableIO may create the I/O sub-message for the first time, when there are buffer
  // figures but no traffic yet.
  if (anyBuffer) mutableIO(msg)->mutable_buffer_stats()->CopyFrom(bufferMessage);
  (void)hasIO;
}

template <typename Message>
void CommonToPB(const CommonStats& common, Message* out) {
  SocketConfigRecord config;
  {
    SocketConfig::Lock::Shared sh(common.socketConfig);
    config = sh.GetRef();
  }
  pb::SocketConfig configMessage;
  if (ConfigToPB(config, &configMessage)) out->mutable_socket_config()->CopyFrom(configMessage);
  // Lambdas without captures convert to the plain function pointers IOToPB takes. The cast back
  // from void* is valid because the pointer passed along is this same Message*.
  IOToPB(common, true, [](void* m) { return static_cast<Message*>(m)->mutable_recv_iostats(); },
         [](void* m) { return static_cast<Message*>(m)->has_recv_iostats(); }, out);
  IOToPB(common, false, [](void* m) { return static_cast<Message*>(m)->mutable_send_iostats(); },
         [](void* m) { return static_cast<Message*>(m)->has_send_iostats(); }, out);
}

template <typename Message>
void TextsToPB(boost::shared_mutex& mutex, const Text& description, const std::list<Text>& messages, Message* out) {
  // The description and the list arrive by reference, so the owner's mutex has to be held until
  // the last text has been copied into the message.
  boost::shared_lock<boost::shared_mutex> lock(mutex);
  if (description.HasObject()) out->set_description(*description);
  for (const auto& text : messages) {
    if (text.HasObject()) out->add_messages(*text);
  }
}

void GetSessionStatsMyPortion(MySessionStats& s, pb::SessionStats* out) {
  TextsToPB(s.mutex_, s.description_, s.messages_, out);
  const pb::SessionState state = Session::StateToPB(s.GetState());
  ZVMAF_ASSERT_TEXT(pb::SessionState_IsValid(state), "::zvmaf::socketio::proto::SessionState_IsValid(value)");
  if (state != 0) out->set_state(state);
  const pb::ConnectionMode mode = ConnectionModeToPB(static_cast<uint32_t>(s.connMode_));
  ZVMAF_ASSERT_TEXT(pb::ConnectionMode_IsValid(mode), "::zvmaf::socketio::proto::ConnectionMode_IsValid(value)");
  if (mode != 0) out->set_conn_mode(mode);
  const int64_t elapsed = s.sessionTimer_.GetElapsedTimeMS();
  // An elapsed time that TimeStamp does not accept as valid is left out, which also keeps it from
  // being cast to a huge unsigned number.
  if (TimeStamp::IsValidValue(elapsed)) out->set_session_timems(static_cast<uint64_t>(elapsed));
  CommonToPB(s.common_, out);
  if (uint64_t v = s.openSuccessCounter_.load()) out->set_open_success_counter(v);
  if (uint64_t v = s.openFailureCounter_.load()) out->set_open_failure_counter(v);
  if (uint64_t v = s.connAcceptCounter_.load()) out->set_conn_accept_counter(v);
  if (uint64_t v = s.connRejectCounter_.load()) out->set_conn_reject_counter(v);
  if (uint64_t v = s.connFailureCounter_.load()) out->set_conn_failure_counter(v);
}

void GetConnectionStats(MyConnectionStats& c, pb::ConnectionStats* out) {
  out->set_id(c.connID_);
  TextsToPB(c.mutex_, c.description_, c.messages_, out);
  // The state is loaded once, so the exported state and the decision below on refreshing the time
  // rest on the same value.
  const uint32_t stateValue = c.state_.load();
  const pb::ConnectionState state = Connection::StateToPB(stateValue);
  ZVMAF_ASSERT_TEXT(pb::ConnectionState_IsValid(state), "::zvmaf::socketio::proto::ConnectionState_IsValid(value)");
  if (state != 0) out->set_state(state);
  const auto auth = static_cast<pb::AuthState>(c.authState_);
  ZVMAF_ASSERT_TEXT(pb::AuthState_IsValid(auth), "::zvmaf::socketio::proto::AuthState_IsValid(value)");
  if (auth != 0) out->set_auth_state(auth);
  // The stored time is refreshed only while the connection is in use. Once the state is
  // DISCONNECTED the timer is no longer read, so later exports repeat the last stored time instead
  // of letting it grow.
  if (state != pb::CONNECTION_STATE_UNSET && state != pb::CONNECTION_STATE_DISCONNECTED) {
    c.connTimeMS_.exchange(c.connTimer_.GetElapsedTimeMS());
  }
  const int64_t connTime = c.connTimeMS_.load();
  if (TimeStamp::IsValidValue(connTime)) out->set_conn_timems(static_cast<uint64_t>(connTime));
  if (uint64_t v = c.connCounter_.load()) out->set_conn_counter(v);
  CommonToPB(c.common_, out);
}

}  // namespace

bool Session::PIMPL::GetSessionStatsActual(pb::SessionStats* out) {
  // Sockets, not their owners: the snapshot must never be the last owner of an open socket,
  // whose release would close it off the loop thread.
  std::vector<UVSocketPtr> sockets;
  // Optimistic snapshot: the lists are locked one at a time, so an owner could move between two of
  // them during the walk. If changeCounter_ differs afterwards, say 7 before and 8 after, the pass
  // is thrown away and repeated, which is why each pass begins by clearing both results.
  for (;;) {
    out->Clear();
    sockets.clear();
    uint64_t before = 0;
    {
      boost::shared_lock<boost::shared_mutex> lock(stateMutex_);
      before = changeCounter_.load();
    }
    {
      SharedMutexObject<OwnerPtr>::Lock::Shared sh(mainSocket_);
      if (sh.GetRef().HasObject()) sockets.push_back(sh.GetRef()->Socket());
    }
    for (GuardedOwnerList* list : {&newConnections_, &authorizeConnections_, &readStartedConnections_,
                                   &readStartConnections_, &connectedConnections_, &udpConnections_,
                                   &rejectedConnections_, &failedConnections_, &closedConnections_,
                                   &disconnectedConnections_}) {
      GuardedOwnerList::Lock::Shared sh(*list);
      for (const auto& owner : sh.GetRef()) {
        if (owner.HasObject()) sockets.push_back(owner->Socket());
      }
    }
    // Copies the buffer managers' current figures into the session's common record. This has to
    // precede GetSessionStatsMyPortion, which reads that record through CommonToPB. A manager that
    // does not exist leaves its record as it was.
    for (auto pair : {std::make_pair(&readBufferManager_, &myStats_->common_.recvBufferStats),
                      std::make_pair(&writeBufferManager_, &myStats_->common_.sendBufferStats)}) {
      if (!pair.first->HasObject()) continue;
      const BufferStatsRecord counters = (*pair.first)->GetStats();
      BufferStats::Lock::Exclusive ex(*pair.second);
      ex.GetRef() = counters;
    }
    GetSessionStatsMyPortion(*myStats_, out);
    uint64_t after = 0;
    {
      boost::shared_lock<boost::shared_mutex> lock(stateMutex_);
      after = changeCounter_.load();
    }
    if (after == before) break;
  }
  // Connection records are built once, after the snapshot has settled. Their counters can keep
  // moving meanwhile, as the changeCounter_ check covers which sockets are listed and not the
  // figures inside them.
  for (const auto& socket : sockets) {
    if (!socket.HasObject()) continue;
    auto* connStatsPtr = out->add_conn_stats();
    ZVMAF_ASSERT(connStatsPtr != nullptr);
    GetConnectionStats(socket->connStats_, connStatsPtr);
  }
  return true;
}

}  // namespace SocketIO
}  // namespace zvmaf
