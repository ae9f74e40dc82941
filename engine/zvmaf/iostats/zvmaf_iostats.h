// zvmaf::IOStats: the statistics object of one pipeline stage (a reader, a demultiplexer, a
// decoder input queue, a decoder, an output). Each stage owns one and reports into it from
// its own threads; per path (input, internal, output) it counts the bytes added and dropped
// with their bit rates, PAT and PMT tables, operations by kind, processing times and
// latencies, and keeps a table of elementary streams and a list of end points. On request it
// exports itself as the iostats IOStats message, which the engine prints as JSON for the UI.
//
// An object made with asynchronous updates (the default) copies each update into one of its
// pre-allocated records and lets the process-wide update worker apply it; otherwise updates
// are applied at once on the reporting thread. Either way any thread may call any member.
//
// The pipeline statistics derive their nodes from this class: after the identity record's
// eight virtual slots come the four clear and remove hooks and the two message exports.
//
// This header declares the class only. The value records it names (process time, latency,
// operation descriptors, construction parameters…) are defined in zvmaf_iostats_records.h,
// the inline bodies of the update entry points in zvmaf_iostats_entry_points.h: a unit that
// fills a record includes the first, one that calls an Update… entry point the second (which
// includes the first). Code that only holds handles includes zvmaf_iostats_fwd.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <boost/thread/shared_mutex.hpp>

#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/iostats/zvmaf_iostats_entry_macros.h"
#include "zvmaf/iostats/zvmaf_iostats_fwd.h"
#include "zvmaf/iostats/zvmaf_iostats_idstate.h"
// The entry points name media::Sample::Desc, a member of media::Sample.
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace iostats {

// A four-character code of one kind. Paths and operation codes are two distinct kinds, so a
// path never stands where an operation code is expected; either converts from any integer
// but a bool, so a code literal ('PROC', an int) can never pick an overload by binding to a
// bool success flag.
template <typename Tag>
class FourCC {
 public:
  constexpr FourCC() = default;
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  constexpr FourCC(T code) : code_(static_cast<uint32_t>(code)) {}  // NOLINT: implicit.
  constexpr operator uint32_t() const { return code_; }  // NOLINT: implicit.

 private:
  uint32_t code_ = 0;
};
struct PathTag;
struct OperationTag;

// A bool parameter that takes a bool and nothing else, not even a code literal.
template <typename T>
concept Flag = std::same_as<T, bool>;

}  // namespace iostats

class IOStats : public iostats::IDState {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IOST');

  // ---- Paths and operations.

  // Four-character codes; 0 names no path and no operation (see iostats::FourCC).
  using Path = iostats::FourCC<iostats::PathTag>;
  using Operation = iostats::FourCC<iostats::OperationTag>;
  static constexpr Path PATH_UNSET = 0;
  static constexpr Path PATH_IN = ZVMAF_MAGIC('IODI');
  static constexpr Path PATH_INT = ZVMAF_MAGIC('INTR');
  static constexpr Path PATH_OUT = ZVMAF_MAGIC('IODO');
  static constexpr Operation IOOP_UNSET = 0;
  static constexpr Operation IOOP_PROCESS = ZVMAF_MAGIC('PROC');
  static constexpr Operation IOOP_PROCESS_ERROR = ZVMAF_MAGIC('PROE');
  static constexpr Operation IOOP_PROCESS_OVERRUN = ZVMAF_MAGIC('PROO');
  static constexpr Operation IOOP_PROCESS_PROBE = ZVMAF_MAGIC('PROP');
  static constexpr Operation IOOP_PROCESS_RESET = ZVMAF_MAGIC('PRR1');
  static constexpr Operation IOOP_PROCESS_RESET2 = ZVMAF_MAGIC('PRR2');
  static constexpr Operation IOOP_FILTER_DROP = ZVMAF_MAGIC('FDRP');
  static constexpr Operation IOOP_FILTER_DUPLICATE = ZVMAF_MAGIC('FDUP');
  static constexpr Operation IOOP_FILTER_GENERATE = ZVMAF_MAGIC('FGEN');
  static constexpr Operation IOOP_FILTER_PASSTHRU = ZVMAF_MAGIC('FPAS');

  // "INPUT", "INTERNAL", "OUTPUT", "UNSET"; "UNKNOWN:FIXME!!!" for any other code.
  static const char* GetPathName(Path path);
  // "PROCESS", "FILTER_DROP", …, "UNSET"; "UNKNOWN:FIXME!!!" for any other code.
  static const char* GetOperationName(Operation operation);
  // 'PROC' on success, else 'PROE'.
  static Operation SelectProcessOperation(bool success);
  static Operation SelectOperation(bool success, Operation successOp, Operation errorOp);
  // The first pair when `useFirstPair`, else the second, each chosen by `success`.
  static Operation SelectOperationOrDefault(bool success, bool useFirstPair, Operation successOp,
                                            Operation errorOp, Operation otherSuccessOp,
                                            Operation otherErrorOp);

  // ---- Records (zvmaf_iostats_records.h).

  class ProcessTime;
  class Latency;
  class IOOperationPerformanceDesc;
  class IOOperationDesc;
  class MediaOperationDesc;
  class UpdateHelper1;
  class ConstructorParams;
  class GeneratorDesc;
  class EndPoint;
  class GlobalCounters;
  class PIMPL;
  // The pipeline statistics (zvmaf_iostats_pipeline.h) and the per-stage trackers
  // (zvmaf_iostats_tracker.h, zvmaf_iostats_estracker.h), built on this class elsewhere.
  class PipeLineNodeElem;
  class PipeLineNode;
  class PipeLine;
  class Tracker;
  class ESTracker;
  // What readers feed their statistics through (zvmaf_iostats_iotracker.h).
  class IOTracker;

  using Handle = SharedPointer<IOStats>;
  using HandleList = std::list<Handle>;
  using EndPointHandle = SharedPointer<EndPoint>;
  using EndPointList = std::list<EndPointHandle>;

  // A pair of tracker handles that a reader or tracker feeds directly: bytes passed and
  // bytes lost on a path or an end point. Either handle may be empty.
  class BitRateTrackers {
   public:
    BitRateTrackers() { ConstructorInit(); }
    BitRateTrackers(const BitRateTrackers&) = default;
    BitRateTrackers& operator=(const BitRateTrackers&) = default;
    virtual ~BitRateTrackers();
    void ConstructorInit() const;

    // One sample of `bytes` on the add (drop) tracker; false when the handle is empty.
    bool AddBytesToAdd(uint64_t bytes) const;
    bool AddBytesToDrop(uint64_t bytes) const;

    SharedPointer<BitRateTracker> addBitRateTracker_;
    SharedPointer<BitRateTracker> dropBitRateTracker_;
    uint32_t magic_ = MAGIC;
  };

  // One peer or URL through which a path receives or sends: its identity and state, its URL
  // (secrets masked before it is stored), bytes passed and lost, and the statistics sources
  // (iostats::Source) that the owner of the connection attaches, one for each part of the
  // message they fill. The sources are asked for fresh figures each time the end point is
  // exported.
  class EndPoint : public iostats::IDState {
   public:
    // What a secret in a stored URL is replaced by.
    static constexpr char kSecretMarker[] = "OBSCURED";

    // An end point to create: identity, URL and sources.
    class Desc : public iostats::IDState::ConstructorParams {
     public:
      Desc() { ConstructorInit(); }
      Desc(const Desc&) = default;
      Desc& operator=(const Desc&) = default;
      ~Desc() override;
      void ConstructorInit() const;

      // Texts other than `id` are taken when not null; `id` when not empty. Unchanged, not
      // trimmed (the end point trims them).
      static SharedPointer<Desc> MakeNew(bool generateIDIfUnSet, const char* id, const char* name,
                                         const char* description, const char* url, int32_t state,
                                         const char* stateMsg);
      static SharedPointer<Desc> MakeNew(bool generateIDIfUnSet);
      // Every identity field and the URL from the message (schema defaults for absent ones).
      void Set(const iostats::proto::EndPoint& message);

      std::string url;
      // Attached in order, as SetStatsSource does; empty handles are passed over.
      std::vector<SharedPointer<iostats::Source>> statsSources;
      uint32_t magic_ = MAGIC;
    };

    // What Create builds from: a description (or null for an anonymous end point), the
    // path, and for an anonymous one whether it gets a generated id.
    class CreateParams {
     public:
      CreateParams(const Desc* descIn, Path pathIn, bool generateIDIn)
          : desc(descIn), path(pathIn), generateID(generateIDIn) {}
      ~CreateParams();

      const Desc* desc;
      Path path;
      bool generateID;
      uint32_t magic_ = MAGIC;
    };

    class StateHelper;
    class PIMPL;

    // False, with `out` empty and an error line, for a code that is no path.
    static bool Create(EndPointHandle& out, const CreateParams& params);

    ~EndPoint() override;

    bool IsEndPoint() const override { return true; }
    std::string ToString(bool overRide) const override;
    void ToString(std::string& out, bool overRide) const override;

    Path GetPath() const;
    // Trimmed, then masked; a blank text removes the URL.
    void SetURL(const char* url);
    void SetURL(const std::string& url);
    void GetURL(std::string& out) const;
    std::string GetURL() const;
    // Attaches the source in place of the one that fills the same field; 0. An empty handle
    // gives -1008, a source naming no field of transport figures -1004, and nothing changes.
    int SetStatsSource(const SharedPointer<iostats::Source>& source);
    // Detaches the source that fills the field, if any; 0.
    int RemoveStatsSource(int endPointField);
    // Asks every source to start its figures over (only an SRT connection's do); 0.
    int ClearSourceFigures();
    SharedPointer<BitRateTracker> GetAddBitrateTracker() const;
    SharedPointer<BitRateTracker> GetDropBitrateTracker() const;
    void GetBitrateTrackers(BitRateTrackers& out) const;
    // 0; -1008 without the tracker, -1003 when it refuses.
    int AddBytes(int64_t bytes, int32_t count);
    int DropBytes(int64_t bytes, int32_t count);
    int AddAndDropBytes(int64_t addBytes, int32_t addCount, int64_t dropBytes, int32_t dropCount);
    int ClearBytes();
    int ClearStats();
    // False (message cleared) for a hidden end point asked with `overRide`.
    bool ToProtobufMessage(iostats::proto::EndPoint& out, bool overRide) const;
    bool ToProtobufMessage(iostats::proto::EndPoint* out, bool overRide) const;

   private:
    explicit EndPoint(const Desc& desc);
    explicit EndPoint(bool generateID);
    void ConstructorInit();

    mutable boost::shared_mutex endPointMutex_;
    SharedPointer<PIMPL> pimpl_;
    uint32_t magic_ = MAGIC;
  };
  using EndPointDesc = EndPoint::Desc;

  // ---- Construction.

  // Replace what `out` held with a new object; true when `out` then holds it.
  static bool MakeNew(Handle& out, bool generateID);
  static bool MakeNew(Handle& out, const ConstructorParams& params);
  static bool Create(Handle& out, bool generateID) { return MakeNew(out, generateID); }
  // One object per record, in order; on any failure `out` stays empty and the result is false.
  static bool Create(HandleList& out, const std::list<ConstructorParams>& params);

  ~IOStats() override;

  // The identity record's text slots: the whole object's message text.
  std::string ToString(bool overRide) const override;
  void ToString(std::string& out, bool overRide) const override;

  // Hooks for derived statistics objects, called under this object's locks (they must not
  // call back into it). The full clear calls the first two; the inputs list calls the rest.
  virtual void DerivedClassClearStats() {}
  virtual int64_t DerivedClassClearInputs() { return 0; }
  virtual int64_t DerivedClassRemoveInputs(const std::list<std::string>& /*ids*/) { return 0; }
  virtual int64_t DerivedClassRemoveInputs(const HandleList& /*inputs*/) { return 0; }

  // The export: false (message cleared) for a hidden object asked with `overRide`.
  virtual bool ToProtobufMessage(iostats::proto::IOStats& out, bool overRide) const;
  virtual bool ToProtobufMessage(iostats::proto::IOStats* out, bool overRide) const;

  // ---- Small functions.

  static void GetGlobalCounters(GlobalCounters& out);
  // The handle holds this very object.
  bool IsObject(const Handle& other) const;
  // Folds `value` into a running minimum of non-negative values; false (kept -1) while none.
  static bool KeepMinimumValid(int64_t& kept, int64_t value);

  // ---- Bytes, states and bit rates of the paths, applied at once.

  // Path 0 is ignored; any other code that is no path is reported once per 64 times.
  void AddBytes(int64_t bytes, Path path, int32_t count);
  void AddInputBytes(int64_t bytes, int32_t count);
  void AddInternalBytes(int64_t bytes, int32_t count);
  void AddOutputBytes(int64_t bytes, int32_t count);
  void DropBytes(int64_t bytes, Path path, int32_t count);
  void DropInputBytes(int64_t bytes, int32_t count);
  void DropInternalBytes(int64_t bytes, int32_t count);
  void DropOutputBytes(int64_t bytes, int32_t count);
  // The same, then on every end point of the path.
  void AddBytesAndUpdateEndPoints(int64_t bytes, Path path, int32_t count);
  void AddInputBytesAndUpdateEndPoints(int64_t bytes, int32_t count);
  void AddInternalBytesAndUpdateEndPoints(int64_t bytes, int32_t count);
  void AddOutputBytesAndUpdateEndPoints(int64_t bytes, int32_t count);
  void DropBytesAndUpdateEndPoints(int64_t bytes, Path path, int32_t count);
  void DropInputBytesAndUpdateEndPoints(int64_t bytes, int32_t count);
  void DropInternalBytesAndUpdateEndPoints(int64_t bytes, int32_t count);
  void DropOutputBytesAndUpdateEndPoints(int64_t bytes, int32_t count);

  void GetInputState(StateDesc& out) const;
  void GetInternalState(StateDesc& out) const;
  void GetOutputState(StateDesc& out) const;
  int32_t GetInputState() const;
  int32_t GetInternalState() const;
  int32_t GetOutputState() const;
  // A state alone keeps the message; with a text, a blank text clears it.
  void SetInputState(int32_t state);
  void SetInputState(int32_t state, const char* stateMsg);
  void SetInputState(int32_t state, const std::string& stateMsg);
  void SetInputState(const StateDesc& state);
  void SetInternalState(int32_t state);
  void SetInternalState(int32_t state, const char* stateMsg);
  void SetInternalState(int32_t state, const std::string& stateMsg);
  void SetInternalState(const StateDesc& state);
  void SetOutputState(int32_t state);
  void SetOutputState(int32_t state, const char* stateMsg);
  void SetOutputState(int32_t state, const std::string& stateMsg);
  void SetOutputState(const StateDesc& state);
  void SetInputStateMsg(const char* stateMsg);
  void SetInputStateMsg(const std::string& stateMsg);
  void SetInternalStateMsg(const char* stateMsg);
  void SetInternalStateMsg(const std::string& stateMsg);
  void SetOutputStateMsg(const char* stateMsg);
  void SetOutputStateMsg(const std::string& stateMsg);
  void SetInputStreamType(const char* streamType);
  void SetInputStreamType(const std::string& streamType);
  void SetInternalStreamType(const char* streamType);
  void SetInternalStreamType(const std::string& streamType);
  void SetOutputStreamType(const char* streamType);
  void SetOutputStreamType(const std::string& streamType);

  // The path's live trackers, the same objects the updates feed.
  SharedPointer<BitRateTracker> GetInputAddBitrateTracker() const;
  SharedPointer<BitRateTracker> GetInputDropBitrateTracker() const;
  SharedPointer<BitRateTracker> GetInternalAddBitrateTracker() const;
  SharedPointer<BitRateTracker> GetInternalDropBitrateTracker() const;
  SharedPointer<BitRateTracker> GetOutputAddBitrateTracker() const;
  SharedPointer<BitRateTracker> GetOutputDropBitrateTracker() const;
  void GetInputBitrateTrackers(BitRateTrackers& input) const;
  void GetInternalBitrateTrackers(BitRateTrackers& internal) const;
  void GetOutputBitrateTrackers(BitRateTrackers& output) const;
  void GetInputOutputBitrateTrackers(BitRateTrackers& input, BitRateTrackers& output) const;
  void GetInputInternalOutputBitrateTrackers(BitRateTrackers& input, BitRateTrackers& internal,
                                             BitRateTrackers& output) const;

  // ---- Update entry points. Each reports one operation on a path; none returns anything.
  // The families come from the rows of zvmaf_iostats_entry_macros.h: the I/O operations
  // (with a performance part given or built from times, without one, counter only, bytes
  // added or dropped whatever the code) and the media operations (a sample, a description
  // with its bytes, a sample type with its bytes). Their inline bodies are in
  // zvmaf_iostats_entry_points.h.
  ZVMAF_IOSTATS_IO_ENTRY_POINTS(DECL)
  ZVMAF_IOSTATS_MEDIA_ENTRY_POINTS(DECL)
  // The caller's records unchanged, in order.
  void UpdateIOOperation(const IOOperationDesc& descriptor);
  void UpdateIOOperation(const std::list<IOOperationDesc>& descriptors);
  // PAT and PMT tables passing a path; an increment of 0 or less records nothing.
  void IncrementPAT(Path path, int32_t increment);
  void IncrementInputPAT(int32_t increment);
  void IncrementInternalPAT(int32_t increment);
  void IncrementOutputPAT(int32_t increment);
  void IncrementPMT(Path path, int32_t increment);
  void IncrementInputPMT(int32_t increment);
  void IncrementInternalPMT(int32_t increment);
  void IncrementOutputPMT(int32_t increment);

  // ---- Updates and clears.

  void UpdateMediaOperation(const MediaOperationDesc& descriptor);
  void UpdateMediaOperation(const std::list<MediaOperationDesc>& descriptors);
  // Everything: the derived class's part, the inputs, the counters, queued updates and the
  // end points.
  void Clear();
  // Every path's counters and streams, and the queued updates; the end points stay, zeroed.
  void ClearStats();
  // One path; updates queued for it before the clear never reach it.
  void ClearInputStats();
  void ClearInternalStats();
  void ClearOutputStats();

  // ---- Inputs (the ids of the objects that feed this one).

  using BufferOperation = ::zvmaf::proto::BufferOperation;
  // PREPEND and APPEND add what is new and not empty; any other mode replaces the list.
  void AddInputs(const std::list<std::string>& inputs, BufferOperation mode);
  void AddInputs(const std::string& input, BufferOperation mode);
  void AddInputs(const char* input, BufferOperation mode);
  void AddInputs(const Handle& input, BufferOperation mode);
  void AddInputs(const HandleList& inputs, BufferOperation mode);
  void PrependInputs(const std::list<std::string>& inputs);
  void PrependInputs(const std::string& input);
  void PrependInputs(const char* input);
  void PrependInputs(const Handle& input);
  void PrependInputs(const HandleList& inputs);
  void AppendInputs(const std::list<std::string>& inputs);
  void AppendInputs(const std::string& input);
  void AppendInputs(const char* input);
  void AppendInputs(const Handle& input);
  void AppendInputs(const HandleList& inputs);
  void ReplaceInputs(const std::list<std::string>& inputs);
  void ReplaceInputs(const std::string& input);
  void ReplaceInputs(const char* input);
  void ReplaceInputs(const Handle& input);
  void ReplaceInputs(const HandleList& inputs);
  void SetInputs(const std::list<std::string>& inputs, BufferOperation mode);
  void SetInputs(const std::string& input, BufferOperation mode);
  void SetInputs(const char* input, BufferOperation mode);
  void SetInputs(const HandleList& inputs, BufferOperation mode);
  // An empty handle sets an empty list (AddInputs stores an empty text instead).
  void SetInputs(const Handle& input, BufferOperation mode);
  uint64_t GetInputs(std::list<std::string>& out) const;
  // The derived class's count plus the number removed.
  int64_t RemoveInputs(const std::list<std::string>& inputs);
  int64_t RemoveInputs(const std::string& input);
  int64_t RemoveInputs(const char* input);
  int64_t RemoveInputs(const Handle& input);
  int64_t RemoveInputs(const HandleList& inputs);
  int64_t RemoveAllInputs();
  void ClearInputs();

  // ---- End points of the paths.

  EndPointHandle AddInputEndPoint(bool generateID);
  EndPointHandle AddInputEndPoint(const EndPointDesc& desc);
  EndPointHandle AddInputEndPoint(const SharedPointer<EndPointDesc>& desc);
  EndPointHandle AddInternalEndPoint(bool generateID);
  EndPointHandle AddInternalEndPoint(const EndPointDesc& desc);
  EndPointHandle AddInternalEndPoint(const SharedPointer<EndPointDesc>& desc);
  EndPointHandle AddOutputEndPoint(bool generateID);
  EndPointHandle AddOutputEndPoint(const EndPointDesc& desc);
  EndPointHandle AddOutputEndPoint(const SharedPointer<EndPointDesc>& desc);
  // The path's first end point, made when there is none yet.
  EndPointHandle GetOrAddInputEndPoint(bool generateID);
  EndPointHandle GetOrAddInternalEndPoint(bool generateID);
  EndPointHandle GetOrAddOutputEndPoint(bool generateID);
  // From the list of the end point's own path, whatever the name says; 0 or -16.
  int RemoveInputEndPoint(const EndPointHandle& endPoint);
  int RemoveInternalEndPoint(const EndPointHandle& endPoint);
  int RemoveOutputEndPoint(const EndPointHandle& endPoint);
  int GetInputEndPoints(EndPointList& out) const;
  int GetInternalEndPoints(EndPointList& out) const;
  int GetOutputEndPoints(EndPointList& out) const;
  uint64_t GetInputEndPointsCount() const;
  uint64_t GetInternalEndPointsCount() const;
  uint64_t GetOutputEndPointsCount() const;
  EndPointHandle GetInputEndPoint(uint64_t index) const;
  EndPointHandle GetInternalEndPoint(uint64_t index) const;
  EndPointHandle GetOutputEndPoint(uint64_t index) const;
  // Only the end points count, not the path.
  void AddInputBytesOnEndPoints(int64_t bytes, int32_t count);
  void AddInternalBytesOnEndPoints(int64_t bytes, int32_t count);
  void AddOutputBytesOnEndPoints(int64_t bytes, int32_t count);
  void DropInputBytesOnEndPoints(int64_t bytes, int32_t count);
  void DropInternalBytesOnEndPoints(int64_t bytes, int32_t count);
  void DropOutputBytesOnEndPoints(int64_t bytes, int32_t count);
  void ClearInputEndPoints();
  void ClearInternalEndPoints();
  void ClearOutputEndPoints();
  // Zero the end points' counters and ask their statistics sources to start over (the SRT
  // connections' figures do); they stay listed. The …SRTStats forms leave the counters.
  void ClearInputEndPointStats();
  void ClearInternalEndPointStats();
  void ClearOutputEndPointStats();
  void ClearInputEndPointSRTStats();
  void ClearInternalEndPointSRTStats();
  void ClearOutputEndPointSRTStats();
  // Path 0 answers quietly; another code that is no path prints "InValid Path.".
  int GetEndPoints(Path path, EndPointList& out) const;
  uint64_t GetEndPointsCount(Path path) const;
  EndPointHandle GetEndPoint(Path path, uint64_t index) const;
  // Both empty the three lists.
  void ClearEndPoints();
  void ClearEndPointStats();
  void ClearEndPointSRTStats();

  // ---- Export helpers.

  static bool ToProtobufMessageIfAlive(iostats::proto::IOStats& out, const Handle& object,
                                       bool overRide);
  static bool ToProtobufMessageIfAlive(iostats::proto::IOStats* out, const Handle& object,
                                       bool overRide);

 protected:
  // Exactly one ConstructorInit follows; MakeNew and the derived pipeline classes run both.
  IOStats();
  void ConstructorInit(bool generateID);
  void ConstructorInit(const ConstructorParams& params);
  // The parameters part, then the described inputs and end points.
  void ConstructorInit(const GeneratorDesc& desc);

  // The working steps behind every update entry point. Each holds this object's lock in
  // shared mode, aborts naming `member` when there is no private state, and hands the
  // update to the private state, which queues it or applies it at once.
  void UpdateIOOperationAs(const char* member, const UpdateHelper1& update,
                           const IOOperationPerformanceDesc* performance);
  void UpdateMediaOperationAs(const char* member, const UpdateHelper1& update,
                              const IOOperationPerformanceDesc* performance);
  // PAT and PMT samples count as tables, other samples by their description and size.
  void UpdateMediaOperationAs(const char* member, const media::Sample& sample, Path path,
                              Operation ioOp, int32_t incCounter,
                              const IOOperationPerformanceDesc* performance);
  // Bytes on the add (drop) side whatever the operation code.
  void UpdateIOOperationAddBytesAs(const char* member, int64_t bytes, Path path, Operation ioOp,
                                   int32_t incCounter);
  void UpdateIOOperationDropBytesAs(const char* member, int64_t bytes, Path path, Operation ioOp,
                                    int32_t incCounter);
  // The caller's descriptors unchanged, in order.
  void UpdateIOOperationAs(const char* member, const IOOperationDesc& descriptor);
  void UpdateIOOperationAs(const char* member, const std::list<IOOperationDesc>& descriptors);
  // The entry points' hand-offs: an I/O operation with or without a performance part, a
  // media operation on a description, PAT and PMT increments.
  void PerformanceAs(const char* member, const IOOperationPerformanceDesc& performance, Path path,
                     Operation ioOp, int64_t bytes, int32_t incCounter);
  void IOOperationAs(const char* member, Path path, Operation ioOp, int64_t bytes,
                     int32_t incCounter);
  void MediaDescAs(const char* member, int64_t bytes, const media::Sample::Desc& desc, Path path,
                   Operation ioOp, int32_t incCounter,
                   const IOOperationPerformanceDesc* performance);
  void IncrementTablesAs(const char* member, Path path, int32_t incPAT, int32_t incPMT);

  // Runs `step` on the private state under this object's shared lock; aborts naming `member`
  // when there is none. Defined with the private state (zvmaf_iostats_pimpl.h).
  template <typename Step>
  auto WithPIMPL(const char* member, Step&& step) const;

 private:
  // The per-path end-point members, with the name of the member that was called.
  EndPointHandle AddEndPointAs(const char* member, Path path, bool generateID);
  EndPointHandle AddEndPointAs(const char* member, Path path, const EndPointDesc& desc);
  EndPointHandle GetOrAddEndPointAs(const char* member, Path path, bool generateID);
  int RemoveEndPointAs(const char* member, const EndPointHandle& endPoint);
  int GetEndPointsAs(const char* member, Path path, EndPointList& out) const;
  EndPointHandle GetEndPointAtAs(const char* member, Path path, uint64_t index) const;
  void BytesOnEndPointsAs(const char* member, Path path, int64_t bytes, int32_t count, bool add);
  void ClearEndPointListAs(const char* member, Path path);
  void ClearEndPointFiguresAs(const char* member, Path path, bool bytesToo);

  // The component's own sources and tests reach the private state through this.
  friend struct iostats::internals::PIMPLAccess;

  mutable boost::shared_mutex statsMutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmaf
