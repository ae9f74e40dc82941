// Forward declarations for code that holds or passes I/O statistics by handle or reference
// without calling them: the statistics class and its handle, the statistics source an end
// point is given (iostats::Source, zvmaf_iostats_source.h), the iostats messages, and the two
// protobuf enumerations the class's declarations name (opaque: protobuf 3.21 generates them
// with `int` as their underlying type). zvmaf_iostats.h has the class itself, without its
// value records (zvmaf_iostats_records.h) and without the inline bodies of its update entry
// points (zvmaf_iostats_entry_points.h).
//
// The pipeline classes and trackers are members of IOStats (IOStats::PipeLineNode, …): a
// header that holds their handles includes zvmaf_iostats.h, which declares them.
#pragma once

namespace google {
namespace protobuf {
template <typename Element>
class RepeatedPtrField;
}  // namespace protobuf
}  // namespace google

namespace zvmaf {

template <typename T>
class SharedPointer;
class BitRateTracker;
class TimeStamp;
class IOStats;
using IOStatsHandle = SharedPointer<IOStats>;

namespace proto {
enum BufferOperation : int;
}  // namespace proto

namespace media {
class Sample;
namespace proto {
enum SampleType : int;
}  // namespace proto
}  // namespace media

namespace iostats {
class IDState;
class Source;
namespace internals {
struct PIMPLAccess;
}  // namespace internals
namespace proto {
class EndPoint;
class ESStats;
class IOStats;
class OperationCounter;
class PipeLine;
class PLNode;
class SampleCounter;
class SStats;
}  // namespace proto
}  // namespace iostats

}  // namespace zvmaf
