/*
 * Turns saved streams into the text of a stream-list file and reads such a text back. Writing
 * joins a header, one JSON object per item and a trailer, then has the whole reprinted. Reading
 * passes gates in turn: the file's bytes are bounded and decoded, the text is parsed, the list's
 * shape is checked, and the items are gathered in local lists that reach the result after the last
 * one. Validation runs that same reading and drops the items, so the two cannot disagree. Nothing
 * is kept between calls.
 */
#include "lumenar_app/utils/import_export/stream_list_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <exception>

#include "lumenar_app_common/data/stream_address_rules.h"
#include "lumenar_app_common/utils/debug_log.h"
#include "lumenar_app_common/utils/json_text.h"
#include "lumenar_app_common/utils/util.h"
#include "ondrel_glint/messages/ondrel_json.h"

namespace lumenar {

namespace {

const char* kStreamListKey = "stream_list";

QString FromUtf8(const char* text) { return QString::fromUtf8(text); }

// A member already known to be a text.
QString StringMember(const rapidjson::Value& object, const char* key) {
  const rapidjson::Value& value = object[key];
  return QString::fromUtf8(value.GetString(), static_cast<qsizetype>(value.GetStringLength()));
}

}  // namespace

QString exportTargetPath(const QString& chosenPath) {
  const qsizetype slash = chosenPath.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = chosenPath.lastIndexOf(QLatin1Char('.'));
  // A dot counts as an extension's only behind the last slash. In "/exports.d/list" the dot is at
  // 8 and the slash at 10, so the path stays whole and is appended to; with neither, both are -1
  // and the same happens.
  const QString stem = dot > slash ? chosenPath.left(dot) : chosenPath;
  return stem + QLatin1String(kStreamListFileExtension);
}

void addExportHeader(std::string& buffer) { buffer += "{\n\"version\" : \"1\",\n\"stream_list\" : [\n"; }

void addExportTrailer(std::string& buffer) { buffer += "\n]\n}"; }

QString buildExportText(const QList<ItemData>& storedItems) {
  std::string buffer;
  addExportHeader(buffer);
  // Lends its allocator to the items' JSON values, so it has to outlive the loop.
  rapidjson::Document scratch;
  for (qsizetype i = 0; i < storedItems.size(); ++i) {
    buffer += writeJson(storedItems[i].toJson(scratch.GetAllocator()));
    // JSON allows no comma after the last element. For no items the brackets hold just line feeds,
    // which still parse.
    if (i + 1 < storedItems.size()) buffer += ',';
    buffer += '\n';
  }
  addExportTrailer(buffer);
  return prettyJson(buffer, 2);
}

ImportFileText readImportFileText(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return {QString(), QStringLiteral("No such file")};
  if (info.size() > kMaxImportFileBytes) {
    return {QString(), QStringLiteral("The file is larger than %1 bytes").arg(kMaxImportFileBytes)};
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {QString(), file.errorString()};
  // Read no further than the bound, whatever the file has grown to since.
  const QByteArray bytes = file.read(kMaxImportFileBytes + 1);
  // A failed read also returns few or no bytes, so the error state is what tells it from a short
  // file.
  if (file.error() != QFileDevice::NoError) return {QString(), file.errorString()};
  // The one byte asked for beyond the bound decides: 16777216 bytes pass, 16777217 do not.
  if (bytes.size() > kMaxImportFileBytes) {
    return {QString(), QStringLiteral("The file is larger than %1 bytes").arg(kMaxImportFileBytes)};
  }
  // Stateless makes a character cut off at the end of the file an error instead of a remainder
  // held for a next call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes);
  if (decoder.hasError()) return {QString(), QStringLiteral("The file is not UTF-8 text")};
  return {text, QString()};
}

ImportValidation validateImportText(std::string_view text) {
  const ImportItems read = readImportItems(text);
  // Filled by position: error and refusal are both texts, so exchanging them would still compile.
  return {read.ok(), read.error, read.refusal, read.refused};
}

ImportItems readImportItems(std::string_view text) {
  ImportItems result;
  rapidjson::Document document;
  try {
    ondrel_glint::ParseJson(text, document);
  } catch (const std::exception& error) {
    result.error = FromUtf8(error.what());
    return result;
  }
  if (!document.IsObject()) {
    result.error = QStringLiteral("The top level is not an object");
    return result;
  }
  const auto list = document.FindMember(kStreamListKey);
  if (list == document.MemberEnd() || list->value.IsNull()) {
    result.error = QStringLiteral("Bad Stream missing stream list");
    return result;
  }
  if (!list->value.IsArray()) {
    result.error = QStringLiteral("\"stream_list\" is not a list");
    return result;
  }
  if (list->value.Size() > static_cast<rapidjson::SizeType>(kMaxImportItems)) {
    result.error = QStringLiteral("The file holds %1 streams, more than %2")
                       .arg(list->value.Size())
                       .arg(kMaxImportItems);
    return result;
  }
  QList<ItemData> items;
  QStringList refused;
  for (const rapidjson::Value& element : list->value.GetArray()) {
    if (!element.IsObject()) {
      result.error = QStringLiteral("A stream item is not an object");
      return result;
    }
    // A missing member does not end the loop, so a wrong type in the url is reported ahead of a
    // missing name.
    bool present = true;
    for (const char* key : {"name", "url"}) {
      const auto member = element.FindMember(key);
      if (member == element.MemberEnd() || member->value.IsNull()) {
        present = false;
      } else if (!member->value.IsString()) {
        result.error = QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key));
        return result;
      } else if (key == std::string_view("url") &&
                 QString::fromUtf8(member->value.GetString(), member->value.GetStringLength())
                     .trimmed()
                     .isEmpty()) {
        // A stream without an address cannot be played. An empty name is kept: the saved list
        // holds such entries and writes them to its exports.
        present = false;
      }
    }
    if (!present) {
      result.error = QStringLiteral("Bad Stream item missing Name or URL");
      return result;
    }
    // An address that would not be read as it was written (a mode word the transport does not
    // know, taken for a listener; a misspelt key, left out) is not taken into the saved list:
    // the stream is left out, named with why, and the file's other streams come in.
    const QString name = StringMember(element, "name");
    const QString url = StringMember(element, "url");
    // A refused address skips this one stream, while the returns around it give up the whole file.
    if (const AddressVerdict verdict = checkStoredAddress(url); !verdict.accepted) {
      refused.append(QStringLiteral("\"%1\" cannot be imported: %2").arg(name.isEmpty() ? maskUrl(url) : name, verdict.message()));
      continue;
    }
    // fromJson throws for a member of the wrong type. Returning here drops the items gathered so
    // far, as they are still local.
    try {
      items.append(ItemData::fromJson(element));
    } catch (const std::exception& error) {
      result.error = FromUtf8(error.what());
      return result;
    }
  }
  // An empty "stream_list" refuses nothing and so passes as a valid file without items. Where
  // every stream was refused, error is set as well, because ok() looks at nothing else.
  if (items.isEmpty() && !refused.isEmpty()) {
    result.refusal = refused.join(QLatin1Char('\n'));
    result.error = result.refusal;
    return result;
  }
  result.items = std::move(items);
  result.refused = std::move(refused);
  return result;
}

}  // namespace lumenar
