#include "zvmaf/iostats/zvmaf_iostats_pipeline_node.h"

#include <new>

#include "zvmaf/common/zvmaf_globals.h"

namespace zvmaf {
namespace {

// The node the engine initialisation makes: every parameter at its default.
bool CreateDefaultPipeLineNode() {
  IOStats::PipeLineNode::GeneratorDesc desc;
  desc.pipeLine_.CopyFrom(iostats::proto::PipeLine::default_instance());
  const SharedPointer<IOStats::PipeLineNode> newPipeLineNode = IOStats::PipeLineNode::Create(desc);
  return newPipeLineNode.HasObject();
}

struct RegisterWithInitialisation {
  RegisterWithInitialisation() { RegisterPipeLineNodeCreator(&CreateDefaultPipeLineNode); }
};
RegisterWithInitialisation registerWithInitialisation;

}  // namespace

IOStats::PipeLineNode::PipeLineNode(const GeneratorDesc& desc)
    : pipeLine_(desc.pipeLine_), magic_(MAGIC) {}

IOStats::PipeLineNode::~PipeLineNode() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

SharedPointer<IOStats::PipeLineNode> IOStats::PipeLineNode::Create(const GeneratorDesc& desc) {
  return SharedPointer<PipeLineNode>(new (std::nothrow) PipeLineNode(desc));
}

const iostats::proto::PipeLine& IOStats::PipeLineNode::GetPipeLine() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return pipeLine_;
}

}  // namespace zvmaf
