// The plugin over the real engine library, playing transport streams that ffmpeg writes, with
// the audio going to the engine's null output. ffprobe is the reference for the program tables.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <tuple>

#include "ondrel_test_support.h"
#include "zvmaf_command.h"

namespace ondrel_test {
namespace {

using glint::Value;
using glint::ValueList;
using glint::ValueMap;
using ondrel_glint::OndrelGlintPlugin;
using ondrel_glint::PlayerEngineObject;

using zvmaf_test::RunCommandOutput;

// A folder of its own for each test process, with the streams made on first use.
class Streams {
 public:
  Streams() {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array. On
    // failure folder_ stays empty, and the destructor then removes nothing.
    char pattern[] = "/tmp/ondrel_plugin_streams_XXXXXX";
    if (::mkdtemp(pattern) != nullptr) folder_ = pattern;
  }
  ~Streams() {
    std::error_code ignored;
    // The form with an error_code reports a failed removal through its argument instead of
    // throwing, because an exception that leaves a destructor ends the process.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // 640 x 360 with square pixels, and a tone.
  std::string Clip() {
    // Four seconds at 25 pictures a second give 100 pictures, well above the 10 deliveries the
    // clip test waits for. setsar=1 is the source of the 1 by 1 aspect that test expects.
    return Make("clip.ts",
                "-f lavfi -i testsrc=size=640x360:rate=25,setsar=1 -f lavfi -i sine=frequency=1000:sample_rate=48000 "
                "-t 4 -c:v mpeg2video -g 12 -c:a mp2 -f mpegts");
  }
  // Two programs, each with a picture and a tone.
  std::string Mpts() {
    // The st= numbers count output streams in the order of the -map options: 0 is the first
    // picture, 1 the 500 Hz tone, 2 the second picture, 3 the 800 Hz tone. Changing the order of
    // the maps would mix up the programs.
    return Make("mpts.ts",
                "-f lavfi -i testsrc=size=320x240:rate=25,setsar=1 -f lavfi -i testsrc2=size=320x240:rate=25,setsar=1 "
                "-f lavfi -i sine=frequency=500:sample_rate=48000 -f lavfi -i sine=frequency=800:sample_rate=48000 "
                "-map 0:v -map 2:a -map 1:v -map 3:a -t 4 -c:v mpeg2video -g 12 -c:a mp2 "
                "-program program_num=1:title=one:st=0:st=1 -program program_num=2:title=two:st=2:st=3 -f mpegts");
  }

 private:
  std::string Make(const std::string& name, const std::string& arguments) {
    const std::string path = folder_ + "/" + name;
    // The name alone decides whether a stream is made again, so each name must stand for one set
    // of arguments. A failed ffmpeg run gives an empty path, which the tests check before they
    // open anything.
    if (!std::filesystem::exists(path)) {
      int code = -1;
      RunCommandOutput("ffmpeg -nostdin -loglevel error -y " + arguments + " " + path + " 2>&1", &code);
      if (code != 0) return "";
    }
    return path;
  }

  std::string folder_;
};

// The real exports, with the record frees and the picture deliveries counted on the way.
struct Counting {
  // The lambdas in the table capture nothing, so their counts have to be static; they are atomic
  // because the test reads them while deliveries go on. Nothing sets them back: they add up over
  // the tests of the process, and the first... values describe the first picture of the whole run.
  static inline std::atomic<int> delivered{0};
  static inline std::atomic<int> deleted{0};
  static inline std::atomic<int32_t> firstFormat{-1};
  static inline std::atomic<int32_t> firstLength{0};
  // The bytes from the first picture's luma plane to its first chroma plane.
  static inline std::atomic<int64_t> firstChromaOffset{0};
  // Overwritten by each open and shared by all players, which works as long as every open passes
  // the same callback. The players are told apart by userData, which goes through unchanged.
  static inline ZVMAFSampleCallback pluginCallback = nullptr;

  static const ondrel_glint::EngineApi& Api() {
    // Built once and kept until the program ends, so the reference handed to the harness stays
    // valid for every test.
    static const ondrel_glint::EngineApi api = [] {
      ondrel_glint::EngineApi counting = ondrel_glint::RealEngineApi();
      counting.OpenPlayer = [](const ZVMAFOpenPlayerParams* params) {
        ZVMAFOpenPlayerParams wrapped = *params;
        // Set before the real OpenPlayer runs, so that a sample delivered during the open already
        // finds it.
        pluginCallback = params->sampleCallback;
        wrapped.sampleCallback = [](ZVMAFSample* sample, void* userData) {
          // The null test comes first, so records without pixels leave the count alone. The old
          // value 0 is seen by exactly one delivery, even if two threads arrive together. The
          // fields are read before the sample is passed on, since the plugin frees samples through
          // DeleteSample.
          if (sample->pixels != nullptr && delivered++ == 0) {
            firstFormat = sample->pixelFormat;
            firstLength = sample->dataLength;
            firstChromaOffset = sample->planes[1] - sample->planes[0];
          }
          pluginCallback(sample, userData);
        };
        return ondrel_glint::RealEngineApi().OpenPlayer(&wrapped);
      };
      counting.DeleteSample = [](ZVMAFSample* sample) {
        // Has to look at the record before the real call frees it. The condition is the one used
        // for delivered, so the two counts can be compared.
        if (sample->pixels != nullptr) ++deleted;
        ondrel_glint::RealEngineApi().DeleteSample(sample);
      };
      return counting;
    }();
    return api;
  }
};

class RealEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test touches a host that is
    // not ready.
    ASSERT_TRUE(host.Ready());
    host.Call("initialize");
  }
  void TearDown() override {
    // Walks a copy of the map, so that a close that takes its entry out of the plugin's own map
    // cannot invalidate the loop.
    for (const auto& entry : std::map<int64_t, PlayerEngineObject*>(host.Plugin().Players())) {
      host.Plugin().close(entry.first);
    }
  }

  // Opens the stream, or skips the test when the engine cannot play yet.
  int64_t OpenOrSkip(const std::string& path) {
    const auto result = host.Plugin().open(path, "", 0);
    // An error becomes -1, and the callers' checks for an id of at least 0 then end the test.
    if (result.has_error()) return -1;
    return result.value();
  }

  // Keeps the order of arrival, which the clip test relies on when it compares by index. at throws
  // for an event without a name.
  static std::vector<ValueMap> Only(const std::vector<ValueMap>& events, const std::set<std::string>& names) {
    std::vector<ValueMap> kept;
    for (const ValueMap& event : events) {
      if (names.count(Text(event.at("event"))) != 0) kept.push_back(event);
    }
    return kept;
  }

  // Members are destroyed in reverse order, so the host with its plugin goes before the folder
  // that holds the streams being played.
  Streams streams;
  PluginHarness host{Counting::Api()};
};

const std::set<std::string> kPictureEvents = {"readyToPlay", "firstFrame", "videoRectChanged", "aspectRatioChanged"};

TEST_F(RealEngineTest, AClipPlaysWithItsPictureEventsAndHandsOverTheEnginesOwnPixels) {
  const std::string clip = streams.Clip();
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not write the clip";
  const int64_t id = OpenOrSkip(clip);
  ASSERT_GE(id, 0) << "the engine opened no player";
  OndrelGlintPlugin& plugin = host.Plugin();
  EventRecorder events(host.UiEnd(), id);
  // Listening is confirmed before start, so that the first events have a receiver.
  ASSERT_TRUE(events.Listen());
  ASSERT_EQ(plugin.start(id).value(), 0);
  // Waits for at least four but then requires exactly four, so a repeated event that has already
  // come in fails the test.
  ASSERT_TRUE(WaitUntil([&] { return Only(events.events, kPictureEvents).size() >= 4; }, 15000));
  const std::vector<ValueMap> first = Only(events.events, kPictureEvents);
  ASSERT_EQ(first.size(), 4u);
  // A Value compares its type as well as its number, so an int32_t 1 and an int64_t 1 differ. The
  // widths written in these expectations are part of what is tested.
  EXPECT_EQ(first[0], (ValueMap{{"event", Value("readyToPlay")}, {"duration", Value(int32_t{0})}}));
  EXPECT_EQ(first[1], (ValueMap{{"event", Value("firstFrame")}}));
  EXPECT_EQ(first[2], (ValueMap{{"event", Value("videoRectChanged")},
                                {"width", Value(int64_t{640})},
                                {"height", Value(int64_t{360})},
                                {"aspectWidth", Value(int32_t{1})},
                                {"aspectHeight", Value(int32_t{1})}}));
  EXPECT_EQ(first[3], (ValueMap{{"event", Value("aspectRatioChanged")},
                                {"width", Value(int64_t{1})},
                                {"height", Value(int64_t{1})}}));

  // The pictures come in 4:2:0 YUV, whole, in the decoder's own buffers (the rows it decodes
  // below the picture lie between the planes: no packed copy was made); the runtime takes each
  // and frees it when the next replaces it, so at most the one shown and one waiting are held.
  ASSERT_TRUE(WaitUntil([] { return Counting::delivered.load() >= 10; }, 15000));
  EXPECT_EQ(Counting::firstFormat.load(), ondrel_glint::kPixelFormatYuv420);
  // 230400 luma bytes and two chroma planes of 57600 make 345600, the least a whole picture can
  // take.
  EXPECT_GE(Counting::firstLength.load(), 640 * 360 * 3 / 2);
  // In a packed copy the chroma would begin at exactly 230400, hence the strict comparison.
  EXPECT_GT(Counting::firstChromaOffset.load(), 640 * 360);
  EXPECT_GE(Counting::deleted.load(), Counting::delivered.load() - 2);

  // Stop and start again: only firstFrame.
  plugin.stop(id);
  // The recorder keeps everything since Listen, so the second run is the part of the list from
  // this index on.
  const size_t before = events.events.size();
  plugin.start(id);
  ASSERT_TRUE(WaitUntil(
      [&] { return !Only({events.events.begin() + before, events.events.end()}, kPictureEvents).empty(); }, 15000));
  // The wait above ends at the first picture event. The extra half second gives an unwanted
  // readyToPlay or size event time to arrive before the count is taken.
  Spin(500);
  const std::vector<ValueMap> again = Only({events.events.begin() + before, events.events.end()}, kPictureEvents);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(Text(again[0].at("event")), "firstFrame");
}

TEST_F(RealEngineTest, ProgramInformationOfTwoProgramsMatchesFfprobe) {
  const std::string mpts = streams.Mpts();
  ASSERT_FALSE(mpts.empty()) << "ffmpeg could not write the stream";
  // The reference: program number, PMT PID and stream PIDs of each program.
  using Program = std::tuple<int, int, std::set<int>>;
  std::set<Program> expected;
  rapidjson::Document probe;
  probe.Parse(RunCommandOutput("ffprobe -v error -show_programs -of json " + mpts).c_str());
  ASSERT_TRUE(probe.IsObject() && probe.HasMember("programs"));
  for (const auto& program : probe["programs"].GetArray()) {
    std::set<int> pids;
    for (const auto& stream : program["streams"].GetArray()) {
      // ffprobe writes the stream id as hexadecimal text, and base 16 accepts the 0x prefix:
      // "0x100" becomes 256.
      pids.insert(static_cast<int>(std::strtol(stream["id"].GetString(), nullptr, 16)));
    }
    expected.emplace(program["program_num"].GetInt(), program["pmt_pid"].GetInt(), pids);
  }
  ASSERT_EQ(expected.size(), 2u);

  const int64_t id = OpenOrSkip(mpts);
  ASSERT_GE(id, 0) << "the engine opened no player";
  EventRecorder events(host.UiEnd(), id);
  ASSERT_TRUE(events.Listen());
  ASSERT_EQ(host.Plugin().start(id).value(), 0);
  auto complete = [&]() -> const ValueMap* {
    for (const ValueMap& event : Only(events.events, {"programChanged"})) {
      if (std::get<ValueList>(event.at("pmtArray")).size() == 2) {
        // Only returns a temporary list, so a pointer into it would dangle after the loop. The
        // static copy outlives the call, and the later dereference of complete() relies on that.
        static ValueMap kept;
        kept = event;
        return &kept;
      }
    }
    return nullptr;
  };
  ASSERT_TRUE(WaitUntil([&] { return complete() != nullptr; }, 15000));
  const ValueMap& changed = *complete();

  rapidjson::Document pat;
  pat.Parse(Text(changed.at("pat")).c_str());
  ASSERT_TRUE(pat.IsObject() && pat.HasMember("program_map"));
  std::map<int, int> patPrograms;
  for (const auto& entry : pat["program_map"].GetArray()) {
    patPrograms[entry["program_number"].GetInt()] = entry["pmt_program_id"].GetInt();
  }
  std::set<Program> seen;
  for (const Value& text : std::get<ValueList>(changed.at("pmtArray"))) {
    rapidjson::Document pmt;
    pmt.Parse(Text(text).c_str());
    ASSERT_TRUE(pmt.IsObject());
    std::set<int> pids;
    for (const auto& stream : pmt["pmt_stream"].GetArray()) {
      pids.insert(stream["stream_desc"]["program_id"]["program_id"].GetInt());
    }
    const int number = pmt["program_number"].GetInt();
    // A program missing from the PAT reads as 0 through operator[], so it fails here for any PMT
    // PID other than 0.
    EXPECT_EQ(patPrograms[number], pmt["pmt_program_id"].GetInt());
    seen.emplace(number, pmt["pmt_program_id"].GetInt(), pids);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(std::get<std::vector<int32_t>>(changed.at("selectedVideoStreamIDArray")).size(), 2u);
  EXPECT_EQ(std::get<std::vector<int32_t>>(changed.at("selectedAudioStreamIDArray")).size(), 2u);
}

TEST_F(RealEngineTest, TwoPlayersPlayAtOnce) {
  const std::string clip = streams.Clip();
  const std::string mpts = streams.Mpts();
  ASSERT_FALSE(clip.empty() || mpts.empty());
  const int64_t ids[2] = {OpenOrSkip(clip), OpenOrSkip(mpts)};
  ASSERT_TRUE(ids[0] >= 0 && ids[1] >= 0) << "the engine opened no player";
  EventRecorder events[2] = {{host.UiEnd(), ids[0]}, {host.UiEnd(), ids[1]}};
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(events[i].Listen());
    ASSERT_EQ(host.Plugin().start(ids[i]).value(), 0);
  }
  // Both show pictures while the main thread keeps asking for their figures.
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Each round of the wait sends one request per player, and Call runs the event loop itself
        // until the answer comes. Both counts must be exactly 1 in the same round: a player that
        // repeats firstFrame before the other has shown its first lets the wait time out.
        for (int64_t id : ids) host.Call("getIOStats", ValueList{Value(id), Value(int64_t{0x52454144})});
        return Only(events[0].events, {"firstFrame"}).size() == 1 && Only(events[1].events, {"firstFrame"}).size() == 1;
      },
      20000));
  for (int64_t id : ids) EXPECT_EQ(host.Plugin().stop(id).value(), 0);
}

}  // namespace
}  // namespace ondrel_test
