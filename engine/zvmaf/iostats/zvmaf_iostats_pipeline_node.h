// zvmaf::IOStats::PipeLineNode: one node of a pipeline's statistics tree, a statistics object
// made from a generator description. The engine initialisation creates one from default
// parameters, so this unit also tells the common library how to make that node.
#pragma once

#include <cstdint>

#include "zvmaf/iostats/zvmaf_iostats.h"

namespace zvmaf {

class IOStats::PipeLineNode : public IOStats {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IOSP');

  // Everything a pipeline node is made from.
  class GeneratorDesc : public IOStats::GeneratorDesc {
   public:
    GeneratorDesc() { ConstructorInit(); }
    GeneratorDesc(const GeneratorDesc&) = default;
    GeneratorDesc& operator=(const GeneratorDesc&) = default;
    ~GeneratorDesc() override;
    void ConstructorInit() const;

    uint32_t magic_ = MAGIC;
  };

  // An empty handle on failure.
  static SharedPointer<PipeLineNode> Create(const GeneratorDesc& desc);

  ~PipeLineNode() override;

  bool IsPipeLineNode() const override { return true; }

 private:
  PipeLineNode() = default;

  uint32_t magic_ = MAGIC;
};

}  // namespace zvmaf
