// The metadata panel's model without a view, fed with the engine decoder's text of two PIDs:
// blank without a player or metadata, the Basic groups with the classification between the
// sensor and the laser, the Extended rows with the security set, the tiles' trailing texts
// and their expansion kept in the state.
#include "lumenar_app_common/services/klv_state.h"
#include "lumenar_app_common/services/tests/klv_fixture.h"
#include "lumenar_app_common/services/tests/services_fixture.h"
#include "metadata_panel_model.h"

using namespace lumenar;
using services_testing::ServicesTest;
using KLV = VideoPlayerKLVDataState;

namespace {

QStringList Texts(const QVariantList& rows) {
  QStringList out;
  for (const QVariant& row : rows) {
    const QVariantMap map = row.toMap();
    const QString kind = map.value("kind").toString();
    out << (kind == "header" ? "[" + map.value("label").toString() + "]"
            : kind == "filler" ? QString("-")
                               : map.value("label").toString() + "=" + map.value("value").toString());
  }
  return out;
}

}  // namespace

class MetadataPanelModelTest : public ServicesTest {
 protected:
  MetadataPanelModelTest() {
    registry.registerLazySingleton<KLV>([this] { return std::make_unique<KLV>(registry, scheduler); });
    model.classBegin();
    model.componentComplete();
    QObject::connect(&model, &MetadataPanelModel::changed, [this] { ++rebuilds; });
  }
  KLV& klv() { return registry.get<KLV>(); }
  void Play() {
    EXPECT_TRUE(Run(engine().playVideo(ItemData("", "udp://127.0.0.1:5000"))).Get());
    scheduler.advance(0);
  }

  MetadataPanelModel model{registry};
  int rebuilds = 0;
};

TEST_F(MetadataPanelModelTest, BlankWithoutAPlayerOrMetadata) {
  EXPECT_TRUE(model.blank());
  klv().processNewKLVData("481", KLV::DATA_SUBTYPE_KLV_SYNC, klv_fixture::Pid481Json());
  EXPECT_EQ(rebuilds, 1);
  EXPECT_TRUE(model.blank());  // no player: the engine state is unset
  EXPECT_TRUE(model.basicRows("481").isEmpty());
  EXPECT_TRUE(model.extendedRows("481").isEmpty());

  Play();
  EXPECT_TRUE(model.blank());  // the panel follows the state only through klvChanged
  scheduler.advance(300);
  klv().processNewKLVData("481", KLV::DATA_SUBTYPE_KLV_SYNC, klv_fixture::Pid481Json());
  EXPECT_FALSE(model.blank());
  EXPECT_EQ(model.pids(), QStringList{"481"});
}

TEST_F(MetadataPanelModelTest, BasicAndExtendedRowsOfOnePid) {
  Play();
  klv().processNewKLVData("481", KLV::DATA_SUBTYPE_KLV_SYNC, klv_fixture::Pid481Json());
  const QStringList basic = Texts(model.basicRows("481"));
  const auto group = [&basic](const QString& header) { return basic.indexOf("[" + header + "]"); };
  EXPECT_EQ(basic.first(), "[Platform]");
  EXPECT_EQ(basic.at(5), "-");
  EXPECT_LT(group("Sensor"), group("Classification"));
  EXPECT_LT(group("Classification"), group("Laser"));
  EXPECT_EQ(basic.at(group("Classification") + 1), "Security Classification=SECRET//");
  EXPECT_EQ(basic.at(group("Laser") + 1), "Laser Sensor Name=n/a");
  EXPECT_EQ(basic.last(), "-");
  EXPECT_LT(group("Date/Time"), group("Target"));

  const QStringList extended = Texts(model.extendedRows("481"));
  EXPECT_EQ(extended.first(), "Time=" + klv().klvItems().at("481").entries.first().toMap().value("displayValue").toString());
  const int security = extended.indexOf("Security Local Set=");
  ASSERT_GT(security, 0);
  EXPECT_EQ(extended.at(security + 1), "    Security Classification=4");
  EXPECT_EQ(model.trailingText("481"), "PID 481 SYNC");

  // A packet without the security set keeps the earlier one's items, but the Basic rows are
  // those of the last update only.
  scheduler.advance(300);
  klv().processNewKLVData("481", KLV::DATA_SUBTYPE_KLV_SYNC, klv_fixture::Decode(klv_fixture::Pid481Packet({})));
  EXPECT_TRUE(Texts(model.basicRows("481")).contains("[Classification]"));
}

TEST_F(MetadataPanelModelTest, TilesOfTwoPidsKeepTheirExpansionInTheState) {
  Play();
  klv().processNewKLVData("481", KLV::DATA_SUBTYPE_KLV_SYNC, klv_fixture::Pid481Json());
  klv().processNewKLVData("1000", KLV::DATA_SUBTYPE_KLV_ASYNC, klv_fixture::Pid1000Json());
  EXPECT_EQ(model.pids(), (QStringList{"1000", "481"}));
  EXPECT_TRUE(model.basicExpanded("1000"));
  EXPECT_TRUE(model.extendedExpanded("1000"));
  EXPECT_FALSE(model.basicExpanded("481"));
  EXPECT_EQ(model.trailingText("1000"), "PID 1000 ASYNC");
  EXPECT_FALSE(Texts(model.basicRows("1000")).contains("[Classification]"));

  model.setBasicExpanded("1000", false);
  EXPECT_FALSE(klv().klvItems().at("1000").basicExpanded);
  EXPECT_TRUE(model.extendedExpanded("1000"));  // the other tab's tile stays open
  model.setBasicExpanded("999", true);          // a PID the state lacks: nothing happens
}

TEST_F(MetadataPanelModelTest, RowsOfRecordsWithoutLabelsOrValues) {
  const struct {
    QVariantMap record;
    const char* text;
  } cases[] = {
      {{{"header", "Platform"}}, "[Platform]"},
      {{{"filler", ""}}, "-"},
      {{{"headerName", "A"}, {"name", "B"}, {"displayValue", "1 m"}, {"value", 1}}, "A=1 m"},
      {{{"name", "B"}, {"value", 1.5}}, "B=1.5"},
      {{{"key", "7"}}, "="},
      {{{"name", "B"}, {"displayValue", QVariant::fromValue(nullptr)}, {"value", "v"}}, "B=v"},
      {{{"name", "<b>bold</b>"}, {"value", "<i>x</i>"}}, "<b>bold</b>=<i>x</i>"},  // shown as typed
  };
  for (const auto& c : cases) EXPECT_EQ(Texts({MetadataPanelModel::displayRow(c.record)}), QStringList{c.text});
}
