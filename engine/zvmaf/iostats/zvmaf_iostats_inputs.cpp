// The inputs list: the ids of the statistics objects that feed this one, in order.
#include <algorithm>

#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"

namespace zvmaf {

using iostats::internals::SharedLock;
using iostats::internals::UniqueLock;

namespace {

// Keeps the ordered list of input ids in stateHelper.inputs, guarded by mutex_. The public
// overloads turn C strings, handles and handle lists into lists of ids and pass them through
// WithPIMPL to the private state, which takes the lock and does the work. Removal by handle list
// is the exception: the handles travel down whole, so that the objects do the matching. Replacing,
// removing and clearing also call a DerivedClass hook on owner_ while the lock is held, and the
// counts that the removing hooks return are added to the result. A mode other than prepend or
// append replaces the list.
bool IsAddMode(IOStats::BufferOperation mode) {
  return mode == proto::BUFFER_OPERATION_PREPEND || mode == proto::BUFFER_OPERATION_APPEND;
}

// Handles without an object are left out, so the result can be shorter than the input or empty.
std::list<std::string> IdsOf(const IOStats::HandleList& objects) {
  std::list<std::string> ids;
  for (const IOStats::Handle& object : objects) {
    if (object.HasObject()) ids.push_back(object->GetID());
  }
  return ids;
}

// An empty handle becomes an empty id, which PIMPL::AddInputs skips when it prepends or appends.
std::string IdOf(const IOStats::Handle& object) {
  return object.HasObject() ? object->GetID() : std::string();
}

}  // namespace

// ---- The private state.

void IOStats::PIMPL::AddInputs(const std::list<std::string>& inputs, BufferOperation mode) {
  UniqueLock lock(mutex_);
  std::list<std::string>& stored = stateHelper.inputs;
  if (!IsAddMode(mode)) {
    owner_->DerivedClassClearInputs();
    // A caller may pass the stored list itself, in which case it stays as it is. Otherwise the new
    // list is taken whole: the checks for empty and known ids below apply to the add modes alone.
    if (&inputs != &stored) stored = inputs;
    return;
  }
  for (const std::string& input : inputs) {
    if (input.empty()) continue;
    // The search runs against the list as it grows, so an id given twice in one call is added
    // once. A known id keeps its old place; adding it again does not move it.
    const bool known = std::any_of(stored.begin(), stored.end(), [&input](const std::string& s) {
      return iostats::MatchIDs(s, input);
    });
    if (known) continue;
    // Ids go to the front one by one, which reverses their order: prepending a, b to a list
    // holding c gives b, a, c. Appending the same two gives c, a, b.
    if (mode == proto::BUFFER_OPERATION_PREPEND) {
      stored.push_front(input);
    } else {
      stored.push_back(input);
    }
  }
}

uint64_t IOStats::PIMPL::GetInputs(std::list<std::string>& out) const {
  SharedLock lock(mutex_);
  if (&out != &stateHelper.inputs) out = stateHelper.inputs;
  // Counts the ids copied out; out is overwritten, not extended.
  return out.size();
}

// Returns what the derived class removed plus what left the stored list. One id can remove several
// entries, and an id listed twice finds nothing in the stored list the second time.
int64_t IOStats::PIMPL::RemoveInputs(const std::list<std::string>& inputs) {
  if (inputs.empty()) return 0;
  UniqueLock lock(mutex_);
  int64_t count = owner_->DerivedClassRemoveInputs(inputs);
  for (const std::string& input : inputs) {
    count += static_cast<int64_t>(stateHelper.inputs.remove_if(
        [&input](const std::string& stored) { return iostats::MatchIDs(stored, input); }));
  }
  return count;
}

int64_t IOStats::PIMPL::RemoveInputs(const HandleList& inputs) {
  if (inputs.empty()) return 0;
  UniqueLock lock(mutex_);
  int64_t count = owner_->DerivedClassRemoveInputs(inputs);
  for (const Handle& input : inputs) {
    if (!input.HasObject()) continue;
    // The object compares itself with the stored id here, where the overload for ids uses
    // iostats::MatchIDs.
    count += static_cast<int64_t>(stateHelper.inputs.remove_if(
        [&input](const std::string& stored) { return input->MatchID(stored); }));
  }
  return count;
}

int64_t IOStats::PIMPL::RemoveAllInputs() {
  UniqueLock lock(mutex_);
  const int64_t count = owner_->DerivedClassClearInputs();
  // The size must be read before clear(), or the stored ids would be missing from the count.
  const int64_t stored = static_cast<int64_t>(stateHelper.inputs.size());
  stateHelper.inputs.clear();
  return count + stored;
}

// ---- Public members.

void IOStats::AddInputs(const std::list<std::string>& inputs, BufferOperation mode) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.AddInputs(inputs, mode); });
}
void IOStats::AddInputs(const std::string& input, BufferOperation mode) {
  AddInputs(std::list<std::string>{input}, mode);
}
void IOStats::AddInputs(const char* input, BufferOperation mode) {
  // std::string must not be built from a null pointer, so null becomes an empty id.
  AddInputs(std::string(input != nullptr ? input : ""), mode);
}
void IOStats::AddInputs(const Handle& input, BufferOperation mode) { AddInputs(IdOf(input), mode); }
void IOStats::AddInputs(const HandleList& inputs, BufferOperation mode) {
  AddInputs(IdsOf(inputs), mode);
}

// Defines five overloads per name, one for each argument type AddInputs takes, with the mode
// fixed.
#define ZVMAF_IOSTATS_INPUTS_MODE_FORMS_(name, mode)                                          \
  void IOStats::name(const std::list<std::string>& inputs) { AddInputs(inputs, mode); }     \
  void IOStats::name(const std::string& input) { AddInputs(input, mode); }                  \
  void IOStats::name(const char* input) { AddInputs(input, mode); }                         \
  void IOStats::name(const Handle& input) { AddInputs(input, mode); }                       \
  void IOStats::name(const HandleList& inputs) { AddInputs(inputs, mode); }
ZVMAF_IOSTATS_INPUTS_MODE_FORMS_(PrependInputs, proto::BUFFER_OPERATION_PREPEND)
ZVMAF_IOSTATS_INPUTS_MODE_FORMS_(AppendInputs, proto::BUFFER_OPERATION_APPEND)
ZVMAF_IOSTATS_INPUTS_MODE_FORMS_(ReplaceInputs, proto::BUFFER_OPERATION_REPLACE)
#undef ZVMAF_IOSTATS_INPUTS_MODE_FORMS_

void IOStats::SetInputs(const std::list<std::string>& inputs, BufferOperation mode) {
  WithPIMPL(__func__, [&](PIMPL& p) { p.AddInputs(inputs, mode); });
}
void IOStats::SetInputs(const std::string& input, BufferOperation mode) {
  SetInputs(std::list<std::string>{input}, mode);
}
void IOStats::SetInputs(const char* input, BufferOperation mode) {
  SetInputs(std::string(input != nullptr ? input : ""), mode);
}
void IOStats::SetInputs(const HandleList& inputs, BufferOperation mode) {
  SetInputs(IdsOf(inputs), mode);
}
void IOStats::SetInputs(const Handle& input, BufferOperation mode) {
  // Goes through a list rather than IdOf, so an empty handle yields no ids at all, and replacing
  // with it leaves the list empty.
  SetInputs(HandleList{input}, mode);
}

uint64_t IOStats::GetInputs(std::list<std::string>& out) const {
  return WithPIMPL(__func__, [&](PIMPL& p) { return p.GetInputs(out); });
}

int64_t IOStats::RemoveInputs(const std::list<std::string>& inputs) {
  return WithPIMPL(__func__, [&](PIMPL& p) { return p.RemoveInputs(inputs); });
}
int64_t IOStats::RemoveInputs(const std::string& input) {
  return RemoveInputs(std::list<std::string>{input});
}
int64_t IOStats::RemoveInputs(const char* input) {
  return RemoveInputs(std::string(input != nullptr ? input : ""));
}
int64_t IOStats::RemoveInputs(const Handle& input) {
  if (!input.HasObject()) return 0;
  return RemoveInputs(input->GetID());
}
int64_t IOStats::RemoveInputs(const HandleList& inputs) {
  return WithPIMPL(__func__, [&](PIMPL& p) { return p.RemoveInputs(inputs); });
}

int64_t IOStats::RemoveAllInputs() {
  return WithPIMPL(__func__, [](PIMPL& p) { return p.RemoveAllInputs(); });
}

void IOStats::ClearInputs() {
  WithPIMPL(__func__, [](PIMPL& p) { p.RemoveAllInputs(); });
}

}  // namespace zvmaf
