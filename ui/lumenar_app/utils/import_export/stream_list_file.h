// The stream-list file (".lumenar"): saved streams as they travel between installations. A
// UTF-8 JSON object {"version": "1", "stream_list": [items]} printed with two blanks per level,
// member order kept, no line feed at the end. The items carry their URL secrets in the stored
// ("E1:") form; encrypting them before writing and decrypting them after reading is the
// caller's part. Reading checks the whole document before it hands out one item, so a caller
// never sees half of a bad file.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumenar_app_common/data/item_data.h"

namespace lumenar {

constexpr const char* kStreamListFileExtension = ".lumenar";
// Larger files are not read at all: a stream list is a few hundred bytes an item.
constexpr int64_t kMaxImportFileBytes = 16 * 1024 * 1024;
// More items are refused: every start reads the whole saved list before it shows a window,
// so a list handed to a user must stay a size that reads in a moment.
constexpr int kMaxImportItems = 10000;
// For the same reason an import that would leave more saved streams than this is refused.
constexpr int kMaxSavedStreams = 10000;

// The chosen path with the extension of its last component replaced by ".lumenar" (appended
// when it has none).
QString exportTargetPath(const QString& chosenPath);

void addExportHeader(std::string& buffer);
void addExportTrailer(std::string& buffer);
// The whole file text for the items, in order; the items as they are to be stored.
QString buildExportText(const QList<ItemData>& storedItems);

// The text of an import file; the error when it is missing, unreadable, larger than the bound
// or not UTF-8.
struct ImportFileText {
  QString text;
  QString error;
};
ImportFileText readImportFileText(const QString& path);

// The check of an offered file: exactly what the import would take (readImportItems), so a
// file the dialog offers never fails to import; error is the reason when it would not, and
// refusal the same where it is the user's to act on (a stream refused by the address rules).
struct ImportValidation {
  bool valid = false;
  QString error;
  QString refusal;
  // The streams of a valid file that the import leaves out, each named with why.
  QStringList refused;
};
ImportValidation validateImportText(std::string_view text);

// Every item of the document the import takes, or the reason none is taken: not JSON or not an
// object, "stream_list" missing or null, not an array or longer than kMaxImportItems, an element
// that is not an object, an item without a text name and a non-empty text URL, an item member of
// the wrong type, or every stream refused. A stream whose URL the stored-address rules refuse
// (checkStoredAddress) is left out and named in `refused` for the user; where no stream is
// left, refusal names them all. Throws nothing.
struct ImportItems {
  QList<ItemData> items;
  QString error;
  QString refusal;
  QStringList refused;
  bool ok() const { return error.isEmpty(); }
};
ImportItems readImportItems(std::string_view text);

}  // namespace lumenar
