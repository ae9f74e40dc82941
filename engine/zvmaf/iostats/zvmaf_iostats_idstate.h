// zvmaf::iostats::IDState: the identity and state that every statistics object, end point and
// pipeline carries: a text id (normally a UUID), a name, a description, an integer key (iid),
// a state of the iostats State enumeration with its message, and a hidden flag that lets
// exports leave the entry out. Any thread may read or change it while its owner runs; texts
// are kept in string handles that are swapped, never changed in place, so a reader that
// copied a handle keeps a stable text.
//
// MatchIDs is the one rule by which ids (and the inputs lists of statistics objects) are
// compared: equal after simplifying white space and ignoring case, or the same UUID.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include <boost/thread/shared_mutex.hpp>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace iostats {
namespace proto {
class EndPoint;
class IOStats;
class PipeLine;
}  // namespace proto

bool MatchIDs(const char* lhs, const char* rhs);
bool MatchIDs(const char* lhs, const std::string& rhs);
bool MatchIDs(const char* lhs, const std::string* rhs);
bool MatchIDs(const std::string& lhs, const char* rhs);
bool MatchIDs(const std::string& lhs, const std::string& rhs);
bool MatchIDs(const std::string& lhs, const std::string* rhs);
bool MatchIDs(const std::string* lhs, const char* rhs);
bool MatchIDs(const std::string* lhs, const std::string& rhs);
bool MatchIDs(const std::string* lhs, const std::string* rhs);

class IDState : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IDST');

  // What a creator fills to build a record: texts are trimmed before use, and an id is
  // generated when `id` is blank and `generateIDIfUnSet` holds.
  class ConstructorParams {
   public:
    ConstructorParams() { ConstructorInit(); }
    ConstructorParams(const ConstructorParams&) = default;
    ConstructorParams& operator=(const ConstructorParams&) = default;
    virtual ~ConstructorParams();
    void ConstructorInit() const;

    std::string id;
    std::string name;
    std::string description;
    int32_t state = 0;
    std::string stateMsg;
    int64_t iid = -1;
    bool hidden = false;
    bool generateIDIfUnSet = true;
    uint32_t magic_ = MAGIC;
  };

  // A state with its message, read or written together.
  class StateDesc {
   public:
    StateDesc() { ConstructorInit(); }
    StateDesc(int32_t state, const std::string& stateMsg);
    StateDesc(const StateDesc&) = default;
    StateDesc& operator=(const StateDesc&) = default;
    ~StateDesc();
    void ConstructorInit() const;

    int32_t state = 0;
    std::string stateMsg;
    uint32_t magic_ = MAGIC;
  };

  // The identity fields as a value: a snapshot that shares the text handles.
  class InternalIDState {
   public:
    InternalIDState() = default;
    InternalIDState(const InternalIDState&) = default;
    InternalIDState& operator=(const InternalIDState&) = default;
    virtual ~InternalIDState();

    // True when the entry is to be left out of an export asked with `overRide`.
    bool ShouldRemoveWithOverRide(bool overRide) const;
    bool ShouldNotRemoveWithOverRide(bool overRide) const;

    String::StringHandle id;
    String::StringHandle name;
    String::StringHandle description;
    int32_t state = 0;
    String::StringHandle stateMsg;
    int64_t iid = -1;
    bool hidden = false;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  explicit IDState(bool generateID);
  explicit IDState(const ConstructorParams& params);
  virtual ~IDState();

  virtual bool IsEndPoint() const { return false; }
  virtual bool IsPipeLine() const { return false; }
  virtual bool IsPipeLineNode() const { return false; }
  virtual bool IsPipeLineNodeElem() const { return false; }
  // The record's multi-line message text; empty when left out or when nothing is set.
  virtual std::string ToString(bool overRide) const;
  virtual void ToString(std::string& out, bool overRide) const;

  void SetIDState(const ConstructorParams& params);
  void GetInternalIDState(InternalIDState& out) const;

  void GenerateID();
  void GenerateIDIfUnSet();
  // An empty or blank text clears the id.
  void SetID(const char* id);
  void SetID(const std::string& id);
  // Changes nothing for a null or empty text (a blank one still clears the id).
  void SetIDIfNotEmpty(const char* id);
  void SetIDIfNotEmpty(const std::string& id);
  void GetID(std::string& out) const;
  std::string GetID() const;
  bool MatchID(const char* id) const;
  bool MatchID(const std::string& id) const;
  bool MatchID(const std::string* id) const;
  bool MatchIDAny(const std::list<std::string>& ids) const;

  void SetName(const char* name);
  void SetName(const std::string& name);
  void GetName(std::string& out) const;
  std::string GetName() const;
  void SetDescription(const char* description);
  void SetDescription(const std::string& description);
  void GetDescription(std::string& out) const;
  std::string GetDescription() const;

  void ClearState();
  // The state alone; the message stays.
  void SetState(int32_t state);
  void SetState(int32_t state, const char* stateMsg);
  void SetState(int32_t state, const std::string& stateMsg);
  void SetState(const StateDesc& stateDesc);
  void SetState(bool condition, int32_t stateIfTrue, int32_t stateIfFalse);
  // STATE_RUNNING when running, else STATE_INIT_ERROR.
  void SetState(bool running);
  void SetStateMsg(const char* stateMsg);
  void SetStateMsg(const std::string& stateMsg);
  int32_t GetState() const;
  void GetState(StateDesc& out) const;

  void SetIID(int64_t iid);
  void ClearIID();
  int64_t GetIID() const;
  void SetHidden(bool hidden);
  void ClearHidden();
  bool IsHidden() const;
  bool ShouldRemoveWithOverRide(bool overRide) const;
  bool ShouldNotRemoveWithOverRide(bool overRide) const;

  // Clear the message, then write the set identity fields; false (message left cleared) for
  // a hidden record exported with `overRide`. A state outside the enumeration is left out.
  bool IDStateToProtobufMessage(proto::EndPoint& out, bool overRide) const;
  bool IDStateToProtobufMessage(proto::EndPoint* out, bool overRide) const;
  bool IDStateToProtobufMessage(proto::IOStats& out, bool overRide) const;
  bool IDStateToProtobufMessage(proto::IOStats* out, bool overRide) const;
  bool IDStateToProtobufMessage(proto::PipeLine& out, bool overRide) const;
  bool IDStateToProtobufMessage(proto::PipeLine* out, bool overRide) const;
  // The identity part's text whatever the object's class.
  void IDStateToString(std::string& out, bool overRide) const;
  std::string IDStateToString(bool overRide) const;

 private:
  void ConstructorInit(bool generateID);
  void ConstructorInit(const ConstructorParams& params);
  template <typename Message>
  bool ToMessage(Message& out, bool overRide) const;
  void SetIDHandle(String::StringHandle id);
  void SetStateActual(int32_t state, String::StringHandle stateMsg);

  mutable boost::shared_mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

bool IDStateToProtobufMessage(proto::IOStats& out, const IDState& idState, bool overRide);

// The UUID text an id is generated from; "ERROR" (with an error line naming `function`) when
// the generator fails.
std::string GenerateIDText(const char* function);

}  // namespace iostats
}  // namespace zvmaf
