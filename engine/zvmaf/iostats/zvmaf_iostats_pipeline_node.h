// zvmaf::IOStats::PipeLineNode: one node of the I/O statistics tree, describing a pipeline
// of the session. The engine initialisation creates one from default parameters, so this
// unit also tells the common library how to make that node.
#pragma once

#include <cstdint>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace iostats {

class IDState {
 public:
  // How identifiers of the statistics tree are kept.
  struct ConstructorParams {
    static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IDST');
    ConstructorParams() : magic_(MAGIC) { ConstructorInit(); }
    ~ConstructorParams() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }
    void ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

    uint32_t magic_;
  };
};

}  // namespace iostats

class IOStats {
 public:
  // How a statistics node counts.
  struct ConstructorParams {
    static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IOST');
    ConstructorParams() : magic_(MAGIC) { ConstructorInit(); }
    ~ConstructorParams() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }
    void ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

    uint32_t magic_;
  };

  class PipeLineNode : private NonCopyable {
   public:
    static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IOSP');

    // Everything a pipeline node is made from.
    struct GeneratorDesc {
      GeneratorDesc() : magic_(MAGIC) { ConstructorInit(); }
      ~GeneratorDesc() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }
      void ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

      iostats::proto::PipeLine pipeLine_;
      iostats::IDState::ConstructorParams idStateParams_;
      IOStats::ConstructorParams ioStatsParams_;
      uint32_t magic_;
    };

    // An empty handle on failure.
    static SharedPointer<PipeLineNode> Create(const GeneratorDesc& desc);

    virtual ~PipeLineNode();

    const iostats::proto::PipeLine& GetPipeLine() const;

   private:
    explicit PipeLineNode(const GeneratorDesc& desc);

    iostats::proto::PipeLine pipeLine_;
    uint32_t magic_;
  };
};

}  // namespace zvmaf
