// A stand-in for the player plugin's native end, for tests of the UI: it answers the 33
// host-API channels on a messenger the way the plugin does (argument checks and their error
// texts, error codes and messages of unknown players, one event channel per open player)
// and records every request with the time it arrived, so a test can check what the UI sent,
// in which order and when. Behaviour is set through its public fields.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "glint/glint_channels.h"
#include "glint/glint_messenger.h"
#include "glint/glint_value.h"

namespace ondrel_glint::fakes {

// A request, or a listen or cancel on a player's event channel ("<listen>", "<cancel>" with
// the player id).
struct HostCall {
  std::string method;
  glint::Value request;  // as decoded by the standard codec
  int64_t timeMs = 0;    // FakeOndrelHost::now at arrival
  std::vector<uint8_t> bytes;  // the request as it came over the channel
};

class FakeOndrelHost {
 public:
  explicit FakeOndrelHost(glint::Messenger* nativeEnd);
  ~FakeOndrelHost();
  FakeOndrelHost(const FakeOndrelHost&) = delete;
  FakeOndrelHost& operator=(const FakeOndrelHost&) = delete;

  // Removes every handler: later requests go unanswered (an empty reply).
  void Unregister();

  // The clock the calls are stamped with (0 when not set).
  std::function<int64_t()> now;

  // Behaviour.
  int64_t nextPlayerId = 1;
  bool openFails = false;
  int64_t engineState = 2;  // getState's answer; stop sets 1 and start 2 when followStartStop
  bool followStartStop = true;
  int64_t initializeStatus = 0;
  int64_t cpuUsage = 12, memoryUsage = 3456, linkRate = 789, avgRenderTime = 16666;
  std::map<int64_t, std::string> ioStatsJson;  // by node code; "{}" when missing
  // Error replies forced for a method (code, message), beside the unknown-player ones.
  std::map<std::string, std::pair<std::string, std::string>> forcedErrors;
  // Requests of these methods get no reply until ReleaseHeld(method) is called.
  std::map<std::string, bool> hold;

  const std::vector<HostCall>& calls() const { return calls_; }
  std::vector<HostCall> CallsOf(const std::string& method) const;
  std::vector<std::string> Methods() const;
  void ClearCalls() { calls_.clear(); }

  bool IsOpen(int64_t playerId) const { return players_.count(playerId) != 0; }
  // Whether the UI listens on the player's event channel.
  bool IsListening(int64_t playerId) const;
  // Sends one event map to a listening player; false without a listener.
  bool SendEvent(int64_t playerId, const glint::ValueMap& event);
  // Answers the held requests of a method.
  void ReleaseHeld(const std::string& method);

 private:
  struct Player;
  void Handle(const std::string& method, const std::vector<uint8_t>& bytes, const glint::Reply& reply);
  glint::Value Answer(const std::string& method, const glint::ValueList& args);

  glint::Messenger* messenger_;
  std::vector<HostCall> calls_;
  std::map<int64_t, std::unique_ptr<Player>> players_;
  std::map<std::string, std::vector<std::function<void()>>> held_;
  bool registered_ = false;
};

}  // namespace ondrel_glint::fakes
