// The pipeline's own check: a seven-node demonstration pipeline, the node-list operations on
// it, and on request ten seconds of synthetic traffic with a bit-rate report.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_rng.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/iostats/zvmaf_iostats_entry_points.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline.h"

namespace zvmaf {
namespace {

// Checks the pipeline by building a seven-node demonstration from kRows and working on its node
// list. RunUnitTests appends the nodes one at a time, since later nodes take earlier handles as
// inputs, then checks end points, membership and the removal of the three spare nodes. The handles
// in n serve both the checks and SimulateTraffic, which feeds the remaining nodes for ten seconds.
// In verbose mode a failed check is logged and the run goes on; otherwise the first failure ends
// it.
constexpr int32_t kInvalidState = iostats::proto::STATE_INVALID;
constexpr int32_t kInitializing = iostats::proto::STATE_INITIALIZING;
constexpr int32_t kRunning = iostats::proto::STATE_RUNNING;
constexpr uint64_t kStreamBytesPerSecond = 287905;
constexpr uint64_t kAudioBytesPerSecond = 16000;
// Video takes what audio leaves: 287905 - 16000 = 271905 bytes per second, printed as 2175240
// bits. The audio and video targets appear only in the report; the traffic itself is split by
// percentage.
constexpr uint64_t kVideoBytesPerSecond = kStreamBytesPerSecond - kAudioBytesPerSecond;
constexpr const char* kGroup = "239.192.10.20";
constexpr const char* kRule = "=================================================";

struct NodeRow {
  const char* name;
  const char* description;
  const char* input;
  const char* output;
  int32_t state;
};

// Rows are found by index: RunUnitTests wires the inputs by these positions and SimulateTraffic
// drives rows 1, 3, 4 and 6, so moving a row means changing both. The last row has no description
// or output name, hence the null pointers.
const NodeRow kRows[7] = {
    {"UnUsedNode1", "UnUsedNode1 Description", "UnUsedNode1 Input Stream",
     "UnUsedNode1 Output Stream", kInvalidState},
    {"Media DeMuxer/Bitstream Generator", "Media Stream Demultiplexer", "Multiplexed Media Stream",
     "Demultiplexed Media Stream", kInitializing},
    {"UnUsedNode2", "UnUsedNode2 Description", "UnUsedNode2 Input Stream",
     "UnUsedNode2 Output Stream", kInvalidState},
    {"Video Decoder", "H.264 Video Decoder", "Compressed Video Stream", "Decoded Video Stream",
     kInitializing},
    {"Audio Decoder", "Audio Decoder", "Compressed Audio Stream", "Decoded Audio Stream",
     kInitializing},
    {"UnUsedNode3", "UnUsedNode3 Description", "UnUsedNode3 Input Stream",
     "UnUsedNode3 Output Stream", kInvalidState},
    {"RTP Output Module", nullptr, "UnCompressed Media Stream", nullptr, kInitializing},
};

// Reports a failed check when verbose; the caller stops at the first one otherwise.
bool Check(bool ok, bool verbose, const char* message) {
  // The message goes through a %s format, so a percent sign inside it is printed as it stands.
  if (!ok && verbose) ZVMAF_ERROR_PRINTF("%s", message);
  return ok;
}

std::string Url(const char* scheme, int port) {
  std::string url;
  String::CatF(url, "%s://%s:%d", scheme, kGroup, port);
  return url;
}

void SetRunning(const IOStats::PipeLineNode::Handle& node, const char* message) {
  // The state is written only on the change to running, so the calls made on every simulated frame
  // do not set it again.
  if (node->GetState() != kRunning) node->SetState(kRunning, message);
}

// A window of 100 values; the report shows the last full window (or the current one).
struct WindowAverage {
  void Add(int64_t value) {
    sum += value;
    // At the hundredth value the average is stored and the sums restart: 100 values adding up to
    // 3300 give 33. The division drops any fraction.
    if (++count == 100) {
      last = sum / count;
      sum = 0;
      count = 0;
    }
  }
  // Until a window is full the average of the values so far is shown, or 0 when there are none,
  // which also avoids dividing by zero. A last of -1 marks that no window is complete, so this
  // works only for averages that are not negative.
  int64_t Get() const { return last >= 0 ? last : (count > 0 ? sum / count : 0); }
  int64_t sum = 0;
  int64_t count = 0;
  int64_t last = -1;
};

int64_t SimulateTraffic(const IOStats::PipeLine::Handle& pipeline,
                        const std::vector<IOStats::PipeLineNode::Handle>& n, WindowAverage& decodeMS,
                        int64_t& slow, WindowAverage& latencyMS) {
  pipeline->SetState(kRunning, "Processing Started.");
  // Integer division makes this 33 ms; it scales the simulated times, while the frame schedule
  // below keeps the fraction.
  const int64_t frameMS = 1001 / 30;
  media::Sample::Desc video(media::proto::SAMPLE_TYPE_VIDEO);
  media::Sample::Desc picture(media::proto::SAMPLE_TYPE_PICTURE);
  media::Sample::Desc audio(media::proto::SAMPLE_TYPE_AUDIO);
  media::Sample::Desc pcm(media::proto::SAMPLE_TYPE_AUDIO);
  // One and a half bytes per pixel, 1382400 bytes a picture. The audio size below comes to 3840
  // bytes for each 20 ms step.
  const int64_t pictureBytes = 1280 * 720 * 3 / 2;
  const int64_t pcmBytes = 2 * 96000 * 20 / 1000;
  IOStats::EndPointList outputs;
  n[6]->GetOutputEndPoints(outputs);
  const IOStats::Operation proc = IOStats::IOOP_PROCESS;
  Timer timer;
  uint64_t streamBytes = 0;
  int64_t videoBudget = 0;
  int64_t audioBudget = 0;
  int64_t videoFrames = 0;
  int64_t audioFrames = 0;
  while (timer.GetElapsedTimeMS() < 10000) {
    Thread::SleepMS(RNG::RandRange(0, 100));
    const int64_t elapsedMS = timer.GetElapsedTimeMS();
    // The byte total is worked out from the whole elapsed time, not added up pass by pass, so
    // uneven sleeps and rounding do not build up an error. At 50 ms it is 14395 bytes, at 1000 ms
    // 287905.
    const uint64_t required = static_cast<uint64_t>(elapsedMS) * kStreamBytesPerSecond / 1000;
    if (required > streamBytes) {
      const int64_t missing = static_cast<int64_t>(required - streamBytes);
      const int32_t steps = RNG::RandRange(1, 10);
      int64_t left = missing;
      for (int32_t step = 1; step <= steps; ++step) {
        // The last step takes whatever is left, so the parts add up to missing: 1003 bytes in four
        // steps go in as 250, 250, 250 and 253.
        const int64_t part = step == steps ? left : missing / steps;
        n[1]->AddInputBytesOnEndPoints(part, 1);
        left -= part;
      }
      // The end points received the parts above; the node itself is given the whole amount once.
      n[1]->AddInputBytes(missing, 1);
      SetRunning(n[1], "DeMuxing");
      SetRunning(n[6], "Processing Output");
      // Audio gets five percent rounded down and video the rest, so no byte is lost: 1003 splits
      // into 50 and 953.
      audioBudget += missing * 5 / 100;
      videoBudget += missing - missing * 5 / 100;
      streamBytes = required;
    }
    // Each frame's due time comes from its index, so the fraction of 1001 / 30 is not lost over
    // time. A late pass catches up: at 100 ms the frames due at 33, 66 and 100 ms are all sent.
    for (; (videoFrames + 1) * 1001 / 30 <= elapsedMS; ++videoFrames) {
      n[1]->UpdateOutputMediaOperation(videoBudget, video, proc, 1);
      n[3]->UpdateInputMediaOperation(videoBudget, video, proc, 1);
      // The first frame of a pass carries all the bytes gathered so far, and further frames in the
      // same pass carry 0.
      videoBudget = 0;
      SetRunning(n[3], "Decoding Video");
      const int64_t decoding = RNG::RandRange(0, 2) * frameMS;
      const int64_t latency = RNG::RandRange(0, 10) * frameMS;
      IOStats::IOOperationPerformanceDesc performance;
      // Set is qualified because the descriptor has one for the process time and another for the
      // latency.
      performance.ProcessTime::Set(frameMS, decoding);
      performance.Latency::Set(latency);
      n[3]->UpdateOutputMediaOperationAndPerformance(pictureBytes, picture, performance, proc, 1);
      decodeMS.Add(decoding);
      latencyMS.Add(latency);
      if (performance.incrementSlowCounter) ++slow;
      n[6]->UpdateInputMediaOperation(pictureBytes, picture, proc, 1);
      if (outputs.size() == 3) {
        auto ep = outputs.begin();
        (*ep)->AddBytes(pictureBytes, 1);
        ++ep;
        // The first output gets each picture. The second counts frames 0, 2, 4 and so on as sent
        // and the odd ones as dropped, which gives it half the rate.
        if (videoFrames % 2 == 0) {
          (*ep)->AddBytes(pictureBytes, 1);
        } else {
          (*ep)->DropBytes(pictureBytes, 1);
        }
      }
    }
    // Audio follows the same catch-up scheme with a step of 20 ms, so a pass at 100 ms brings the
    // count to five.
    for (; (audioFrames + 1) * 20 <= elapsedMS; ++audioFrames) {
      n[1]->UpdateOutputMediaOperation(audioBudget, audio, proc, 1);
      n[4]->UpdateInputMediaOperation(audioBudget, audio, proc, 1);
      audioBudget = 0;
      SetRunning(n[4], "Decoding Audio");
      n[6]->UpdateInputMediaOperation(pcmBytes, pcm, proc, 1);
      if (outputs.size() == 3) outputs.back()->AddBytes(pcmBytes, 1);
      // Ten steps of 20 ms make one PAT every 200 ms, and twenty steps make one PMT every 400 ms.
      if ((audioFrames + 1) % 10 == 0) n[1]->IncrementOutputPAT(1);
      if ((audioFrames + 1) % 20 == 0) n[1]->IncrementOutputPMT(1);
    }
  }
  return timer.GetElapsedTimeMS();
}

}  // namespace

// Returns true only when no check failed. The traffic run adds to the report but has no influence
// on the result.
bool IOStats::PipeLine::RunUnitTests(bool verbose, bool simulateTraffic) {
  bool passed = true;
  const auto finish = [verbose](bool ok) {
    if (verbose) {
      std::printf(ok ? "zvmaf::IOStats::PipeLine UnitTests Completed Successfully.\n\n"
                     : "zvmaf::IOStats::PipeLine UnitTests Failed.\n\n");
      std::fflush(stdout);
    }
    return ok;
  };
  // Records a failed check; without verbose the first one ends the run.
  const auto check = [&](bool ok, const char* message) {
    if (!Check(ok, verbose, message)) passed = false;
    // True means go on. A failure in verbose mode therefore returns true as well, with passed
    // already false, so the caller must still guard against objects that were not made.
    return ok || verbose;
  };

  ConstructorParams params;
  params.name = "DUDORAderErer1 MultiMedia PipeLine Demo";
  params.description = "VEZUVARAdize PipeLine Stats Unit Test";
  params.state = kInitializing;
  params.stateMsg = "Creating VEZUVARAdize PipeLine Nodes.\n";
  Handle pipeline;
  const bool made = Create(pipeline, params);
  if (!check(made && pipeline->GetNodeCount() == 0, "Error Creating PipeLine IOStats.\n")) {
    return finish(false);
  }
  // In verbose mode the check above lets a failed creation through, and this line stops the run
  // before the empty handle is used.
  if (!made) return finish(false);

  std::vector<NodeHandle> n;
  for (size_t i = 0; i < 7; ++i) {
    const NodeRow& row = kRows[i];
    NodeDesc nodeGen;
    nodeGen.Set(row.name, row.description, row.input, 0, row.output, 0, true, 60);
    nodeGen.state = row.state;
    // Each node names only lower indexes, because n holds just the nodes made so far. The live
    // path runs from 1 to 3 and 4 and on to 6; nodes 0, 2 and 5 link only to each other.
    if (i == 2) nodeGen.inputNodes = {n[0]};
    if (i == 3 || i == 4) nodeGen.inputNodes = {n[1]};
    if (i == 5) nodeGen.inputNodes = {n[0], n[2]};
    if (i == 6) nodeGen.inputNodes = {n[3], n[4]};
    if (i == 1) {
      // The string behind c_str is a temporary that ends with this statement, so MakeNew has to
      // take over the text during the call.
      nodeGen.inputEndPoint = EndPoint::Desc::MakeNew(true, nullptr, "IN1", "Video Stream Input",
                                                      Url("rtsp", 4444).c_str(), kRunning,
                                                      "Connected");
      ZVMAF_ASSERT(nodeGen.inputEndPoint.HasObject());
    }
    if (i == 6) {
      const char* names[] = {"EP1", "EP2", "EP3"};
      const char* descriptions[] = {"Video Stream Output (Full Rate)",
                                    "Video Stream Output (Half Rate)", "Audio Output"};
      for (int e = 0; e < 3; ++e) {
        // The ports step by two, giving 4912, 4914 and 4916.
        nodeGen.outputEndPoints.push_back(EndPoint::Desc::MakeNew(
            true, nullptr, names[e], descriptions[e], Url("rtp", 4912 + 2 * e).c_str(), kRunning,
            nullptr));
        ZVMAF_ASSERT(nodeGen.outputEndPoints.back().HasObject());
      }
    }
    NodeHandle node;
    const size_t appended = pipeline->AppendNodes(node, nodeGen);
    if (!check(appended == 1 && pipeline->GetNodeCount() == i + 1 && node.HasObject(),
               "Error Generating PipeLine Nodes.\n")) {
      return finish(false);
    }
    // A verbose run gets past the failed check above, so a missing node ends it here; the steps
    // below use all seven handles without testing them.
    if (!node.HasObject()) return finish(false);
    n.push_back(node);
  }

  EndPointList endPoints;
  n[6]->GetOutputEndPoints(endPoints);
  if (!check(n[6]->GetInputEndPointsCount() == 0 && endPoints.size() == 3,
             "Error Generating EnPoint List.\n")) {
    return finish(false);
  }
  for (const EndPointHandle& endPoint : endPoints) {
    const std::string name = endPoint->GetName();
    if (name != "EP1" && name != "EP2" && name != "EP3") {
      if (verbose) ZVMAF_ERROR_PRINTF("Error Found UnExpected EnPoint NAME='%s'.\n", name.c_str());
      passed = false;
      if (!verbose) return finish(false);
    }
  }

  if (verbose) {
    std::printf("\n%s\n%s\n= VEZUVARAdize PipeLine Created:                =\n%s\n%s\n", kRule,
                kRule, kRule, pipeline->ToString(true).c_str());
  }

  // These three nodes feed none of the others, so taking them out leaves the live path whole.
  const NodeList spare{n[0], n[2], n[5]};
  const bool contained = pipeline->GetNodeCount() == 7 && pipeline->ContainsAny(n[1]) &&
                         pipeline->ContainsAny(n[3]) && pipeline->ContainsAny(n[4]) &&
                         pipeline->ContainsAny(n[6]) && pipeline->ContainsAll(spare) &&
                         pipeline->ContainsAny(spare);
  if (!check(contained, "PipeLine Node Contains Failure.\n")) return finish(false);

  const size_t removed = pipeline->RemoveNodes(spare, true);
  // Seven nodes less three leave four. The handles in n and spare still hold the removed nodes, so
  // asking the pipeline about them remains valid.
  const bool gone = removed == 3 && pipeline->GetNodeCount() == 4 && pipeline->ContainsAny(n[1]) &&
                    pipeline->ContainsAny(n[3]) && pipeline->ContainsAny(n[4]) &&
                    pipeline->ContainsAny(n[6]) && !pipeline->ContainsAll(spare) &&
                    !pipeline->ContainsAny(spare);
  if (!check(gone, "PipeLine Node Remove Failure.\n")) return finish(false);

  pipeline->SetState(iostats::proto::STATE_INITIALIZED, "Initialization Complete.");

  if (simulateTraffic) {
    WindowAverage decodeMS;
    WindowAverage latencyMS;
    int64_t slow = 0;
    const int64_t runMS = SimulateTraffic(pipeline, n, decodeMS, slow, latencyMS);
    if (verbose) {
      std::printf("%s\n%s\n", kRule, kRule);
      std::printf("= IOSTATS BITRATE TRACKER TEST:\n");
      std::printf("=    Bitstream Target BPS:%llu bPS:%llu\n",
                  static_cast<unsigned long long>(kStreamBytesPerSecond),
                  static_cast<unsigned long long>(kStreamBytesPerSecond * 8));
      std::printf("=    Audio Target BPS:%llu bPS:%llu\n",
                  static_cast<unsigned long long>(kAudioBytesPerSecond),
                  static_cast<unsigned long long>(kAudioBytesPerSecond * 8));
      std::printf("=    Video Target BPS:%llu bPS:%llu\n",
                  static_cast<unsigned long long>(kVideoBytesPerSecond),
                  static_cast<unsigned long long>(kVideoBytesPerSecond * 8));
      std::printf("=    Decoder Performance:\n");
      // The audio columns are fixed at 0, since decode time, slow count and latency are collected
      // for video alone.
      std::printf("=       ProcessTimeMS: A=%lld V=%lld\n", 0LL,
                  static_cast<long long>(decodeMS.Get()));
      std::printf("=       SlowCounters:  A=%lld V=%lld\n", 0LL, static_cast<long long>(slow));
      std::printf("=       LatencyMS:     A=%lld V=%lld\n", 0LL,
                  static_cast<long long>(latencyMS.Get()));
      std::printf("=    Demo RunTime MS: %lld\n", static_cast<long long>(runMS));
      std::printf("%s\n%s\n%s\n", kRule, pipeline->ToString(true).c_str(), kRule);
      std::fflush(stdout);
    }
  }
  return finish(passed);
}

}  // namespace zvmaf
