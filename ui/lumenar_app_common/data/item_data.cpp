/*
 * Builds stream items, converts them to and from JSON, and derives a title and scheme assets from
 * them. Reading fills a newly constructed item, so an absent optional key ends up with a usable
 * value, while a value of the wrong type throws. Titles and assets are worked out from the name
 * and URL at each call, so changing those fields needs no further update.
 */
#include "lumenar_app_common/data/item_data.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <stdexcept>

#include "lumenar_app_common/data/lineup_scheme_item.h"
#include "lumenar_app_common/utils/json_text.h"

namespace lumenar {

// The 36-character form, without the braces that QUuid adds by default.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

ItemData::ItemData() : ItemData(QString(), QString()) {}

// modifiedDate copies creationDate instead of asking for the time again, so a new item has two
// equal dates. This relies on creationDate being declared first in the class, as members are
// initialized in that order.
ItemData::ItemData(const QString& itemName, const QString& itemUrl)
    : name(itemName), uuid(newUuid()), url(itemUrl), creationDate(DateTime::now()), modifiedDate(creationDate) {}

// The uuid and dates count too, so two items built separately from the same name and URL differ,
// while a copy stays equal until one of them changes.
bool ItemData::operator==(const ItemData& o) const {
  return version == o.version && name == o.name && uuid == o.uuid && url == o.url && creationDate == o.creationDate &&
         modifiedDate == o.modifiedDate && selectedProgramNumber == o.selectedProgramNumber &&
         selectedVideoStreamID == o.selectedVideoStreamID && selectedAudioStreamID == o.selectedAudioStreamID;
}

namespace {

// Treats a null like a missing key. The result points into json and is valid only as long as that
// value is unchanged.
const rapidjson::Value* Member(const rapidjson::Value& json, const char* key) {
  auto found = json.FindMember(key);
  if (found == json.MemberEnd() || found->value.IsNull()) return nullptr;
  return &found->value;
}

QString TextOf(const rapidjson::Value& value, const char* key) {
  if (!value.IsString()) throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
  return QString::fromUtf8(value.GetString(), static_cast<qsizetype>(value.GetStringLength()));
}

int64_t IntOf(const rapidjson::Value& json, const char* key, int64_t missing) {
  const rapidjson::Value* value = Member(json, key);
  if (value == nullptr) return missing;
  if (!value->IsInt64()) throw std::invalid_argument(std::string("\"") + key + "\" is not an integer");
  return value->GetInt64();
}

DateTime DateOf(const rapidjson::Value& json, const char* key) {
  const rapidjson::Value* value = Member(json, key);
  if (value == nullptr) return DateTime::now();
  auto date = DateTime::parse(TextOf(*value, key));
  if (!date) throw std::invalid_argument(std::string("\"") + key + "\" is not a date");
  return *date;
}

}  // namespace

// The members are stored in the allocator's memory, so the allocator must outlive the returned
// value, and a document that takes it in should be the allocator's own.
rapidjson::Value ItemData::toJson(rapidjson::Document::AllocatorType& allocator) const {
  rapidjson::Value json(rapidjson::kObjectType);
  json.AddMember("version", version, allocator);
  json.AddMember("name", jsonString(name, allocator), allocator);
  json.AddMember("uuid", jsonString(uuid, allocator), allocator);
  json.AddMember("url", jsonString(url, allocator), allocator);
  json.AddMember("creationDate", jsonString(creationDate.toIso8601String(), allocator), allocator);
  json.AddMember("modifiedDate", jsonString(modifiedDate.toIso8601String(), allocator), allocator);
  json.AddMember("selectedProgramNumber", selectedProgramNumber, allocator);
  json.AddMember("selectedVideoStreamID", selectedVideoStreamID, allocator);
  json.AddMember("selectedAudioStreamID", selectedAudioStreamID, allocator);
  return json;
}

ItemData ItemData::fromJson(const rapidjson::Value& json) {
  if (!json.IsObject()) throw std::invalid_argument("an item is not an object");
  ItemData item;
  // Looks the key up without Member, so a null is refused as "not a text" and does not pass for a
  // missing key. An empty text is accepted.
  auto required = [&](const char* key) {
    auto found = json.FindMember(key);
    if (found == json.MemberEnd()) throw std::invalid_argument(std::string("\"") + key + "\" is missing");
    return TextOf(found->value, key);
  };
  item.name = required("name");
  item.url = required("url");
  const int64_t version = IntOf(json, "version", kCurrentVersion);
  // Checked before the cast, which would otherwise wrap: 4294967299 would become 3 and pass for
  // the current version.
  if (version < INT32_MIN || version > INT32_MAX) throw std::invalid_argument("\"version\" is out of range");
  item.version = static_cast<int>(version);
  // Without a uuid in the JSON the one made by the constructor stays, so such an item gets another
  // uuid each time it is read.
  if (const rapidjson::Value* uuid = Member(json, "uuid")) item.uuid = TextOf(*uuid, "uuid");
  // Each missing date is taken from the clock on its own, so two missing dates need not be equal.
  item.creationDate = DateOf(json, "creationDate");
  item.modifiedDate = DateOf(json, "modifiedDate");
  item.selectedProgramNumber = IntOf(json, "selectedProgramNumber", -1);
  item.selectedVideoStreamID = IntOf(json, "selectedVideoStreamID", -1);
  item.selectedAudioStreamID = IntOf(json, "selectedAudioStreamID", -1);
  return item;
}

QString ItemData::getTitle() const { return name.isEmpty() ? getURLName() : name; }

QString ItemData::getURLName() const {
  if (url.startsWith("file:") || url.startsWith("/")) {
    const qsizetype slash = std::max(url.lastIndexOf(QLatin1Char('/')), url.lastIndexOf(QLatin1Char('\\')));
    QString base = url.mid(slash + 1);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes ("clip.tar.gz" gives "clip.tar"), and a name that begins with
    // its only dot, such as ".hidden", stays whole. Cutting before the escapes are decoded keeps a
    // "%2E" from counting as the dot.
    if (dot > 0) base = base.left(dot);
    // Escapes are read where every percent sign begins one, as the engine reads the address;
    // elsewhere the sign is a letter of the name ("100% clip.ts").
    static const QRegularExpression loneSign(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    // One lone sign leaves the whole name undecoded: "a%20b" becomes "a b", but "100%%20b" stays
    // as it is.
    return base.contains(loneSign) ? base : QUrl::fromPercentEncoding(base.toUtf8());
  }
  LineupSchemeItem model;
  model.deconstructURL(url);
  // A web address is held whole as the model's host, with the port it implies: it is its own
  // name, without a port added after its path.
  if (model.schemeType == LineupSchemeType::hls) return model.host;
  // A listener is named by what it binds: its host, else its local address or interface,
  // else every interface.
  QString host = model.host;
  if (host.isEmpty()) host = !model.localaddress.isEmpty() ? model.localaddress : model.interface;
  if (host.isEmpty()) host = QStringLiteral("ANY");
  // The model reads a port that is not written as 0, where no stream is reached: an address
  // without one is named by its host alone, not "host:0".
  return model.port == 0 ? host : host + ":" + QString::number(model.port);
}

namespace {

// One row of what a URL prefix leads to. The pointers refer to string literals, so rows can be
// handed out by reference for the life of the process.
struct SchemeAssets {
  const char* prefix;
  bool recognized;
  const char* badge;
  const char* animation;
};

// The first prefix that matches decides; none is a prefix of another with other results.
const SchemeAssets kSchemes[] = {
    {"udp", true, "assets/images/AR_stream_badge_udp.svg", "assets/animations/tactical-square-loader-udp.json"},
    {"qvudp", true, "assets/images/AR_stream_badge_udp.svg", "assets/animations/tactical-square-loader-udp.json"},
    {"srt", true, "assets/images/AR_stream_badge_srt.svg", "assets/animations/tactical-square-loader-srt.json"},
    {"rtsp", true, "assets/images/AR_stream_badge_rtsp.svg", "assets/animations/tactical-square-loader-rtsp.json"},
    {"rtmp", true, "assets/images/AR_stream_badge_rtmp.svg", "assets/animations/tactical-square-loader-rtmp.json"},
    {"rtp", true, "assets/images/AR_stream_badge_rtp.svg", "assets/animations/tactical-square-loader-rtp.json"},
    {"http", true, "assets/images/AR_stream_badge_hls.svg", "assets/animations/tactical-square-loader-hls.json"},
    {"tcp", false, "assets/images/AR_stream_badge_tcp.svg", "assets/animations/tactical-square-loader-tcp.json"},
};
// The row for a URL that matches no prefix, among them file paths and the empty URL.
const SchemeAssets kOther = {"", false, "assets/images/Blank.svg", "assets/animations/tactical-square-loader.json"};

const SchemeAssets& AssetsOf(const QString& url) {
  for (const SchemeAssets& scheme : kSchemes) {
    if (url.startsWith(QLatin1String(scheme.prefix))) return scheme;
  }
  return kOther;
}

}  // namespace

// Separate from having a badge: a "tcp" URL has its own badge and animation but is not recognized.
bool ItemData::recognizedScheme() const { return AssetsOf(url).recognized; }
QString ItemData::getIconNameBasedOffScheme() const { return AssetsOf(url).badge; }
QString ItemData::getAnimationNameBasedOffScheme() const { return AssetsOf(url).animation; }

}  // namespace lumenar
