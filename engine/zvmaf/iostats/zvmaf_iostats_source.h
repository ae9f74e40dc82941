// zvmaf::iostats::Source: what the connection behind a statistics end point reports of itself.
// The transports' statistics implement it (a socket session's, an SRT input's or output's, a
// Pro-MPEG FEC receiver's) and hand it out through a SharedPointer; the end point holds one
// source for each part of its message and asks every source for fresh figures each time it is
// exported. A source may outlive the connection it reports on, and is then asked all the same.
#pragma once

namespace zvmaf {
namespace iostats {
namespace proto {
class EndPoint;
}  // namespace proto

class Source {
 public:
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  virtual ~Source() = default;

  // The number of the end point message's field that this source fills (a singular message
  // field of the transport figures: socketio_stats, srt_stats, fec_stats). An end point keeps
  // one source per field.
  virtual int EndPointField() const = 0;
  // Writes the current figures into that field of `out`; false when there are none to give,
  // and the end point then leaves the field out.
  virtual bool FillEndPoint(proto::EndPoint& out) = 0;
  // Asks the figures to start over at their next reading; a source whose figures never start
  // over does nothing.
  virtual void ClearFigures() {}
};

}  // namespace iostats
}  // namespace zvmaf
