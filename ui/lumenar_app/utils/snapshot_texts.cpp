#include "lumenar_app/utils/snapshot_texts.h"

#include <rapidjson/document.h>

#include <stdexcept>
#include <string>

#include "lumenar_app_common/services/klv_state.h"
#include "lumenar_app_common/utils/debug_log.h"
#include "lumenar_app_common/utils/json_text.h"
#include "lumenar_app_common/utils/util.h"
#include "ondrel_glint/messages/ondrel_json.h"

namespace lumenar {

QString buildKLVString(const QString& timestamp, const std::map<QString, KLVItem>& items) {
  QString text;
  for (const auto& [pid, item] : items) {
    QString packet = prettyJson(item.jsonText.toStdString(), 2);
    packet.replace(QLatin1String("\n"), QLatin1String("\n    "));
    text += "{\n  \"timestamp\": \"" + timestamp + "\",\n  \"stream\": {\n  \"pid\": \"" + pid +
            "\",\n  \"klv-packet\": " + packet + "\n  }\n}\n";
  }
  return text;
}

namespace {

// Every text value with the secrets of the URLs in it blanked; masking the JSON text as a
// whole would also blank the JSON that follows a secret.
void MaskStrings(rapidjson::Value& value, rapidjson::Document::AllocatorType& allocator) {
  if (value.IsString()) {
    const std::string masked =
        maskUrl(QString::fromUtf8(value.GetString(), static_cast<qsizetype>(value.GetStringLength())))
            .toStdString();
    value.SetString(masked.data(), static_cast<rapidjson::SizeType>(masked.size()), allocator);
  } else if (value.IsArray()) {
    for (auto& element : value.GetArray()) MaskStrings(element, allocator);
  } else if (value.IsObject()) {
    // By index: comparing rapidjson's member iterators is ambiguous to C++20 compilers.
    for (rapidjson::SizeType i = 0; i < value.MemberCount(); ++i)
      MaskStrings(value.MemberBegin()[i].value, allocator);
  }
}

QString MaskedPrettyJson(const QString& text) {
  const std::string utf8 = text.toStdString();
  try {
    rapidjson::Document document;
    ondrel_glint::ParseJson(utf8, document);
    MaskStrings(document, document.GetAllocator());
    return QString::fromStdString(writeJson(document, 2));
  } catch (const std::exception&) {
    return prettyJson(utf8, 2);  // reports the failure and gives the empty text
  }
}

}  // namespace

QString buildStatsString(const QString& input, const QString& videoDecoder, const QString& audioDecoder) {
  QString text;
  for (const QString* json : {&input, &videoDecoder, &audioDecoder}) {
    // Before the first poll there is nothing to re-indent, and nothing to report either.
    if (!json->isEmpty()) text += MaskedPrettyJson(*json);
    text += QLatin1Char('\n');
  }
  return text;
}

}  // namespace lumenar
