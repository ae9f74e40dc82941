/*
 * Covers IDState, the record of id, name, state and numeric id that is exported into several
 * message types. The tests go from construction through setters and id matching to generating an
 * id from many threads, then check the export, which leaves unset fields out and can refuse hidden
 * records. The last test sends the text form through protoc and expects the same message back.
 */
#include "zvmaf/iostats/zvmaf_iostats_idstate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_uuid.h"
#include "zvmaf_command.h"

namespace zvmaf {
namespace iostats {
namespace {

// Accepts only the plain form of 32 digits and 4 hyphens. The length of 36 rules out the braced
// form, which is 38 long.
bool IsLowerCaseV4UUID(const std::string& id) {
  UUID::Info info;
  return id.size() == 36 && UUID::Validate(id, &info) && info.valid &&
         info.version == UUID::VERSION_RANDOM &&
         id.find_first_of("ABCDEF") == std::string::npos;
}

TEST(IDState, StartsWithAGeneratedUUIDOrNothing) {
  const IDState generated(true);
  EXPECT_TRUE(IsLowerCaseV4UUID(generated.GetID())) << generated.GetID();
  EXPECT_EQ(generated.GetName(), "");
  EXPECT_EQ(generated.GetState(), proto::STATE_UNSET);
  // -1 is the unset value of the numeric id, and the export leaves it out.
  EXPECT_EQ(generated.GetIID(), -1);
  EXPECT_FALSE(generated.IsHidden());
  EXPECT_EQ(IDState(false).GetID(), "");
}

TEST(IDState, ParametersAreTrimmedAndABlankIdIsGeneratedOnlyWhenAllowed) {
  IDState::ConstructorParams params;
  params.id = "  abc \t";
  params.name = " Reader ";
  // A message of blanks only is trimmed to an empty one.
  params.stateMsg = "   ";
  params.state = proto::STATE_RUNNING;
  params.iid = 'READ';
  const IDState given(params);
  EXPECT_EQ(given.GetID(), "abc");
  EXPECT_EQ(given.GetName(), "Reader");
  IDState::StateDesc state;
  given.GetState(state);
  EXPECT_EQ(state.state, proto::STATE_RUNNING);
  EXPECT_EQ(state.stateMsg, "");
  EXPECT_EQ(given.GetIID(), 'READ');

  // Blanks count as no id, so one is generated; the switch for that is on by default, as nothing
  // has set it up to here.
  params.id = "   ";
  EXPECT_TRUE(IsLowerCaseV4UUID(IDState(params).GetID()));
  params.generateIDIfUnSet = false;
  EXPECT_EQ(IDState(params).GetID(), "");
}

TEST(IDState, SettersTrimClearAndKeepWhatTheySay) {
  IDState record(true);
  record.SetName("  n  ");
  EXPECT_EQ(record.GetName(), "n");
  record.SetName("");
  EXPECT_EQ(record.GetName(), "");
  record.SetID("x");
  record.SetIDIfNotEmpty("");
  // The cast selects the C string overload. Null is treated like an empty string here and keeps
  // the id, while SetID with null clears it.
  record.SetIDIfNotEmpty(static_cast<const char*>(nullptr));
  EXPECT_EQ(record.GetID(), "x");
  // The emptiness test comes before the trimming: two blanks are not empty, so they pass, are
  // trimmed to nothing and clear the id.
  record.SetIDIfNotEmpty("  ");
  EXPECT_EQ(record.GetID(), "");
  record.SetID("y");
  record.SetID(static_cast<const char*>(nullptr));
  EXPECT_EQ(record.GetID(), "");

  record.SetState(proto::STATE_PAUSED, " waiting ");
  // Without a message argument the earlier message stays, so "waiting" outlives the change to
  // stopped.
  record.SetState(proto::STATE_STOPPED);
  IDState::StateDesc state;
  record.GetState(state);
  EXPECT_EQ(state.state, proto::STATE_STOPPED);
  EXPECT_EQ(state.stateMsg, "waiting");
  // The bool form maps success to running and failure to an initialisation error. The form with
  // two states below uses those instead, the second one for failure.
  record.SetState(true);
  EXPECT_EQ(record.GetState(), proto::STATE_RUNNING);
  record.SetState(false);
  EXPECT_EQ(record.GetState(), proto::STATE_INIT_ERROR);
  record.SetState(false, proto::STATE_RUNNING, proto::STATE_ERROR);
  EXPECT_EQ(record.GetState(), proto::STATE_ERROR);
  // Clears the message together with the state, unlike setting a new state.
  record.ClearState();
  record.GetState(state);
  EXPECT_EQ(state.state, proto::STATE_UNSET);
  EXPECT_EQ(state.stateMsg, "");

  record.SetIID(7);
  record.ClearIID();
  EXPECT_EQ(record.GetIID(), -1);
  record.SetHidden(true);
  record.ClearHidden();
  EXPECT_FALSE(record.IsHidden());
}

TEST(IDState, IdsMatchIgnoringCaseAndWhiteSpaceOrAsTheSameUUID) {
  struct Case {
    const char* lhs;
    const char* rhs;
    bool match;
  };
  // The first pair differs in case and in the number of blanks, the second in case and braces. The
  // third pair holds UUIDs that differ in the last digit, so the prefix alone does not spoil it. A
  // null id does not match "a".
  const Case cases[] = {
      {"Demux Node", "  demux   node ", true},
      {"6f1a2b3c-4d5e-4f60-8172-839405a6b7c8", "{6F1A2B3C-4D5E-4F60-8172-839405A6B7C8}", true},
      {"6f1a2b3c-4d5e-4f60-8172-839405a6b7c8", "uuid:6f1a2b3c-4d5e-4f60-8172-839405a6b7c9", false},
      {"", "   ", true},
      {"", "x", false},
      {"a", nullptr, false},
  };
  for (const Case& c : cases) {
    // Streaming a null C string is undefined, so it is replaced by a word.
    EXPECT_EQ(MatchIDs(c.lhs, c.rhs), c.match) << c.lhs << " / " << (c.rhs ? c.rhs : "null");
  }
  IDState record(false);
  record.SetID("6f1a2b3c-4d5e-4f60-8172-839405a6b7c8");
  EXPECT_TRUE(record.MatchID("  {6F1A2B3C-4D5E-4F60-8172-839405A6B7C8} "));
  EXPECT_FALSE(record.MatchID(static_cast<const std::string*>(nullptr)));
  // An empty list matches nothing; otherwise one matching entry is enough, wherever it stands.
  EXPECT_FALSE(record.MatchIDAny({}));
  EXPECT_TRUE(record.MatchIDAny({"other", "6F1A2B3C-4D5E-4F60-8172-839405A6B7C8"}));
}

TEST(IDState, GenerateIDIfUnSetLeavesExactlyOneIdAcrossThreads) {
  IDState record(false);
  // Each thread notes the id it reads after each of its own calls, so every thread sees one.
  std::vector<std::set<std::string>> seenBy(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each thread writes only to its own set and the vector is not resized meanwhile, so the sets
    // need no lock. The record is the one object the threads share.
    threads.emplace_back([&record, &seen = seenBy[i]] {
      for (int j = 0; j < 50; ++j) {
        // Of the 8 * 50 = 400 calls only one may generate an id. A second would show as another
        // entry in some set.
        record.GenerateIDIfUnSet();
        seen.insert(record.GetID());
      }
    });
  }
  // All threads must have ended before their sets are merged.
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> seen;
  for (const std::set<std::string>& ids : seenBy) seen.insert(ids.begin(), ids.end());
  EXPECT_EQ(seen.size(), 1u);
  const std::string id = record.GetID();
  record.GenerateIDIfUnSet();
  EXPECT_EQ(record.GetID(), id);
}

TEST(IDState, ExportLeavesOutUnsetFieldsAndHiddenRecordsOnRequest) {
  IDState record(false);
  proto::IOStats message;
  // A value set beforehand shows that the export clears the message before filling it.
  message.set_runtime_seconds(5);
  ASSERT_TRUE(record.IDStateToProtobufMessage(message, true));
  EXPECT_EQ(message.ByteSizeLong(), 0u) << "the message is cleared and nothing is set";

  record.SetID("only");
  EXPECT_EQ(record.ToString(false), "id: \"only\"\n");

  record.SetHidden(true);
  record.SetName("N");
  // The refusal returns false and leaves the message empty, although an id and a name are set.
  EXPECT_FALSE(record.IDStateToProtobufMessage(message, true));
  EXPECT_EQ(message.ByteSizeLong(), 0u);
  EXPECT_EQ(record.ToString(true), "");
  ASSERT_TRUE(record.IDStateToProtobufMessage(message, false));
  EXPECT_TRUE(message.hidden());
  EXPECT_EQ(message.name(), "N");
  EXPECT_FALSE(message.has_iid());

  proto::EndPoint endPoint;
  // The same export fills another message type, here through a pointer.
  EXPECT_TRUE(record.IDStateToProtobufMessage(&endPoint, false));
  EXPECT_EQ(endPoint.id(), "only");
  // A null target is reported as false; the cast picks the message type.
  EXPECT_FALSE(record.IDStateToProtobufMessage(static_cast<proto::PipeLine*>(nullptr), false));
}

// The message has room only for the schema's states; another value is left unset rather
// than written as something the UI cannot read.
TEST(IDState, AStateOutsideTheEnumerationIsLeftUnset) {
  IDState record(false);
  // The record keeps the state as a plain number and returns 777 unchanged; only the export checks
  // it against the enumeration. The state message is still exported.
  record.SetState(777, "odd");
  EXPECT_EQ(record.GetState(), 777);
  proto::IOStats message;
  ASSERT_TRUE(record.IDStateToProtobufMessage(message, false));
  EXPECT_FALSE(message.has_state());
  EXPECT_EQ(message.state_msg(), "odd");
}

// The text form is the protobuf text format: protoc reads it back into the same message.
TEST(IDState, TextGoesThroughProtocAndDecodesBackEqual) {
  // Has to name the source root, since protoc reads the schema from there; without it the test
  // stops at once.
  const char* root = std::getenv("ZVMAF_TEST_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  IDState::ConstructorParams params;
  params.id = "6f1a2b3c-4d5e-4f60-8172-839405a6b7c8";
  // The quote, the backslash and the tab below have to be escaped in the text form, otherwise
  // protoc would reject it or read other values.
  params.name = "Quote \" and \\ backslash";
  params.description = "tab\there";
  params.state = proto::STATE_SHUTTING_DOWN;
  params.stateMsg = "going";
  params.iid = 1380270404;
  params.hidden = true;
  const IDState record(params);
  const std::string text = record.IDStateToString(false);
  const std::string schemas = std::string(root) + "/engine/zvmaf";
  // The text goes in on standard input and the binary message comes back as output.
  const zvmaf_test::CommandResult encoded = zvmaf_test::RunCommand(
      "protoc --proto_path=" + schemas + " --encode=zvmaf.iostats.proto.IOStats " + schemas +
          "/iostats/zvmaf_iostats.proto",
      text);
  ASSERT_EQ(encoded.exitCode, 0) << text;
  proto::IOStats decoded;
  ASSERT_TRUE(decoded.ParseFromString(encoded.out));
  proto::IOStats expected;
  ASSERT_TRUE(record.IDStateToProtobufMessage(expected, false));
  EXPECT_EQ(decoded.SerializeAsString(), expected.SerializeAsString());
  // The comparison above would also pass if both sides held the same wrong name, so the name is
  // checked against its source.
  EXPECT_EQ(decoded.name(), params.name);
}

}  // namespace
}  // namespace iostats
}  // namespace zvmaf
