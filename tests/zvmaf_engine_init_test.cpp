// The engine's one-time initialisation with every component linked in, as the engine API
// reaches it. Each initialisation runs in a forked child: it can happen once per process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "zvmaf/common/zvmaf_globals.h"
#include "zvmaf/common/zvmaf_signal.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline_node.h"
#include "zvmaf_child_process.h"

namespace {

using zvmaf_test::ChildResult;
using zvmaf_test::RunInChild;

TEST(EngineInitialization, FirstCallSucceedsAndASecondIsRefusedWithMinus1005) {
  const ChildResult child = RunInChild([] {
    // Using the statistics component links its unit in, which is what tells the
    // initialisation how to make its node (the shared library always has it).
    zvmaf::IOStats::PipeLineNode::GeneratorDesc desc;
    zvmaf::SharedPointer<zvmaf::IOStats::PipeLineNode> node;
    if (!zvmaf::IOStats::PipeLineNode::Create(node, desc)) return 9;
    if (zvmaf::InitializeActual(nullptr, 1) != 0) return 1;
    std::string name;
    if (!zvmaf::GetProgramName(name) || name.empty()) return 2;
    if (zvmaf::Signal::GetSignalMode() != zvmaf::ZVMAF_SIGNAL_MODE_1) return 3;
    std::fprintf(stderr, "--second--\n");
    if (static_cast<int32_t>(zvmaf::InitializeActual(nullptr, 1)) != -1005) return 4;
    return 0;
  });
  EXPECT_EQ(child.exitCode, 0) << child.err;
  EXPECT_EQ(child.err.find("--second--\n"), 0u) << child.err;
  EXPECT_NE(child.err.find("InitializeActual(): Already Initialized.\n"), std::string::npos)
      << child.err;
  EXPECT_EQ(child.out, "");
}

}  // namespace
