// The stream-list file reader over outside text: validation and item reading never throw,
// refuse exactly the same texts, and every list they accept survives being written out and read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lumenar_app/utils/import_export/stream_list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumenar;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ImportValidation validation = validateImportText(text);
  const ImportItems read = readImportItems(text);
  // The dialog offers exactly what the import takes.
  if (read.ok() != validation.valid) __builtin_trap();
  if (read.ok()) {
    const std::string written = buildExportText(read.items).toStdString();
    const ImportItems again = readImportItems(written);
    if (!again.ok() || again.items.size() != read.items.size()) __builtin_trap();
    for (qsizetype i = 0; i < read.items.size(); ++i) {
      const ItemData& a = read.items[i];
      const ItemData& b = again.items[i];
      if (a.name != b.name || a.url != b.url || a.uuid != b.uuid || a.version != b.version ||
          a.selectedProgramNumber != b.selectedProgramNumber || a.selectedVideoStreamID != b.selectedVideoStreamID ||
          a.selectedAudioStreamID != b.selectedAudioStreamID ||
          a.creationDate.microsecondsSinceEpoch() != b.creationDate.microsecondsSinceEpoch() ||
          a.modifiedDate.microsecondsSinceEpoch() != b.modifiedDate.microsecondsSinceEpoch()) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
