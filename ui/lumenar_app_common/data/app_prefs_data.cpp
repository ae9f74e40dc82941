/*
 * Turns the preference record into JSON text and back. Writing adds the keys in the order the text
 * then has them. Reading starts from a default record and overwrites a field only where the text
 * holds a value for its key. A value of the wrong type is thrown, and the one catch in
 * fromJsonText turns it into an empty result, so a caller never receives a half-filled record.
 */
#include "lumenar_app_common/data/app_prefs_data.h"

#include <stdexcept>

#include "lumenar_app_common/utils/json_text.h"
#include "ondrel_glint/messages/ondrel_json.h"

namespace lumenar {

namespace {

// Reads one key into field when the file has a value for it.
class Reader {
 public:
  static std::invalid_argument WrongType(const char* key, const char* type) {
    return std::invalid_argument(std::string("\"") + key + "\" is not " + type);
  }

  // Holds a reference only: the value must outlive the reader, and it must be an object, because
  // FindMember may not be called on anything else.
  explicit Reader(const rapidjson::Value& object) : object_(object) {}

  // A missing key and a null both give nullptr, which the typed readers take as leaving the field
  // as it was. Any other result points into the document.
  const rapidjson::Value* Find(const char* key) const {
    auto found = object_.FindMember(key);
    return found == object_.MemberEnd() || found->value.IsNull() ? nullptr : &found->value;
  }
  void Bool(const char* key, bool& field) const {
    if (const auto* v = Find(key)) field = v->IsBool() ? v->GetBool() : throw WrongType(key, "a boolean");
  }
  void Int(const char* key, int64_t& field) const {
    if (const auto* v = Find(key)) field = v->IsInt64() ? v->GetInt64() : throw WrongType(key, "an integer");
  }
  void Double(const char* key, double& field) const {
    if (const auto* v = Find(key)) field = v->IsDouble() ? v->GetDouble() : throw WrongType(key, "a fraction");
  }
  void Text(const char* key, QString& field) const {
    if (const auto* v = Find(key)) {
      if (!v->IsString()) throw WrongType(key, "a text");
      field = QString::fromUtf8(v->GetString(), static_cast<qsizetype>(v->GetStringLength()));
    }
  }

 private:
  const rapidjson::Value& object_;
};

}  // namespace

std::string AppPrefsData::toJsonText() const {
  rapidjson::Document document(rapidjson::kObjectType);
  auto& a = document.GetAllocator();
  document.AddMember("version", kVersion, a);
  document.AddMember("alwaysOnTop", alwaysOnTop, a);
  document.AddMember("eulaDisplayed", eulaDisplayed, a);
  // Set as a double because Double refuses an integer when the text is read back: 1.0 passes, 1
  // does not.
  rapidjson::Value volumeValue;
  volumeValue.SetDouble(volume);
  document.AddMember("volume", volumeValue, a);
  document.AddMember("latency", latency, a);
  document.AddMember("noAudioMode", noAudioMode, a);
  document.AddMember("lastFilePath", jsonString(lastFilePath, a), a);
  document.AddMember("snapshotDirectory", jsonString(snapshotDirectory, a), a);
  document.AddMember("snapshotSaveMetadata", snapshotSaveMetadata, a);
  document.AddMember("snapshotSaveStats", snapshotSaveStats, a);
  document.AddMember("snapshotIncludeMetaOverlay", snapshotIncludeMetaOverlay, a);
  document.AddMember("whatsNewVersionShown", jsonString(whatsNewVersionShown, a), a);
  return writeJson(document);
}

std::optional<AppPrefsData> AppPrefsData::fromJsonText(std::string_view text, const QString& downloadsFolder,
                                                       std::string* error) {
  try {
    rapidjson::Document document;
    ondrel_glint::ParseJson(text, document);
    // Checked before the Reader is made, since a valid text such as "[]" parses but has no members
    // to look up.
    if (!document.IsObject()) throw std::invalid_argument("the top level is not an object");
    const Reader read(document);
    AppPrefsData prefs;
    int64_t version = kVersion;
    read.Int("version", version);  // checked, never used
    read.Bool("alwaysOnTop", prefs.alwaysOnTop);
    read.Bool("eulaDisplayed", prefs.eulaDisplayed);
    read.Double("volume", prefs.volume);
    read.Int("latency", prefs.latency);
    read.Bool("noAudioMode", prefs.noAudioMode);
    read.Text("lastFilePath", prefs.lastFilePath);
    // Set before the key is read, so the folder stays only for a missing key or a null; an empty
    // text in the file replaces it.
    prefs.snapshotDirectory = downloadsFolder;
    read.Text("snapshotDirectory", prefs.snapshotDirectory);
    read.Bool("snapshotSaveMetadata", prefs.snapshotSaveMetadata);
    read.Bool("snapshotSaveStats", prefs.snapshotSaveStats);
    read.Bool("snapshotIncludeMetaOverlay", prefs.snapshotIncludeMetaOverlay);
    read.Text("whatsNewVersionShown", prefs.whatsNewVersionShown);
    return prefs;
  } catch (const std::exception& failure) {
    if (error != nullptr) *error = failure.what();
    return std::nullopt;
  }
}

}  // namespace lumenar
