#include "zvmaf/iostats/zvmaf_iostats_pipeline_node.h"

#include <gtest/gtest.h>

namespace zvmaf {
namespace {

TEST(PipeLineNode, IsMadeFromItsDescription) {
  IOStats::PipeLineNode::GeneratorDesc desc;
  const SharedPointer<IOStats::PipeLineNode> defaults = IOStats::PipeLineNode::Create(desc);
  ASSERT_TRUE(defaults.HasObject());
  EXPECT_EQ(defaults->GetPipeLine().ByteSizeLong(), 0u);

  desc.pipeLine_.ParseFromString(std::string("\x08\x01", 2));
  const SharedPointer<IOStats::PipeLineNode> described = IOStats::PipeLineNode::Create(desc);
  ASSERT_TRUE(described.HasObject());
  EXPECT_EQ(described->GetPipeLine().SerializeAsString(), desc.pipeLine_.SerializeAsString());
  EXPECT_NE(described.Get(), defaults.Get());
}

}  // namespace
}  // namespace zvmaf
