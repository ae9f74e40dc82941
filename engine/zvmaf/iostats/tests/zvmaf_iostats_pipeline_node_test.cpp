/*
 * Creates a pipeline node from a filled description and reads it back as an exported message, to
 * show that a node is a complete statistics object whose name, inputs and end points come from
 * that description.
 */
#include "zvmaf/iostats/zvmaf_iostats_pipeline_node.h"

#include <gtest/gtest.h>

#include "iostats/zvmaf_iostats.pb.h"

namespace zvmaf {
namespace {

TEST(PipeLineNode, IsAStatisticsObjectMadeFromItsDescription) {
  IOStats::PipeLineNode::GeneratorDesc desc;
  desc.name = "Decoder";
  desc.input = "upstream";
  desc.AddInputEndPointDesc("ep", "Source", "udp://127.0.0.1:5000");
  const SharedPointer<IOStats::PipeLineNode> node = IOStats::PipeLineNode::Create(desc);
  ASSERT_TRUE(node.HasObject());
  EXPECT_TRUE(node->IsPipeLineNode());
  iostats::proto::IOStats message;
  ASSERT_TRUE(node->ToProtobufMessage(message, false));
  EXPECT_EQ(message.name(), "Decoder");
  // The description sets no ID, so the node is given a generated one.
  EXPECT_EQ(message.id().size(), 36u);
  ASSERT_EQ(message.inputs_size(), 1);
  EXPECT_EQ(message.inputs(0), "upstream");
  ASSERT_EQ(message.input_stats().endpoints_size(), 1);
  EXPECT_EQ(message.input_stats().endpoints(0).url(), "udp://127.0.0.1:5000");
}

}  // namespace
}  // namespace zvmaf
