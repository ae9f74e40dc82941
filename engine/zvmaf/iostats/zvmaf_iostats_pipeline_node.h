// zvmaf::IOStats::PipeLineNode, one stage of a statistics pipeline, is declared with the
// pipeline (zvmaf_iostats_pipeline.h); this header stays for the units that name the node.
#pragma once

#include "zvmaf/iostats/zvmaf_iostats_pipeline.h"
