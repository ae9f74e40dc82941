// A metadata list's transport bytes from a peer: bytes that parse give a list that writes
// back and reads again equal, and its report (entries dumped and decoded) and the input
// breaks it carries stay in bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zvmaf/media/zvmaf_media_input_break.h"
#include "zvmaf/media/zvmaf_media_metadata.h"

using zvmaf::media::MetaData;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MetaData list;
  if (!list.FromBuffer(data, size)) return 0;
  (void)list.Report();
  (void)zvmaf::media::InputBreaksOf(list);
  std::string bytes;
  MetaData again;
  if (!list.ToBuffer(bytes) || !again.FromBuffer(bytes) || !zvmaf::media::IsEqual(list, again)) std::abort();
  return 0;
}
