// ItemData: one stream the user played or saved: its URL, an optional name, a stable uuid,
// when it was made and changed, and the program, video and audio stream the user picked
// (-1: none). Its JSON form is an object with the nine keys in field order, dates as the
// document form of DateTime. The lists keep items with plain passphrases; only documents
// hold encrypted ones.
#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

#include <rapidjson/document.h>

#include "lumenar_app_common/utils/date_time.h"

namespace lumenar {

class ItemData {
  Q_GADGET
  Q_PROPERTY(int version MEMBER version)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString uuid MEMBER uuid)
  Q_PROPERTY(QString url MEMBER url)
  Q_PROPERTY(qint64 selectedProgramNumber MEMBER selectedProgramNumber)
  Q_PROPERTY(qint64 selectedVideoStreamID MEMBER selectedVideoStreamID)
  Q_PROPERTY(qint64 selectedAudioStreamID MEMBER selectedAudioStreamID)
  Q_PROPERTY(QString title READ getTitle)

 public:
  // Version of items whose SRT passphrase was stored encrypted without the "E1:" prefix.
  static constexpr int kUnprefixedPassphraseVersion = 1;
  static constexpr int kCurrentVersion = 3;

  ItemData();
  // The defaults (version 3, a new uuid, both dates now, no selections) are taken now.
  ItemData(const QString& name, const QString& url);

  rapidjson::Value toJson(rapidjson::Document::AllocatorType& allocator) const;
  // Throws std::invalid_argument for a value of the wrong type or a date that does not read.
  static ItemData fromJson(const rapidjson::Value& json);

  void copy(const ItemData& other) { *this = other; }
  ItemData createCopy() const { return *this; }

  // The name, else getURLName.
  Q_INVOKABLE QString getTitle() const;
  // A file's name without extension, or "host:port" of a stream ("ANY" for no host).
  Q_INVOKABLE QString getURLName() const;
  Q_INVOKABLE bool recognizedScheme() const;
  Q_INVOKABLE QString getIconNameBasedOffScheme() const;
  Q_INVOKABLE QString getAnimationNameBasedOffScheme() const;

  bool operator==(const ItemData& other) const;

  int version = kCurrentVersion;
  QString name;
  QString uuid;
  QString url;
  DateTime creationDate;
  DateTime modifiedDate;
  int64_t selectedProgramNumber = -1;
  int64_t selectedVideoStreamID = -1;
  int64_t selectedAudioStreamID = -1;
};

QString newUuid();

}  // namespace lumenar

Q_DECLARE_METATYPE(lumenar::ItemData)
