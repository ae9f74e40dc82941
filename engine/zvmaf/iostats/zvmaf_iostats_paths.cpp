// Direct operations on the paths: bytes added and dropped at once, path states and stream
// types, and the paths' bit-rate trackers.
#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"

namespace zvmaf {

using iostats::internals::SharedLock;
using iostats::internals::UniqueLock;

namespace {

// Counts bytes on the input, internal and output paths at once, without the update queues, and
// reads or replaces each path's state, message, stream type and tracker handles. Public members
// reach the private state through WithPIMPL, which holds statsMutex_ shared and asserts that the
// state exists; the PIMPL function then takes mutex_ itself. Counting and reading take mutex_
// shared, while replacing a field takes it exclusively. Texts are turned into handles before
// either lock is taken, and the std::string and StateDesc overloads forward to the const char*
// ones.
bool IsPath(IOStats::Path path) {
  return path == IOStats::PATH_IN || path == IOStats::PATH_INT || path == IOStats::PATH_OUT;
}

}  // namespace

// ---- The private state.

void IOStats::PIMPL::ReportUnhandledPath(const char* function, Path path) {
  // fetch_add gives the count before this call, so the 1st, 65th and 129th reports print a line
  // and those between are only counted. The counter is atomic because AddBytes reports before it
  // takes mutex_.
  const uint64_t before = unhandledPathCounter_.fetch_add(1);
  if ((before & 63) == 0) {
    ZVMAF_ERROR_PRINTF_IN(function, "FIXME: UnHnadled Path '%s'.\n", GetPathName(path));
  }
}

// Adds to the path's add or drop tracker and, with endPoints set, repeats the figures on its end
// points. Dropped bytes go to a tracker of their own and are not subtracted from the added ones.
void IOStats::PIMPL::AddBytes(int64_t bytes, Path path, int32_t count, bool add, bool endPoints,
                              const char* function) {
  // An unset path is a quiet no-op, neither counted nor reported, unlike an unknown code.
  if (path == PATH_UNSET) return;
  // Must come before the block lookup: GetSStatsPtr gives null for a code that is no path, and the
  // result is dereferenced unchecked.
  if (!IsPath(path)) {
    ReportUnhandledPath(function, path);
    return;
  }
  // Shared is enough, since the block's handles and list are only read and the trackers lock
  // themselves. Reports from several threads can run together, while a clear, which needs the lock
  // exclusively, waits.
  SharedLock lock(mutex_);
  SStats& block = *GetSStatsPtr(path);
  (add ? block.addBitRateTracker_ : block.dropBitRateTracker_)->AddBytes(bytes, count);
  if (!endPoints) return;
  // Each end point gets the full amount, not a share: 1000 bytes on a path with three end points
  // add 1000 to the path's tracker and 1000 to each of the three.
  for (const EndPointHandle& endPoint : block.endPointList) {
    if (!endPoint.HasObject()) continue;
    if (add) {
      endPoint->AddBytes(bytes, count);
    } else {
      endPoint->DropBytes(bytes, count);
    }
  }
}

// Code and message are read under one lock, so they belong together. Only the handle is taken
// there; the text is copied after the lock is released, to keep writers waiting less.
void IOStats::PIMPL::GetState(Path path, StateDesc& out) const {
  String::StringHandle stateMsg;
  {
    SharedLock lock(mutex_);
    const SStats& block = *GetSStatsPtr(path);
    out.state = block.state;
    stateMsg = block.stateMsg;
  }
  String::Copy(out.stateMsg, stateMsg);
}

// Leaves the message alone, so an earlier text stays beside the new code. The path must be one of
// the three, as the block pointer is used unchecked; the callers here pass constants.
void IOStats::PIMPL::SetState(Path path, int32_t state) {
  UniqueLock lock(mutex_);
  GetSStatsPtr(path)->state = state;
}

// Sets code and message under one exclusive lock, so GetState cannot pair the new code with the
// old text.
void IOStats::PIMPL::SetState(Path path, int32_t state, String::StringHandle stateMsg) {
  UniqueLock lock(mutex_);
  SStats& block = *GetSStatsPtr(path);
  block.state = state;
  // The swap moves the old message into the by-value parameter, which outlives the local lock, so
  // the old handle is let go after mutex_ is released.
  block.stateMsg.Swap(stateMsg);
}

void IOStats::PIMPL::SetStateMsg(Path path, String::StringHandle stateMsg) {
  UniqueLock lock(mutex_);
  GetSStatsPtr(path)->stateMsg.Swap(stateMsg);
}

// Stream types live in stateHelper rather than in the path blocks. A code other than PATH_IN or
// PATH_INT selects the output text, so callers must pass a real path.
void IOStats::PIMPL::SetStreamType(Path path, String::StringHandle streamType) {
  UniqueLock lock(mutex_);
  String::StringHandle& field = path == PATH_IN    ? stateHelper.inputStreamTypeText
                                : path == PATH_INT ? stateHelper.internalStreamTypeText
                                                   : stateHelper.outputStreamTypeText;
  field.Swap(streamType);
}

// Returns a handle, which keeps the tracker usable after the lock is gone.
SharedPointer<BitRateTracker> IOStats::PIMPL::GetTracker(Path path, bool add) const {
  SharedLock lock(mutex_);
  const SStats& block = *GetSStatsPtr(path);
  return add ? block.addBitRateTracker_ : block.dropBitRateTracker_;
}

// Replaces both handles in `out`. GetTracker locks mutex_ on each call, so the caller must not
// hold it exclusively.
void IOStats::PIMPL::GetBitrateTrackers(Path path, BitRateTrackers& out) const {
  out.addBitRateTracker_ = GetTracker(path, true);
  out.dropBitRateTracker_ = GetTracker(path, false);
}

// ---- Bytes.

namespace {
String::StringHandle Trimmed(const char* text) { return String::NewTrimmedHandleIfNotEmpty(text); }
}  // namespace

// The two flags choose the add tracker and leave the end points out. __func__ is taken outside the
// lambda, where it still names this member, for the assertion; the literal "AddBytes" is the name
// an unknown path is reported under.
void IOStats::AddBytes(int64_t bytes, Path path, int32_t count) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.AddBytes(bytes, path, count, true, false, "AddBytes"); });
}
void IOStats::AddInputBytes(int64_t bytes, int32_t count) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.AddBytes(bytes, PATH_IN, count, true, false, "AddBytes"); });
}
void IOStats::AddInternalBytes(int64_t bytes, int32_t count) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.AddBytes(bytes, PATH_INT, count, true, false, "AddBytes"); });
}
void IOStats::AddOutputBytes(int64_t bytes, int32_t count) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.AddBytes(bytes, PATH_OUT, count, true, false, "AddBytes"); });
}
// With the add flag false, the amount goes to the drop tracker; pass it as a positive count.
void IOStats::DropBytes(int64_t bytes, Path path, int32_t count) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.AddBytes(bytes, path, count, false, false, "DropBytes"); });
}
void IOStats::DropInputBytes(int64_t bytes, int32_t count) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.AddBytes(bytes, PATH_IN, count, false, false, "DropBytes"); });
}
void IOStats::DropInternalBytes(int64_t bytes, int32_t count) {
  WithPIMPL(__func__,
            [&](PIMPL& p) { p.AddBytes(bytes, PATH_INT, count, false, false, "DropBytes"); });
}
void IOStats::DropOutputBytes(int64_t bytes, int32_t count) {
  WithPIMPL(__func__,
            [&](PIMPL& p) { p.AddBytes(bytes, PATH_OUT, count, false, false, "DropBytes"); });
}
// The second flag also walks the path's end points, under the same shared lock as the path's own
// count.
void IOStats::AddBytesAndUpdateEndPoints(int64_t bytes, Path path, int32_t count) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.AddBytes(bytes, path, count, true, true, "AddBytes"); });
}
void IOStats::AddInputBytesAndUpdateEndPoints(int64_t bytes, int32_t count) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.AddBytes(bytes, PATH_IN, count, true, true, "AddBytes"); });
}
void IOStats::AddInternalBytesAndUpdateEndPoints(int64_t bytes, int32_t count) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.AddBytes(bytes, PATH_INT, count, true, true, "AddBytes"); });
}
void IOStats::AddOutputBytesAndUpdateEndPoints(int64_t bytes, int32_t count) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.AddBytes(bytes, PATH_OUT, count, true, true, "AddBytes"); });
}
// Reaches the end points through their DropBytes, so path and end points both record the loss.
void IOStats::DropBytesAndUpdateEndPoints(int64_t bytes, Path path, int32_t count) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.AddBytes(bytes, path, count, false, true, "DropBytes"); });
}
void IOStats::DropInputBytesAndUpdateEndPoints(int64_t bytes, int32_t count) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.AddBytes(bytes, PATH_IN, count, false, true, "DropBytes"); });
}
void IOStats::DropInternalBytesAndUpdateEndPoints(int64_t bytes, int32_t count) {
  WithPIMPL(__func__,
            [&](PIMPL& p) { p.AddBytes(bytes, PATH_INT, count, false, true, "DropBytes"); });
}
void IOStats::DropOutputBytesAndUpdateEndPoints(int64_t bytes, int32_t count) {
  WithPIMPL(__func__,
            [&](PIMPL& p) { p.AddBytes(bytes, PATH_OUT, count, false, true, "DropBytes"); });
}

// ---- States and stream types.

void IOStats::GetInputState(StateDesc& out) const {
  WithPIMPL(__func__, [&](PIMPL& p) { p.GetState(PATH_IN, out); });
}
void IOStats::GetInternalState(StateDesc& out) const {
  WithPIMPL(__func__, [&](PIMPL& p) { p.GetState(PATH_INT, out); });
}
void IOStats::GetOutputState(StateDesc& out) const {
  WithPIMPL(__func__, [&](PIMPL& p) { p.GetState(PATH_OUT, out); });
}
// Goes through the full read, so the message is copied too and then discarded.
int32_t IOStats::GetInputState() const {
  StateDesc state;
  GetInputState(state);
  return state.state;
}
int32_t IOStats::GetInternalState() const {
  StateDesc state;
  GetInternalState(state);
  return state.state;
}
int32_t IOStats::GetOutputState() const {
  StateDesc state;
  GetOutputState(state);
  return state.state;
}

void IOStats::SetInputState(int32_t state) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.SetState(PATH_IN, state); });
}
// The text replaces the earlier message; to change the code and keep the message, use the overload
// without text.
void IOStats::SetInputState(int32_t state, const char* stateMsg) {
  String::StringHandle text = Trimmed(stateMsg);
  WithPIMPL(__func__, [&](PIMPL& p) { p.SetState(PATH_IN, state, text); });
}
// Passing c_str() ends the text at the first zero character: "ab\0cd" arrives as "ab".
void IOStats::SetInputState(int32_t state, const std::string& stateMsg) {
  SetInputState(state, stateMsg.c_str());
}
void IOStats::SetInputState(const StateDesc& state) {
  SetInputState(state.state, state.stateMsg.c_str());
}
void IOStats::SetInternalState(int32_t state) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.SetState(PATH_INT, state); });
}
// As for the input path, code and message change in one step.
void IOStats::SetInternalState(int32_t state, const char* stateMsg) {
  String::StringHandle text = Trimmed(stateMsg);
  WithPIMPL(__func__, [&](PIMPL& p) { p.SetState(PATH_INT, state, text); });
}
void IOStats::SetInternalState(int32_t state, const std::string& stateMsg) {
  SetInternalState(state, stateMsg.c_str());
}
void IOStats::SetInternalState(const StateDesc& state) {
  SetInternalState(state.state, state.stateMsg.c_str());
}
void IOStats::SetOutputState(int32_t state) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.SetState(PATH_OUT, state); });
}
void IOStats::SetOutputState(int32_t state, const char* stateMsg) {
  String::StringHandle text = Trimmed(stateMsg);
  WithPIMPL(__func__, [&](PIMPL& p) { p.SetState(PATH_OUT, state, text); });
}
void IOStats::SetOutputState(int32_t state, const std::string& stateMsg) {
  SetOutputState(state, stateMsg.c_str());
}
void IOStats::SetOutputState(const StateDesc& state) {
  SetOutputState(state.state, state.stateMsg.c_str());
}

// Replaces only the message; the state code keeps its value.
void IOStats::SetInputStateMsg(const char* stateMsg) {
  String::StringHandle text = Trimmed(stateMsg);
  WithPIMPL(__func__, [&](PIMPL& p) { p.SetStateMsg(PATH_IN, text); });
}
void IOStats::SetInputStateMsg(const std::string& stateMsg) { SetInputStateMsg(stateMsg.c_str()); }
void IOStats::SetInternalStateMsg(const char* stateMsg) {
  String::StringHandle text = Trimmed(stateMsg);
  WithPIMPL(__func__, [&](PIMPL& p) { p.SetStateMsg(PATH_INT, text); });
}
void IOStats::SetInternalStateMsg(const std::string& stateMsg) {
  SetInternalStateMsg(stateMsg.c_str());
}
void IOStats::SetOutputStateMsg(const char* stateMsg) {
  String::StringHandle text = Trimmed(stateMsg);
  WithPIMPL(__func__, [&](PIMPL& p) { p.SetStateMsg(PATH_OUT, text); });
}
void IOStats::SetOutputStateMsg(const std::string& stateMsg) {
  SetOutputStateMsg(stateMsg.c_str());
}

// Replaces the path's type text as a whole; elementary streams already recorded are not touched.
void IOStats::SetInputStreamType(const char* streamType) {
  String::StringHandle text = Trimmed(streamType);
  WithPIMPL(__func__, [&](PIMPL& p) { p.SetStreamType(PATH_IN, text); });
}
void IOStats::SetInputStreamType(const std::string& streamType) {
  SetInputStreamType(streamType.c_str());
}
void IOStats::SetInternalStreamType(const char* streamType) {
  String::StringHandle text = Trimmed(streamType);
  WithPIMPL(__func__, [&](PIMPL& p) { p.SetStreamType(PATH_INT, text); });
}
void IOStats::SetInternalStreamType(const std::string& streamType) {
  SetInternalStreamType(streamType.c_str());
}
void IOStats::SetOutputStreamType(const char* streamType) {
  String::StringHandle text = Trimmed(streamType);
  WithPIMPL(__func__, [&](PIMPL& p) { p.SetStreamType(PATH_OUT, text); });
}
void IOStats::SetOutputStreamType(const std::string& streamType) {
  SetOutputStreamType(streamType.c_str());
}

// ---- Trackers.

SharedPointer<BitRateTracker> IOStats::GetInputAddBitrateTracker() const {
  // The handle is copied out before statsMutex_ is released. Bytes fed straight into this tracker
  // count for the path but do not reach its end points, which only the AndUpdateEndPoints members
  // do here.
  return WithPIMPL(__func__, [](PIMPL& p) { return p.GetTracker(PATH_IN, true); });
}
SharedPointer<BitRateTracker> IOStats::GetInputDropBitrateTracker() const {
  return WithPIMPL(__func__, [](PIMPL& p) { return p.GetTracker(PATH_IN, false); });
}
SharedPointer<BitRateTracker> IOStats::GetInternalAddBitrateTracker() const {
  return WithPIMPL(__func__, [](PIMPL& p) { return p.GetTracker(PATH_INT, true); });
}
SharedPointer<BitRateTracker> IOStats::GetInternalDropBitrateTracker() const {
  return WithPIMPL(__func__, [](PIMPL& p) { return p.GetTracker(PATH_INT, false); });
}
SharedPointer<BitRateTracker> IOStats::GetOutputAddBitrateTracker() const {
  return WithPIMPL(__func__, [](PIMPL& p) { return p.GetTracker(PATH_OUT, true); });
}
SharedPointer<BitRateTracker> IOStats::GetOutputDropBitrateTracker() const {
  return WithPIMPL(__func__, [](PIMPL& p) { return p.GetTracker(PATH_OUT, false); });
}

// Fills the pair whose AddBytesToAdd and AddBytesToDrop then count into this path without another
// lookup.
void IOStats::GetInputBitrateTrackers(BitRateTrackers& input) const {
  WithPIMPL(__func__, [&](PIMPL& p) { p.GetBitrateTrackers(PATH_IN, input); });
}
void IOStats::GetInternalBitrateTrackers(BitRateTrackers& internal) const {
  WithPIMPL(__func__, [&](PIMPL& p) { p.GetBitrateTrackers(PATH_INT, internal); });
}
void IOStats::GetOutputBitrateTrackers(BitRateTrackers& output) const {
  WithPIMPL(__func__, [&](PIMPL& p) { p.GetBitrateTrackers(PATH_OUT, output); });
}
// Both pairs are fetched within one WithPIMPL call, so statsMutex_ is held throughout, though
// mutex_ is released between the reads. The arguments must be distinct objects, or the output pair
// overwrites the input pair.
void IOStats::GetInputOutputBitrateTrackers(BitRateTrackers& input,
                                            BitRateTrackers& output) const {
  WithPIMPL(__func__, [&](PIMPL& p) {
    p.GetBitrateTrackers(PATH_IN, input);
    p.GetBitrateTrackers(PATH_OUT, output);
  });
}
// As with two paths, three separate records are needed, as they are filled in the order input,
// internal, output.
void IOStats::GetInputInternalOutputBitrateTrackers(BitRateTrackers& input,
                                                    BitRateTrackers& internal,
                                                    BitRateTrackers& output) const {
  WithPIMPL(__func__, [&](PIMPL& p) {
    p.GetBitrateTrackers(PATH_IN, input);
    p.GetBitrateTrackers(PATH_INT, internal);
    p.GetBitrateTrackers(PATH_OUT, output);
  });
}

}  // namespace zvmaf
