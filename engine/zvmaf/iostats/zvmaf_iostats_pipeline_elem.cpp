// The input lists that elements and nodes share, and the element itself.
#include <new>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline_lists.h"

namespace zvmaf {
namespace iostats {
namespace pipeline {
namespace internals {
std::atomic<int64_t> pipeLineNodeElemCounter_{0};
}  // namespace internals

namespace lists = ::zvmaf::iostats::pipeline::internals;
using iostats::internals::SharedLock;
using iostats::internals::UniqueLock;

// ---- Linked<T>.

template <typename T>
Linked<T>::~Linked() {
  UniqueLock lock(lock_);
  inputs_.clear();
}

template <typename T>
void Linked<T>::InitLinked(const IOStats::GeneratorDesc& desc) {
  IOStats::ConstructorInit(desc);
  setMutex_.ConstructorInit();
  UniqueLock lock(lock_);
  ZVMAF_ASSERT(!inputsReady_);
  inputsReady_ = true;
}

template <typename T>
void Linked<T>::CheckReady(const char* function) const {
  if (!inputsReady_) ZVMAF_ASSERT_FAILED_IN(function, "pimpl_.HasObject()");
}

template <typename T>
size_t Linked<T>::SetInputs(const PtrList& inputs, int mode) {
  if (mode == MODE_PREPEND) return PrependInputs(inputs);
  if (mode == MODE_APPEND) return AppendInputs(inputs);
  // Two replacements of one object must not interleave their clear and refill.
  Mutex::ScopedLock replacing(setMutex_);
  IOStats::ClearInputs();
  UniqueLock lock(lock_);
  CheckReady("SetInputs");
  return lists::ReplaceDistinct(inputs_, inputs);
}

template <typename T>
size_t Linked<T>::PrependInputs(const PtrList& inputs) {
  if (inputs.empty()) return 0;
  UniqueLock lock(lock_);
  CheckReady("PrependInputs");
  return lists::AddAtEnd(inputs_, inputs, true);
}

template <typename T>
size_t Linked<T>::AppendInputs(const PtrList& inputs) {
  if (inputs.empty()) return 0;
  UniqueLock lock(lock_);
  CheckReady("AppendInputs");
  return lists::AddAtEnd(inputs_, inputs, false);
}

template <typename T>
size_t Linked<T>::InsertInputs(const PtrList& inputs, size_t position) {
  if (inputs.empty()) return 0;
  const PtrList batch = lists::Batch<T>(inputs, nullptr);
  UniqueLock lock(lock_);
  CheckReady("InsertInputs");
  return lists::InsertAt(inputs_, lists::StepTo(inputs_, position), batch);
}

template <typename T>
size_t Linked<T>::RemoveInputs(size_t position, size_t count) {
  if (count == 0) return 0;
  UniqueLock lock(lock_);
  CheckReady("RemoveInputs");
  auto it = lists::StepTo(inputs_, position);
  size_t removed = 0;
  while (it != inputs_.end() && removed < count) {
    ZVMAF_ASSERT_TEXT(it->HasObject(), "(*ipIT).HasObject()");
    it = inputs_.erase(it);
    ++removed;
  }
  return removed;
}

template <typename T>
size_t Linked<T>::RemoveInputs(const PtrList& inputs) {
  if (inputs.empty()) return 0;
  UniqueLock lock(lock_);
  CheckReady("RemoveInputs");
  size_t removed = 0;
  for (const Ptr& given : inputs) {
    if (!given.HasObject()) continue;
    removed += inputs_.remove_if([&given](const Ptr& entry) {
      ZVMAF_ASSERT_TEXT(entry.HasObject(), "(*tipIT).HasObject()");
      return entry.Get() == given.Get();
    });
  }
  return removed;
}

template <typename T>
size_t Linked<T>::GetInputs(PtrList& out) const {
  SharedLock lock(lock_);
  CheckReady("GetInputs");
  out = inputs_;
  return out.size();
}

template <typename T>
size_t Linked<T>::GetInputs(PtrList& out, size_t position, size_t count) const {
  out.clear();
  SharedLock lock(lock_);
  CheckReady("GetInputs");
  auto it = inputs_.begin();
  for (size_t i = 0; i < position && it != inputs_.end(); ++i) ++it;
  for (; it != inputs_.end() && out.size() < count; ++it) {
    ZVMAF_ASSERT_TEXT(it->HasObject(), "(*ipIT).HasObject()");
    out.push_back(*it);
  }
  return out.size();
}

template <typename T>
size_t Linked<T>::TakeOne(PtrList& copy, size_t copied, Ptr& out, const char* check) {
  out.reset();
  if (copied == 0) return 0;
  if (copied > 1) ZVMAF_ERROR_PRINTF("FIXME: UnExpected Results.\n");
  ZVMAF_ASSERT_TEXT(copy.size() == 1 || copied > 1, check);
  out = copy.front();
  return copied;
}

template <typename T>
size_t Linked<T>::GetInputs(Ptr& out, size_t index) const {
  PtrList copy;
  const size_t copied = GetInputs(copy, index, 1);
  return TakeOne(copy, copied, out, "inputList.size() == 1");
}

template <typename T>
typename Linked<T>::Ptr Linked<T>::GetInputs(size_t index) const {
  Ptr out;
  GetInputs(out, index);
  return out;
}

template <typename T>
size_t Linked<T>::GetInputsCount() const {
  SharedLock lock(lock_);
  CheckReady("GetInputsCount");
  return inputs_.size();
}

template <typename T>
int64_t Linked<T>::DerivedClassClearInputs() {
  UniqueLock lock(lock_);
  CheckReady("DerivedClassClearInputs");
  const size_t count = inputs_.size();
  inputs_.clear();
  return static_cast<int64_t>(count);
}

template <typename T>
int64_t Linked<T>::DerivedClassRemoveInputs(const std::list<std::string>& ids) {
  if (ids.empty()) return 0;
  UniqueLock lock(lock_);
  CheckReady("DerivedClassRemoveInputs");
  size_t removed = 0;
  for (const std::string& id : ids) {
    removed += inputs_.remove_if([&id](const Ptr& entry) {
      ZVMAF_ASSERT_TEXT(entry.HasObject(), "(*tipIT).HasObject()");
      return entry->MatchID(id);
    });
  }
  return static_cast<int64_t>(removed);
}

template <typename T>
int64_t Linked<T>::DerivedClassRemoveInputs(const HandleList& inputs) {
  if (inputs.empty()) return 0;
  UniqueLock lock(lock_);
  CheckReady("DerivedClassRemoveInputs");
  size_t removed = 0;
  for (const Handle& given : inputs) {
    if (!given.HasObject()) continue;
    removed += inputs_.remove_if([&given](const Ptr& entry) {
      ZVMAF_ASSERT_TEXT(entry.HasObject(), "(*tipIT).HasObject()");
      return static_cast<const IOStats*>(entry.Get()) == given.Get();
    });
  }
  return static_cast<int64_t>(removed);
}

template <typename T>
bool Linked<T>::ToProtobufMessage(iostats::proto::IOStats& msg, bool hideHidden) const {
  if (!IOStats::ToProtobufMessage(msg, hideHidden)) return false;
  PtrList inputs;
  GetInputs(inputs);
  for (const Ptr& input : inputs) {
    if (!input.HasObject() || !input->ShouldNotRemoveWithOverRide(hideHidden)) continue;
    std::string* inputPtr = msg.add_inputs();
    ZVMAF_ASSERT_TEXT(inputPtr != nullptr, "inputPtr != NULL");
    input->GetID(*inputPtr);
    if (inputPtr->empty()) msg.mutable_inputs()->RemoveLast();
  }
  return true;
}

template <typename T>
bool Linked<T>::ToProtobufMessage(iostats::proto::IOStats* msg, bool hideHidden) const {
  return msg != nullptr && ToProtobufMessage(*msg, hideHidden);
}

template class Linked<IOStats::PipeLineNodeElem>;
template class Linked<IOStats::PipeLineNode>;

// The ",\n"-joined texts of the messages, empty ones left out.
void JoinTexts(std::string& out, const std::string& text) {
  if (text.empty()) return;
  if (!out.empty()) out += ",\n";
  out += text;
}

}  // namespace pipeline
}  // namespace iostats

namespace lists = ::zvmaf::iostats::pipeline::internals;

// ---- PipeLineNodeElem.

IOStats::PipeLineNodeElem::GeneratorDesc::~GeneratorDesc() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void IOStats::PipeLineNodeElem::GeneratorDesc::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

bool IOStats::PipeLineNodeElem::Create(Handle& out, const GeneratorDesc& desc) {
  desc.ConstructorInit();
  Handle newPipeLineNodeElem(new PipeLineNodeElem());
  newPipeLineNodeElem->ConstructorInit(desc);
  out = newPipeLineNodeElem;
  ZVMAF_ASSERT_TEXT(out.HasObject(), "newPipeLineNodeElem.HasObject()");
  return out.HasObject();
}

bool IOStats::PipeLineNodeElem::Create(List& out, const std::list<GeneratorDesc>& descs) {
  return lists::CreateEach<PipeLineNodeElem>(out, descs, [] { ZVMAF_ERROR_PRINTF("Error Creating IOStats::PipeLine::Node::Elem.\n"); });
}

void IOStats::PipeLineNodeElem::ConstructorInit(const GeneratorDesc& desc) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  InitLinked(desc);
  const int64_t before = iostats::pipeline::internals::pipeLineNodeElemCounter_.fetch_add(1);
  if (before + 1 <= 0) {
    ZVMAF_ASSERT_FAILED_IN(
        "PIMPL", "++::zvmaf::iostats::pipeline::internals::pipeLineNodeElemCounter_ > 0");
  }
  AppendInputs(desc.inputElem);
  AppendInputs(desc.inputElems);
}

IOStats::PipeLineNodeElem::~PipeLineNodeElem() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  if (inputsReady_) {
    const int64_t after = iostats::pipeline::internals::pipeLineNodeElemCounter_.fetch_sub(1) - 1;
    if (after < 0) {
      ZVMAF_ASSERT_FAILED_IN(
          "~PIMPL", "--::zvmaf::iostats::pipeline::internals::pipeLineNodeElemCounter_ >= 0");
    }
  }
}

std::string IOStats::PipeLineNodeElem::ToString(bool hideHidden) const {
  std::string out;
  ToString(out, hideHidden);
  return out;
}

void IOStats::PipeLineNodeElem::ToString(std::string& out, bool hideHidden) const {
  iostats::proto::IOStats message;
  if (!ToProtobufMessage(message, hideHidden)) message.Clear();
  out = message.DebugString();
}

std::string IOStats::PipeLineNodeElem::ToString(const Handle& elem, bool hideHidden) {
  std::string out;
  ToString(out, elem, hideHidden);
  return out;
}

void IOStats::PipeLineNodeElem::ToString(std::string& out, const Handle& elem, bool hideHidden) {
  out.clear();
  iostats::proto::IOStats message;
  if (IOStats::ToProtobufMessageIfAlive(message, IOStats::Handle(elem), hideHidden)) {
    out = message.DebugString();
  }
}

std::string IOStats::PipeLineNodeElem::ToString(const List& elems, bool hideHidden) {
  std::string out;
  ToString(out, elems, hideHidden);
  return out;
}

void IOStats::PipeLineNodeElem::ToString(std::string& out, const List& elems, bool hideHidden) {
  out.clear();
  google::protobuf::RepeatedPtrField<iostats::proto::IOStats> messages;
  ToProtobufMessage(&messages, elems, hideHidden);
  for (const iostats::proto::IOStats& message : messages) {
    iostats::pipeline::JoinTexts(out, message.DebugString());
  }
}

bool IOStats::PipeLineNodeElem::ToProtobufMessage(
    google::protobuf::RepeatedPtrField<iostats::proto::IOStats>* msgs, const List& elems,
    bool hideHidden) {
  if (msgs == nullptr) return false;
  msgs->Clear();
  for (const Handle& elem : elems) {
    if (!elem.HasObject()) continue;
    iostats::proto::IOStats* newPBIOStatsPtr = msgs->Add();
    ZVMAF_ASSERT_TEXT(newPBIOStatsPtr != nullptr, "newPBIOStatsPtr != NULL");
    if (!elem->ToProtobufMessage(*newPBIOStatsPtr, hideHidden)) msgs->RemoveLast();
  }
  return !msgs->empty();
}

bool IOStats::PipeLineNodeElem::ToProtobufMessage(
    google::protobuf::RepeatedPtrField<iostats::proto::IOStats>* msgs, const Handle& elem,
    bool hideHidden) {
  return ToProtobufMessage(msgs, List{elem}, hideHidden);
}

}  // namespace zvmaf
