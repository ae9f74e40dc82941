#include "zvmaf/iostats/zvmaf_iostats_pipeline_node.h"

#include <new>

#include "zvmaf/common/zvmaf_globals.h"

namespace zvmaf {
namespace {

// The node the engine initialisation makes: every parameter at its default.
bool CreateDefaultPipeLineNode() {
  IOStats::PipeLineNode::GeneratorDesc desc;
  const SharedPointer<IOStats::PipeLineNode> newPipeLineNode = IOStats::PipeLineNode::Create(desc);
  return newPipeLineNode.HasObject();
}

struct RegisterWithInitialisation {
  RegisterWithInitialisation() { RegisterPipeLineNodeCreator(&CreateDefaultPipeLineNode); }
};
RegisterWithInitialisation registerWithInitialisation;

}  // namespace

IOStats::PipeLineNode::GeneratorDesc::~GeneratorDesc() {
  ZVMAF_ASSERT(magic_ == MAGIC);
  magic_ = 0;
}

void IOStats::PipeLineNode::GeneratorDesc::ConstructorInit() const {
  ZVMAF_ASSERT(magic_ == MAGIC);
}

SharedPointer<IOStats::PipeLineNode> IOStats::PipeLineNode::Create(const GeneratorDesc& desc) {
  desc.ConstructorInit();
  SharedPointer<PipeLineNode> node(new (std::nothrow) PipeLineNode());
  if (node.HasObject()) node->ConstructorInit(static_cast<const IOStats::GeneratorDesc&>(desc));
  return node;
}

IOStats::PipeLineNode::~PipeLineNode() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

}  // namespace zvmaf
