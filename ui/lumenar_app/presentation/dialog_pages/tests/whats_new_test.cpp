// The release highlights without a view: the asset's shape, the pages, and the side panel kept
// on the current row; what is recorded and when.
#include <QTemporaryFile>

#include "dialogs_fixture.h"
#include "lumenar_app/presentation/dialog_pages/whats_new_dialog.h"

using namespace lumenar;

namespace {

// Builds an asset with numbered titles: Features(2) gives features T1 and T2, which is valid input
// for loadFeatures.
QByteArray Features(int count) {
  QByteArray list;
  for (int i = 0; i < count; ++i) list += (i ? "," : "") + QByteArray(R"({"title":"T)") + QByteArray::number(i + 1) + "\"}";
  return R"({"product":"Lumenar Viewer","version":"Release 1.2","features":[)" + list + "]}";
}

class WhatsNewTest : public dialogs_testing::DialogsTest {};

}  // namespace

TEST_F(WhatsNewTest, TheAssetMustBeAnObjectOfTheRightTypes) {
  // Absent and null members both count as empty, so the second case passes; a wrong type in
  // product, version or features fails the whole asset.
  const std::pair<QByteArray, bool> cases[] = {
      {Features(2), true},
      {R"({"product":null,"features":null})", true},
      {"[]", false},
      {"{", false},
      {R"({"product":5})", false},
      {R"({"version":[]})", false},
      {R"({"features":{}})", false},
  };
  for (const auto& [text, ok] : cases) {
    // A new dialog for each case, so no earlier load can affect the result.
    WhatsNewDialog dialog(registry(), "1.2.0");
    QTemporaryFile asset;
    ASSERT_TRUE(asset.open());
    asset.write(text);
    // The dialog opens the asset by name through its own QFile, so the buffered bytes have to
    // reach the file first.
    asset.flush();
    testing::internal::CaptureStdout();
    EXPECT_EQ(dialog.processWhatNewJSONFile(asset.fileName()), ok) << text.toStdString();
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 matches at the start only, so this is a prefix test: the line must be
    // there on failure and absent on success.
    EXPECT_EQ(out.rfind("Failed to read json file: ", 0) == 0, !ok) << out;
  }
  WhatsNewDialog missing(registry(), "1.2.0");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(missing.processWhatNewJSONFile("/no/such/asset.json"));
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Failed to read json file: ", 0), 0u);
  // The shipped asset reads.
  WhatsNewDialog shipped(registry(), "1.2.0");
  EXPECT_TRUE(shipped.processWhatNewJSONFile());
  EXPECT_GT(shipped.featureCount(), 0);
}

TEST_F(WhatsNewTest, PagesAndTheirLinks) {
  WhatsNewDialog dialog(registry(), "1.2.0");
  ASSERT_TRUE(dialog.loadFeatures(R"({"features":[
      {"title":"One","images":["a.png","b.png","c.png"]},
      {"title":"Two","link":{"url":"https://example.com/two"}},
      {"title":"Three","link":{"url":"https://example.com/three","text":"READ"}}]})"));
  EXPECT_EQ(dialog.counter(), "1 OF 3");
  EXPECT_EQ(dialog.images(), (QStringList{"qrc:/assets/WhatsNew/a.png", "qrc:/assets/WhatsNew/b.png",
                                           "qrc:/assets/WhatsNew/c.png"}));
  EXPECT_TRUE(dialog.linkUrl().isEmpty());  // no link, none shown
  // Going back on the first page stays at index 0.
  dialog.goBack();
  EXPECT_EQ(dialog.index(), 0);
  dialog.goForward();
  // The second page has a url but no text, so the default text is expected.
  EXPECT_EQ(dialog.linkText(), "LEARN MORE");
  dialog.goForward();
  EXPECT_EQ(dialog.linkText(), "READ");
  EXPECT_TRUE(dialog.lastPage());
  EXPECT_EQ(WhatsNewDialog::versionKey("1.2.0"), "1.2");
  // Only the last component goes, however many there are.
  EXPECT_EQ(WhatsNewDialog::versionKey("10.4.2.1"), "10.4.2");
}

TEST_F(WhatsNewTest, TheSidePanelKeepsTheCurrentRowAmongItsFiveVisibleRows) {
  WhatsNewDialog dialog(registry(), "1.2.0");
  ASSERT_TRUE(dialog.loadFeatures(Features(8)));
  // Stands in for the view's scroll position; follow() applies a target as the panel would and
  // ignores -1.
  double offset = 0;
  auto follow = [&] {
    const double target = dialog.sidePanelTarget(offset);
    if (target >= 0) offset = target;
  };
  for (int i = 0; i < 4; ++i) {
    dialog.goForward();
    follow();
  }
  EXPECT_EQ(offset, 0);  // rows one to five
  // Index 5 falls just past rows 0 to 4, so the panel moves to (5 - 4) * 72 = 72.
  dialog.goForward();  // the sixth
  follow();
  EXPECT_EQ(offset, 72);
  dialog.goForward();  // the seventh
  follow();
  EXPECT_EQ(offset, 144);
  // From index 6 at offset 144 the first visible row is 2. Indexes 5 to 2 need no move; index 1
  // lies above it and gives 1 * 72.
  for (int i = 0; i < 5; ++i) {
    dialog.goBack();
    follow();
  }
  EXPECT_EQ(dialog.index(), 1);
  EXPECT_EQ(offset, 72);  // the second row at the top
}

TEST_F(WhatsNewTest, OnlyDismissAndPagingPastTheEndRecordTheVersion) {
  AppPrefs& prefs = registry().get<AppPrefs>();
  // An older value than the dialog's key "1.2", so a write shows up as a change.
  prefs.prefs().whatsNewVersionShown = "1.1";
  {
    WhatsNewDialog dialog(registry(), "1.2.0");
    ASSERT_TRUE(dialog.loadFeatures(Features(2)));
    dialog.closeWithoutRecording();
    EXPECT_EQ(prefs.prefs().whatsNewVersionShown, "1.1");
  }
  {
    WhatsNewDialog dialog(registry(), "1.2.0");
    ASSERT_TRUE(dialog.loadFeatures(Features(2)));
    dialog.dismiss();
    EXPECT_EQ(prefs.prefs().whatsNewVersionShown, "1.2");
  }
}
