// AppPrefsData: the preference record and its file "AppPreferenceData.json", one compact JSON
// object with its keys in a fixed order. Reading is strict: a value of another type than the
// key's (an integer for "volume", 160.0 for "latency") makes the whole file invalid; a
// missing key or a null takes the value for a missing key.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace lumenar {

struct AppPrefsData {
  static constexpr int kVersion = 2;

  int version = kVersion;
  bool alwaysOnTop = false;
  bool eulaDisplayed = false;
  double volume = 100.0;  // written as the 0..100 volume divided by 100
  int64_t latency = 160;
  bool noAudioMode = false;
  QString lastFilePath;
  QString snapshotDirectory;
  bool snapshotSaveMetadata = false;
  bool snapshotSaveStats = false;
  bool snapshotIncludeMetaOverlay = false;
  QString whatsNewVersionShown;

  std::string toJsonText() const;
  // None for an invalid text, and then *error, when given, says why. A valid file that lacks
  // "snapshotDirectory" gets downloadsFolder; the version read back is always 2.
  static std::optional<AppPrefsData> fromJsonText(std::string_view text, const QString& downloadsFolder,
                                                  std::string* error = nullptr);

  bool operator==(const AppPrefsData&) const = default;
};

}  // namespace lumenar
