// Any bytes as an index file: the loader reads its entries into a tiny index or refuses the
// file, never crashing or allocating more than the file holds.
#include <cstddef>
#include <cstdint>

#include "zvmaf_zvmf_fuzz_file.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index_io.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index_tiny.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zvmaf_zvmf_fuzz::FuzzFile file(data, size, zvmaf::zvmf::FileIO::FILE_TYPE_INDEX);
  if (!file.Ok()) return 0;
  zvmaf::zvmf::TinyIndex index;
  zvmaf::zvmf::TinyIndex::Params params;
  index.Initialize(params);
  zvmaf::zvmf::Deserialize(file.Path(), index);
  index.Finish();
  index.Close();
  return 0;
}
