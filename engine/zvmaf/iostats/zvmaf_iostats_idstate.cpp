/*
 * Keeps one identity record behind a shared mutex and compares ids. Text setters trim into a new
 * handle first and swap it in under the exclusive lock; text getters copy the handle under the
 * shared lock and the characters afterwards. Exports take one snapshot of the fields, apply the
 * hidden rule to it and fill a protobuf message, whose debug text is also the string form. The
 * mutex is not recursive, so code holding it must not call a method that locks it.
 */
#include "zvmaf/iostats/zvmaf_iostats_idstate.h"

#include <boost/thread/locks.hpp>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_uuid.h"
#include "zvmaf/iostats/zvmaf_iostats_report.h"

namespace zvmaf {
namespace iostats {

using SharedLock = boost::shared_lock<boost::shared_mutex>;
using UniqueLock = boost::unique_lock<boost::shared_mutex>;

// The live fields, with the parameters the record was built from (kept, read by nothing).
class IDState::PIMPL : public IDState::InternalIDState {
 public:
  // Only stores the parameters: the live fields keep the defaults of InternalIDState until
  // SetIDState copies values in. Hence IDState(false) starts without an id, although
  // generateIDIfUnSet defaults to true.
  explicit PIMPL(const ConstructorParams& params) : params_(params) {}
  ~PIMPL() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  ConstructorParams params_;
  uint32_t magic_ = MAGIC;
};

namespace {

String::StringHandle Trimmed(const char* text) { return String::NewTrimmedHandleIfNotEmpty(text); }
String::StringHandle Trimmed(const std::string& text) {
  return String::NewTrimmedHandleIfNotEmpty(text);
}

// A null side never matches, not even another null. For example, "  Cam  A " and "cam a" differ
// only in case once simplified, so they match without the UUID test.
bool MatchIDsActual(const std::string* lhs, const std::string* rhs) {
  if (lhs == nullptr || rhs == nullptr) return false;
  const std::string left = String::TrimAndCollapseCopy(*lhs);
  const std::string right = String::TrimAndCollapseCopy(*rhs);
  return String::CaseCompare(left, right) == 0 || UUID::Compare(left, right) == UUID::COMPARE_EQUAL;
}

// Keeps null apart from empty text. The result points into `storage`, so that string must outlive
// its use.
const std::string* OrNull(const char* text, std::string& storage) {
  if (text == nullptr) return nullptr;
  storage = text;
  return &storage;
}

}  // namespace

bool MatchIDs(const char* lhs, const char* rhs) {
  std::string l, r;
  return MatchIDsActual(OrNull(lhs, l), OrNull(rhs, r));
}
bool MatchIDs(const char* lhs, const std::string& rhs) {
  std::string l;
  return MatchIDsActual(OrNull(lhs, l), &rhs);
}
bool MatchIDs(const char* lhs, const std::string* rhs) {
  std::string l;
  return MatchIDsActual(OrNull(lhs, l), rhs);
}
bool MatchIDs(const std::string& lhs, const char* rhs) {
  std::string r;
  return MatchIDsActual(&lhs, OrNull(rhs, r));
}
bool MatchIDs(const std::string& lhs, const std::string& rhs) { return MatchIDsActual(&lhs, &rhs); }
bool MatchIDs(const std::string& lhs, const std::string* rhs) { return MatchIDsActual(&lhs, rhs); }
bool MatchIDs(const std::string* lhs, const char* rhs) {
  std::string r;
  return MatchIDsActual(lhs, OrNull(rhs, r));
}
bool MatchIDs(const std::string* lhs, const std::string& rhs) { return MatchIDsActual(lhs, &rhs); }
bool MatchIDs(const std::string* lhs, const std::string* rhs) { return MatchIDsActual(lhs, rhs); }

// The fallback text is not blank, so a record that receives it counts as having an id, and
// GenerateIDIfUnSet will not replace it.
std::string GenerateIDText(const char* function) {
  std::string text;
  if (!UUID::Generate(text, nullptr)) {
    ZVMAF_ERROR_PRINTF_IN(function, "FIXME: Error Generating UUID.\n");
    text = "ERROR";
  }
  return text;
}

// ---- Records.

IDState::ConstructorParams::~ConstructorParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}
// Sets nothing: the default member initialisers have already filled the fields. IDState calls it
// on parameters it receives, to check their marker before reading them.
void IDState::ConstructorParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

IDState::StateDesc::StateDesc(int32_t stateValue, const std::string& message)
    : state(stateValue), stateMsg(message) {
  ConstructorInit();
}
IDState::StateDesc::~StateDesc() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}
void IDState::StateDesc::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

IDState::InternalIDState::~InternalIDState() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// With `overRide` false a hidden entry stays in the export; with true it is dropped, unless
// GetShouldNotRemoveOverRide() returns true. An entry that is not hidden is kept either way.
bool IDState::InternalIDState::ShouldRemoveWithOverRide(bool overRide) const {
  return overRide && hidden && !GetShouldNotRemoveOverRide();
}
bool IDState::InternalIDState::ShouldNotRemoveWithOverRide(bool overRide) const {
  return !ShouldRemoveWithOverRide(overRide);
}

// ---- Construction.

IDState::IDState(bool generateID) { ConstructorInit(generateID); }
IDState::IDState(const ConstructorParams& params) { ConstructorInit(params); }

void IDState::ConstructorInit(bool generateID) {
  {
    UniqueLock lock(mutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    ZVMAF_ASSERT(!pimpl_.HasObject());
    pimpl_.reset(new PIMPL(ConstructorParams()));
    ZVMAF_ASSERT(pimpl_.HasObject());
  }
  // Runs after the block has released mutex_, since SetIDHandle locks it again; inside the block
  // the thread would wait for itself.
  if (generateID) GenerateID();
}

void IDState::ConstructorInit(const ConstructorParams& params) {
  params.ConstructorInit();
  {
    UniqueLock lock(mutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    ZVMAF_ASSERT(!pimpl_.HasObject());
    pimpl_.reset(new PIMPL(params));
    ZVMAF_ASSERT(pimpl_.HasObject());
  }
  SetIDState(params);
}

IDState::~IDState() {
  {
    // Waits for threads still inside a locked section. The block ends before the members are
    // destroyed, because a mutex must not be destroyed while held.
    UniqueLock lock(mutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }
  pimpl_.reset();
}

// ---- Fields.

void IDState::SetIDState(const ConstructorParams& params) {
  params.ConstructorInit();
  // The record is prepared without the lock, so trimming and UUID generation hold up no other
  // thread. Every live field is replaced, so parameters left at their defaults reset state to 0,
  // iid to -1 and hidden to false.
  InternalIDState fresh;
  fresh.id = Trimmed(params.id);
  fresh.name = Trimmed(params.name);
  fresh.description = Trimmed(params.description);
  fresh.state = params.state;
  fresh.stateMsg = Trimmed(params.stateMsg);
  fresh.iid = params.iid;
  fresh.hidden = params.hidden;
  if (params.generateIDIfUnSet && !fresh.id.HasObject()) {
    fresh.id = Trimmed(GenerateIDText("SetIDState"));
  }
  UniqueLock lock(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  // The cast limits the assignment to the live fields and leaves params_ as built. One step under
  // the lock means a reader sees the old record or the new one, never a mixture.
  static_cast<InternalIDState&>(*pimpl_) = fresh;
}

void IDState::GetInternalIDState(InternalIDState& out) const {
  SharedLock lock(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  out = *pimpl_;
}

// Swap leaves the old handle in the by-value parameter, which is destroyed after the local lock,
// so the old text is not released under mutex_.
void IDState::SetIDHandle(String::StringHandle id) {
  UniqueLock lock(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  pimpl_->id.Swap(id);
}

void IDState::GenerateID() { SetIDHandle(Trimmed(GenerateIDText("GenerateID"))); }

void IDState::GenerateIDIfUnSet() {
  // One thread at a time can hold upgrade ownership, while shared readers continue. A second
  // caller waits here, then finds the id the first one set and returns without generating another.
  boost::upgrade_lock<boost::shared_mutex> upgrade(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  if (pimpl_->id.HasObject()) return;
  String::StringHandle id = Trimmed(GenerateIDText("GenerateIDIfUnSet"));
  boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(upgrade);
  if (!pimpl_->id.HasObject()) pimpl_->id.Swap(id);
}

void IDState::SetID(const char* id) { SetIDHandle(Trimmed(id)); }
void IDState::SetID(const std::string& id) { SetIDHandle(Trimmed(id)); }
void IDState::SetIDIfNotEmpty(const char* id) {
  if (String::IsNotEmpty(id)) SetID(id);
}
void IDState::SetIDIfNotEmpty(const std::string& id) {
  if (String::IsNotEmpty(id)) SetID(id);
}

void IDState::GetID(std::string& out) const {
  String::StringHandle id;
  {
    SharedLock lock(mutex_);
    ZVMAF_ASSERT(pimpl_.HasObject());
    id = pimpl_->id;
  }
  String::Copy(out, id);
}
std::string IDState::GetID() const {
  std::string out;
  GetID(out);
  return out;
}

bool IDState::MatchID(const char* id) const {
  std::string storage;
  return MatchID(OrNull(id, storage));
}
bool IDState::MatchID(const std::string& id) const { return MatchID(&id); }
bool IDState::MatchID(const std::string* id) const {
  const std::string own = GetID();
  return MatchIDs(&own, id);
}
bool IDState::MatchIDAny(const std::list<std::string>& ids) const {
  if (ids.empty()) return false;
  // One copy serves the whole loop, so every entry is compared with the same id even if another
  // thread changes it meanwhile.
  const std::string own = GetID();
  for (const std::string& id : ids) {
    if (MatchIDs(own, id)) return true;
  }
  return false;
}

void IDState::SetName(const char* name) {
  // Declared before the lock so that it is destroyed after it: Swap moves the old text in here, to
  // be released once mutex_ is free. SetDescription and SetStateMsg use the same order.
  String::StringHandle text = Trimmed(name);
  UniqueLock lock(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  pimpl_->name.Swap(text);
}
void IDState::SetName(const std::string& name) { SetName(name.c_str()); }
void IDState::GetName(std::string& out) const {
  String::StringHandle name;
  {
    SharedLock lock(mutex_);
    ZVMAF_ASSERT(pimpl_.HasObject());
    name = pimpl_->name;
  }
  String::Copy(out, name);
}
std::string IDState::GetName() const {
  std::string out;
  GetName(out);
  return out;
}

void IDState::SetDescription(const char* description) {
  String::StringHandle text = Trimmed(description);
  UniqueLock lock(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  pimpl_->description.Swap(text);
}
void IDState::SetDescription(const std::string& description) {
  SetDescription(description.c_str());
}
void IDState::GetDescription(std::string& out) const {
  String::StringHandle description;
  {
    SharedLock lock(mutex_);
    ZVMAF_ASSERT(pimpl_.HasObject());
    description = pimpl_->description;
  }
  String::Copy(out, description);
}
std::string IDState::GetDescription() const {
  std::string out;
  GetDescription(out);
  return out;
}

// State and message change under one lock, so GetState(StateDesc&) cannot catch this call half
// done. An empty handle clears the message.
void IDState::SetStateActual(int32_t state, String::StringHandle stateMsg) {
  UniqueLock lock(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  pimpl_->state = state;
  pimpl_->stateMsg.Swap(stateMsg);
}

void IDState::ClearState() { SetStateActual(proto::STATE_UNSET, String::StringHandle()); }
void IDState::SetState(int32_t state) {
  UniqueLock lock(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  pimpl_->state = state;
}
void IDState::SetState(int32_t state, const char* stateMsg) {
  SetStateActual(state, Trimmed(stateMsg));
}
void IDState::SetState(int32_t state, const std::string& stateMsg) {
  SetStateActual(state, Trimmed(stateMsg));
}
void IDState::SetState(const StateDesc& stateDesc) {
  stateDesc.ConstructorInit();
  SetStateActual(stateDesc.state, Trimmed(stateDesc.stateMsg));
}
void IDState::SetState(bool condition, int32_t stateIfTrue, int32_t stateIfFalse) {
  SetState(condition ? stateIfTrue : stateIfFalse);
}
// SetState(true) stores STATE_RUNNING, while SetState(1) stores 1. The enumerators convert to
// int32_t, so the inner call picks the integer overload instead of recursing, and a message set
// earlier stays.
void IDState::SetState(bool running) {
  SetState(running ? proto::STATE_RUNNING : proto::STATE_INIT_ERROR);
}
void IDState::SetStateMsg(const char* stateMsg) {
  String::StringHandle text = Trimmed(stateMsg);
  UniqueLock lock(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  pimpl_->stateMsg.Swap(text);
}
void IDState::SetStateMsg(const std::string& stateMsg) { SetStateMsg(stateMsg.c_str()); }

int32_t IDState::GetState() const {
  SharedLock lock(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  return pimpl_->state;
}
void IDState::GetState(StateDesc& out) const {
  String::StringHandle stateMsg;
  {
    SharedLock lock(mutex_);
    ZVMAF_ASSERT(pimpl_.HasObject());
    out.state = pimpl_->state;
    stateMsg = pimpl_->stateMsg;
  }
  String::Copy(out.stateMsg, stateMsg);
}

void IDState::SetIID(int64_t iid) {
  UniqueLock lock(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  pimpl_->iid = iid;
}
// -1 stands for no iid: it is the default, and ToMessage leaves it out, whereas 0 is written.
void IDState::ClearIID() { SetIID(-1); }
int64_t IDState::GetIID() const {
  SharedLock lock(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  return pimpl_->iid;
}

void IDState::SetHidden(bool hidden) {
  UniqueLock lock(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  pimpl_->hidden = hidden;
}
void IDState::ClearHidden() { SetHidden(false); }
bool IDState::IsHidden() const {
  SharedLock lock(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  return pimpl_->hidden;
}
bool IDState::ShouldRemoveWithOverRide(bool overRide) const {
  SharedLock lock(mutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  return pimpl_->ShouldRemoveWithOverRide(overRide);
}
bool IDState::ShouldNotRemoveWithOverRide(bool overRide) const {
  return !ShouldRemoveWithOverRide(overRide);
}

// ---- Messages and texts.

template <typename Message>
bool IDState::ToMessage(Message& out, bool overRide) const {
  out.Clear();
  // The tests below use this snapshot, so the hidden flag and the written fields belong to the
  // same moment, and no lock is held while the message is filled.
  InternalIDState snapshot;
  GetInternalIDState(snapshot);
  if (snapshot.ShouldRemoveWithOverRide(overRide)) return false;
  if (String::IsNotEmpty(snapshot.id)) out.set_id(*snapshot.id);
  if (String::IsNotEmpty(snapshot.name)) out.set_name(*snapshot.name);
  if (String::IsNotEmpty(snapshot.description)) out.set_description(*snapshot.description);
  // A value outside the enumeration has no place in the message.
  if (snapshot.state != proto::STATE_UNSET && proto::State_IsValid(snapshot.state)) {
    out.set_state(static_cast<proto::State>(snapshot.state));
  }
  if (String::IsNotEmpty(snapshot.stateMsg)) out.set_state_msg(*snapshot.stateMsg);
  if (snapshot.iid != -1) out.set_iid(snapshot.iid);
  // A hidden record gets here only when it was kept, for example with `overRide` false, and the
  // message then carries the flag.
  if (snapshot.hidden) out.set_hidden(true);
  return true;
}

bool IDState::IDStateToProtobufMessage(proto::EndPoint& out, bool overRide) const {
  return ToMessage(out, overRide);
}
bool IDState::IDStateToProtobufMessage(proto::EndPoint* out, bool overRide) const {
  return out != nullptr && ToMessage(*out, overRide);
}
bool IDState::IDStateToProtobufMessage(proto::IOStats& out, bool overRide) const {
  return ToMessage(out, overRide);
}
bool IDState::IDStateToProtobufMessage(proto::IOStats* out, bool overRide) const {
  return out != nullptr && ToMessage(*out, overRide);
}
bool IDState::IDStateToProtobufMessage(proto::PipeLine& out, bool overRide) const {
  return ToMessage(out, overRide);
}
bool IDState::IDStateToProtobufMessage(proto::PipeLine* out, bool overRide) const {
  return out != nullptr && ToMessage(*out, overRide);
}

bool IDStateToProtobufMessage(proto::IOStats& out, const IDState& idState, bool overRide) {
  return idState.IDStateToProtobufMessage(out, overRide);
}

void IDState::IDStateToString(std::string& out, bool overRide) const {
  // The IOStats message is just a carrier, whatever class the object has. `out` is assigned in
  // both cases, so its earlier text never remains.
  proto::IOStats message;
  out = IDStateToProtobufMessage(message, overRide) ? message.DebugString() : std::string();
}
std::string IDState::IDStateToString(bool overRide) const {
  std::string out;
  IDStateToString(out, overRide);
  return out;
}

std::string IDState::ToString(bool overRide) const {
  std::string out;
  // Calls the virtual overload that fills `out`, so a class overriding that one changes this form
  // too.
  ToString(out, overRide);
  return out;
}
void IDState::ToString(std::string& out, bool overRide) const { IDStateToString(out, overRide); }

}  // namespace iostats
}  // namespace zvmaf
