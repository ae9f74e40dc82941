// The stream-list file against outside readers (jq for the JSON, openssl for the passphrase
// cipher) and the import's rules over a real saved list on disk: nothing changes unless every
// item of the file reads. Also how the UI's documents read numbers, and how they store secrets.
#include "lumenar_app/utils/import_export/import_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrlQuery>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "lumenar_app/utils/import_export/stream_list_file.h"
#include "lumenar_app_common/data/app_prefs_data.h"
#include "lumenar_app_common/data/lineup_scheme_item.h"
#include "lumenar_app_common/data/stream_list_document.h"
#include "ondrel_glint/messages/ondrel_json.h"
#include "services_fixture.h"

using namespace lumenar;
using ondrel_glint::Future;

namespace {

// "-r .version": jq's options, then its filter.
QString Jq(const QString& command, const QString& path) {
  // Leading words that start with a dash become separate arguments and the rest stays one filter,
  // blanks included: "-c [.a[]]" gives "-c" and "[.a[]]". The arguments go to the program
  // directly, without a shell, so the filter needs no quoting.
  QStringList arguments;
  QString filter = command;
  while (filter.startsWith('-')) {
    const qsizetype blank = filter.indexOf(' ');
    arguments << filter.left(blank);
    filter = filter.mid(blank + 1);
  }
  arguments << filter << path;
  QProcess jq;
  jq.start("jq", arguments);
  EXPECT_TRUE(jq.waitForFinished(10000));
  EXPECT_EQ(jq.exitCode(), 0) << jq.readAllStandardError().toStdString();
  // Trimming removes the line feed jq ends its output with.
  return QString::fromUtf8(jq.readAllStandardOutput()).trimmed();
}

// openssl's AES-256-CTR of the PKCS#7-padded text under the built-in key, as Base64.
QString OpenSslEncrypt(const QString& text) {
  QByteArray padded = text.toUtf8();
  // The padding is made by hand because openssl adds none in counter mode. "secretpass1" has 11
  // bytes and gets five bytes of value 5; a text of exactly 16 bytes gets a whole further block of
  // 16.
  const int pad = 16 - static_cast<int>(padded.size() % 16);
  padded.append(pad, static_cast<char>(pad));
  QProcess openssl;
  // The key and start value are handed over in hex and are the same for each call, so equal texts
  // give equal ciphertexts. That is what lets the expected file contents be written out in
  // advance.
  openssl.start("openssl", {"enc", "-aes-256-ctr", "-nosalt", "-K",
                            QByteArray::fromBase64(EncryptionPassphrase::kDefaultKey).toHex(), "-iv",
                            QByteArray::fromBase64(EncryptionPassphrase::kDefaultIv).toHex()});
  EXPECT_TRUE(openssl.waitForStarted(10000));
  openssl.write(padded);
  // openssl reads its input to the end. Without closing the channel it would go on waiting and
  // waitForFinished would run out of time.
  openssl.closeWriteChannel();
  EXPECT_TRUE(openssl.waitForFinished(10000));
  return QString::fromLatin1(openssl.readAllStandardOutput().toBase64());
}

// The permission bits of the file, or -1 when it cannot be looked up, which equals no real mode.
int Mode(const QString& path) {
  struct stat status {};
  return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? static_cast<int>(status.st_mode & 0777) : -1;
}

// An empty uuid leaves the item with what its constructor gave it, so a case that matches by uuid
// has to pass one.
ItemData Item(const QString& name, const QString& url, const QString& uuid = QString()) {
  ItemData item(name, url);
  if (!uuid.isEmpty()) item.uuid = uuid;
  return item;
}

QStringList Names(const QList<ItemData>& items) {
  QStringList names;
  for (const ItemData& item : items) names << item.name;
  return names;
}

// Puts the import and export functions over the fixture's registry and folder, and records what
// they ask of the user interface: the file names offered for replacement and the toasts. `replace`
// is the answer the user would give and starts as a refusal, so a case that wants an overwrite
// must set it first.
class ImportExportTest : public services_testing::ServicesTest {
 protected:
  SavedList& saved() { return registry.get<SavedList>(); }
  QString Path(const QString& name) { return folder.filePath(name); }
  // The assertion in this helper leaves only the helper, so the calling test runs on after a
  // failed open.
  void Write(const QString& name, const QByteArray& bytes) {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // A file that cannot be opened reads as empty, so a caller for whom the two differ checks
  // existence or non-emptiness itself.
  QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  Future<bool> ExportItem(const QString& name, const ItemData& item) {
    return exportStreamListItem(Path(name), item, registry, confirm);
  }
  // Imports with the toast recorded; the output lines are returned.
  std::string Import(const QString& name, ImportOptions option, bool* ok = nullptr) {
    // googletest allows one capture of standard output at a time. A caller must have ended its own
    // before calling this, and the capture ends here before the lines are returned.
    testing::internal::CaptureStdout();
    const bool done = importFile(Path(name), option, registry, [this](const std::optional<ItemData>& item) {
      toasts.push_back(item);
    });
    // Handed out through a pointer because the return value is taken by the output. Callers start
    // their flag at the opposite of what they expect, so a stale value cannot pass.
    if (ok != nullptr) *ok = done;
    return testing::internal::GetCapturedStdout();
  }

  // Answers with a future that is already settled, so an export is finished when its call returns
  // and the tests can look at the result without running an event loop. The answer is read when
  // the question is asked, not when the fixture is built, so changing `replace` between two
  // exports works.
  ReplaceConfirmation confirm = [this](const QString& fileName) {
    asked << fileName;
    return Future<bool>::Ready(replace);
  };
  bool replace = false;
  QStringList asked;
  std::vector<std::optional<ItemData>> toasts;
};

}  // namespace

// Takes one item through the whole round: export, comparison of the bytes, a reading by jq, and
// import. The item is never put into the saved list, so the one entry found at the end can only
// come from the file.
TEST_F(ImportExportTest, OneItemExportsExactlyAndImportsItsPassphraseBack) {
  // The quotation marks and the tab in the name need JSON escapes, which both the byte comparison
  // and jq then check.
  ItemData item = Item("Cam \"1\"\t", "srt://10.0.0.1:9000?passphrase=secretpass1&mode=caller",
                       "6f1c2a4e-0b7d-4c1e-9a3f-2b8d5e7f9a10");
  item.selectedProgramNumber = 2;
  Future<bool> done = ExportItem("list.txt", item);
  // Get comes after these two checks, so an unfinished or failed export ends the test here with a
  // clear message.
  ASSERT_TRUE(done.IsSettled());
  ASSERT_FALSE(done.HasError());
  EXPECT_TRUE(done.Get());
  const QString path = Path("list.lumenar");
  ASSERT_TRUE(QFileInfo::exists(path));
  // The chosen ".txt" name must be replaced, not written beside the other file.
  EXPECT_FALSE(QFileInfo::exists(Path("list.txt")));
  EXPECT_EQ(Mode(path), 0600);

  const QString stored = EncryptionPassphrase::kPrefix + OpenSslEncrypt("secretpass1");
  // The stored address is not the given text: its query comes back as latency, mode, passphrase,
  // with a latency of 20 that the input did not name. The passphrase is its stored form,
  // percent-encoded.
  const QString url = "srt://10.0.0.1:9000?latency=20&mode=caller&passphrase=" + LineupSchemeItem::encodeComponent(stored);
  // The whole file is spelt out, so a change in member order, indentation or the missing final
  // line feed shows. The two dates come from the item itself, since they differ from run to run.
  const QByteArray expected = "{\n"
                              "  \"version\": \"1\",\n"
                              "  \"stream_list\": [\n"
                              "    {\n"
                              "      \"version\": 3,\n"
                              "      \"name\": \"Cam \\\"1\\\"\\t\",\n"
                              "      \"uuid\": \"6f1c2a4e-0b7d-4c1e-9a3f-2b8d5e7f9a10\",\n"
                              "      \"url\": \"" + url.toUtf8() + "\",\n"
                              "      \"creationDate\": \"" + item.creationDate.toIso8601String().toUtf8() + "\",\n"
                              "      \"modifiedDate\": \"" + item.modifiedDate.toIso8601String().toUtf8() + "\",\n"
                              "      \"selectedProgramNumber\": 2,\n"
                              "      \"selectedVideoStreamID\": -1,\n"
                              "      \"selectedAudioStreamID\": -1\n"
                              "    }\n"
                              "  ]\n"
                              "}";
  EXPECT_EQ(Read(path).toStdString(), expected.toStdString());
  // Checks the expectation rather than the file: the colon of the prefix has to be escaped inside
  // the query.
  EXPECT_TRUE(url.contains("passphrase=E1%3A"));

  EXPECT_EQ(Jq("-r .version", path), "1");
  EXPECT_EQ(Jq(".version|type", path), "\"string\"");
  // keys_unsorted gives the members in file order; jq's plain keys would sort them and hide a
  // changed order.
  EXPECT_EQ(Jq("-c [.stream_list[0]|keys_unsorted[]]", path),
            R"(["version","name","uuid","url","creationDate","modifiedDate","selectedProgramNumber","selectedVideoStreamID","selectedAudioStreamID"])");
  EXPECT_EQ(Jq("-c .stream_list[0].name", path), R"("Cam \"1\"\t")");

  bool ok = false;
  // The same file goes back in. The passphrase has to come out as the plain text typed at the
  // start, and the program number has to survive both ways.
  Import("list.lumenar", ImportOptions::MergeStreams, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(saved().savedList().size(), 1);
  LineupSchemeItem model;
  model.deconstructURL(saved().savedList()[0].url);
  EXPECT_EQ(model.passphrase, "secretpass1");
  EXPECT_EQ(saved().savedList()[0].selectedProgramNumber, 2);
}

TEST_F(ImportExportTest, TheWholeListExportsInOrderAndAnEmptyListAsAnEmptyArray) {
  // An empty list is still exported, as a complete file that an import takes. The chosen name has
  // no extension and so gets one.
  Future<bool> empty = exportStreamListAll(Path("none"), registry, confirm);
  ASSERT_TRUE(empty.IsSettled() && !empty.HasError());
  EXPECT_EQ(Read(Path("none.lumenar")).toStdString(), "{\n  \"version\": \"1\",\n  \"stream_list\": []\n}");

  // addToList puts a new stream at the front, so the one added last is exported first.
  saved().addToList("second", "udp://:5000");
  saved().addToList("first", "srt://:7000");
  Future<bool> all = exportStreamListAll(Path("all"), registry, confirm);
  ASSERT_TRUE(all.IsSettled() && !all.HasError());
  EXPECT_EQ(Jq("-c [.stream_list[].name]", Path("all.lumenar")), R"(["first","second"])");

  // Pure path arithmetic, no file is touched. The rows cover an extension replaced, none present,
  // a dot in the folder's name alone, just the last of two extensions replaced, and a name that is
  // already right.
  for (const auto& [chosen, written] : std::vector<std::pair<QString, QString>>{
           {"/exports/list.txt", "/exports/list.lumenar"},
           {"/exports/list", "/exports/list.lumenar"},
           {"/exports.d/list", "/exports.d/list.lumenar"},
           {"/exports/list.tar.gz", "/exports/list.tar.lumenar"},
           {"/exports/list.lumenar", "/exports/list.lumenar"}}) {
    EXPECT_EQ(exportTargetPath(chosen), written) << chosen.toStdString();
  }
}

TEST_F(ImportExportTest, AnExistingFileIsReplacedOnlyWhenTheUserAgrees) {
  Write("list.lumenar", "keep");
  const ItemData item = Item("a", "udp://:5000");
  // The chosen name "list.json" is free, but the file to be written is "list.lumenar", which
  // exists. The question must therefore be about the target, and it passes the bare file name
  // without the folder.
  Future<bool> declined = ExportItem("list.json", item);
  ASSERT_TRUE(declined.IsSettled());  // declining ends the export too
  EXPECT_FALSE(declined.HasError());
  // Declining is a result, not an error: the future holds false and the old bytes stay.
  EXPECT_FALSE(declined.Get());
  EXPECT_EQ(asked, QStringList{"list.lumenar"});
  EXPECT_EQ(Read(Path("list.lumenar")), "keep");

  replace = true;
  Future<bool> replaced = ExportItem("list.json", item);
  ASSERT_TRUE(replaced.IsSettled() && !replaced.HasError());
  EXPECT_TRUE(replaced.Get());
  EXPECT_EQ(Jq("-r .stream_list[0].name", Path("list.lumenar")), "a");
  // The file replaced here was created by Write without any special permissions, so the mode shows
  // that the export's own one applies and the old file's is not inherited.
  EXPECT_EQ(Mode(Path("list.lumenar")), 0600);

  // The folder does not exist. This has to arrive as an error, so that a caller can tell it from a
  // user who said no.
  Future<bool> failed = exportStreamListItem(Path("missing/list"), item, registry, confirm);
  ASSERT_TRUE(failed.IsSettled());
  EXPECT_TRUE(failed.HasError());
}

// The last row is the accepted one: an unfamiliar version and an unrelated member do not matter,
// and a list without streams is still a list. The others fail at the parser, at the top-level
// type, or at the missing or null list.
TEST_F(ImportExportTest, ValidationNeedsAnObjectWithAStreamList) {
  const std::pair<QByteArray, bool> cases[] = {
      {"[]", false},
      {"not json", false},
      {"", false},
      {"{}", false},
      {R"({"stream_list":null})", false},
      {R"({"version":"9","stream_list":[],"other":1})", true},
  };
  for (const auto& [text, valid] : cases) {
    Write("in.lumenar", text);
    testing::internal::CaptureStdout();
    EXPECT_EQ(validateImportFile(Path("in.lumenar")), valid) << text.toStdString();
    // The capture ends before the checks below, so their messages are not swallowed by it.
    const std::string out = testing::internal::GetCapturedStdout();
    // Every refusal says why, with the file.
    EXPECT_EQ(out.rfind("validateImportFile error: ", 0) == 0, !valid) << text.toStdString() << out;
    // The comparison above works in both directions, so a valid file must not print the error line
    // either. The path is looked for in refusals alone.
    if (!valid) {
      EXPECT_NE(out.find(Path("in.lumenar").toStdString()), std::string::npos);
    }
  }
  testing::internal::CaptureStdout();
  EXPECT_FALSE(validateImportFile(Path("absent.lumenar")));
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("validateImportFile error: ", 0), 0u);

  // A file over the bound is refused before it is read, even when it would be good JSON.
  QByteArray huge = R"({"stream_list":[],"pad":")";
  // The padding alone is as long as the bound, 16777216 bytes, so the JSON around it takes the
  // file over. The text would parse and has a list, which leaves its size as the one possible
  // reason.
  huge.append(QByteArray(kMaxImportFileBytes, 'x')).append("\"}");
  Write("huge.lumenar", huge);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(validateImportFile(Path("huge.lumenar")));
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("validateImportFile error: The file is larger", 0), 0u);
}

// Each bad file is refused by the dialog's check and by the import alike, for the same reason,
// and the import leaves the saved list as it was.
TEST_F(ImportExportTest, AnyBadItemAbandonsTheWholeImport) {
  saved().addToList("kept", "udp://:5000");
  // The stored file's bytes are compared as well as the list in memory, so a failed import that
  // saved and then rolled back with any difference would show.
  const QByteArray before = Read(dataFile(SavedList::kFileName));
  const QByteArray good = R"({"name":"good","url":"udp://:1"})";
  QByteArray tooMany = R"({"stream_list":[)";
  // The loop runs to kMaxImportItems inclusive and so makes 10001 items, one past the bound.
  for (int i = 0; i <= kMaxImportItems; ++i) tooMany += (i > 0 ? "," : "") + good;
  tooMany += "]}";
  // Each row pairs a file with a piece of the reason it must be refused for. Several put a good
  // item ahead of the faulty one, to show that items already read are dropped too. The broken JSON
  // row looks for "offset", since the parser's reason tells where it stopped.
  const std::pair<QByteArray, const char*> cases[] = {
      {R"({"stream_list":[)" + good + R"(,{"name":"no address","url":""}]})",
       "Bad Stream item missing Name or URL"},
      {R"({"stream_list":[{"name":"blank address","url":"  "}]})", "Bad Stream item missing Name or URL"},
      {R"({"stream_list":[{"url":7,"name":"a"}]})", "\"url\" is not a text"},
      {tooMany, "more than 10000"},
      {R"({"stream_list":5})", "is not a list"},
      {R"({"stream_list":[)" + good + R"(,{"name":"no url"}]})", "Bad Stream item missing Name or URL"},
      {R"({"stream_list":[)" + good + R"(,{"name":null,"url":"udp://:2"}]})",
       "Bad Stream item missing Name or URL"},
      {R"({"stream_list":[{"name":7,"url":"udp://:2"}]})", "\"name\" is not a text"},
      {R"({"stream_list":[)" + good + R"(,3]})", "not an object"},
      {R"({"stream_list":[{"name":"a","url":"udp://:2","creationDate":"yesterday"}]})", "creationDate"},
      {R"({"stream_list":[{"name":"a","url":"udp://:2","selectedProgramNumber":"1"}]})",
       "selectedProgramNumber"},
      {R"({"stream_list":[)", "offset"},
      // A file whose every stream would not be read as it was written is refused, each named.
      {R"({"stream_list":[{"name":"","url":"srt://:9000?mode=listener&pasphrase=x"}]})",
       "\"srt://:9000?mode=listener&pasphrase=*****\" cannot be imported: Invalid URL: unknown setting pasphrase"},
      {R"({"stream_list":[{"name":"wrapped","url":"srt://:9000?mode=listener&\npassphrase=x"}]})",
       "\"wrapped\" cannot be imported: Invalid URL: a line break or other control character inside the address"},
  };
  for (const auto& [text, reason] : cases) {
    // Shortened because the oversized list runs to some 330,000 bytes.
    SCOPED_TRACE(text.left(120).toStdString());
    Write("bad.lumenar", text);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(validateImportFile(Path("bad.lumenar")));
    const std::string refused = testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused.rfind("validateImportFile error: ", 0), 0u) << refused;
    EXPECT_NE(refused.find(reason), std::string::npos) << refused;
    // The oversized row is what gives this its point: the report may quote the file but not all of
    // it.
    EXPECT_LT(refused.size(), 600u) << "the report is not short";
    // Both options go through the same reading, so neither may touch the list. Replacing matters
    // most here, as it would otherwise lose the kept stream.
    for (ImportOptions option : {ImportOptions::MergeStreams, ImportOptions::ReplaceStreams}) {
      bool ok = true;
      const std::string out = Import("bad.lumenar", option, &ok);
      EXPECT_FALSE(ok) << text.toStdString();
      EXPECT_EQ(out.rfind("importFile error: ", 0), 0u) << out;
      EXPECT_NE(out.find(reason), std::string::npos) << out;
      EXPECT_LT(out.size(), 600u) << "the report is not short";
      EXPECT_EQ(Names(saved().savedList()), QStringList{"kept"});
      EXPECT_EQ(Read(dataFile(SavedList::kFileName)), before);
    }
  }
  // No failed import of either kind may announce a success.
  EXPECT_TRUE(toasts.empty());
  // The bound itself is taken.
  const QByteArray most = tooMany.left(tooMany.size() - 2 - good.size() - 1) + "]}";
  // Built from the refused text by cutting the closing "]}", the last item and the comma before
  // it, which leaves exactly 10000 items. Being off by one on either side of the bound would show
  // in one of the two texts.
  EXPECT_EQ(readImportItems(most.toStdString()).items.size(), kMaxImportItems);
  EXPECT_TRUE(validateImportText(most.toStdString()).valid);

  // The report shows the file's text, but never a stream's passphrase.
  Write("secret.lumenar", R"({"stream_list":[{"name":"s","url":"srt://h:1?passphrase=E1%3AsecretBits"},7]})");
  bool ok = true;
  // The second element, a bare number, makes the import fail, and a failed import is what prints
  // the file's text.
  const std::string out = Import("secret.lumenar", ImportOptions::MergeStreams, &ok);
  EXPECT_FALSE(ok);
  // Finding the address up to the passphrase proves that the text was shown at all; without it the
  // next check could pass on an empty report.
  EXPECT_NE(out.find("srt://h:1?passphrase="), std::string::npos) << out;
  EXPECT_EQ(out.find("secretBits"), std::string::npos) << out;

  // Nor the start of a password where the report's head of the text ends inside it.
  for (int cut : {4, 8, 12}) {
    SCOPED_TRACE(cut);
    // This name hides the list bytes of the outer scope and holds the JSON in front of the
    // padding.
    const QByteArray before = R"({"stream_list":[{"name":")";
    const QByteArray after = R"(","url":"srt://viewer:PwStart)";
    // Fills the stream's name so that "PwStart" ends at character 233 + cut: 237, 241 and 245.
    // Character 240 then lies three letters past it, one short of its end and five short of it. In
    // all three places the "@" that marks a password comes later and is missing from the first 240
    // characters.
    const QByteArray padding(240 - before.size() - after.size() + cut - 7, 'n');
    Write("cut.lumenar", before + padding + after + R"(MoreOfIt@h:1"},7]})");
    const std::string cutOut = Import("cut.lumenar", ImportOptions::MergeStreams, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cutOut.find("PwSt"), std::string::npos) << cutOut;
  }
}

// A stream whose address would not be read as it was written (a mode word no one knows, a
// passphrase one slip off) is left out and named; the file's other streams come in, another
// tool's keys and all.
TEST_F(ImportExportTest, AnImportTakesEveryStreamItCanReadAndNamesEachItRefuses) {
  // Two streams are acceptable and two are not, in alternation. Camera A carries keys from another
  // tool. Camera B has a misspelt mode. The third has a colon where the equals sign belongs, so
  // the passphrase becomes part of a key's name.
  Write("mixed.lumenar", R"({"stream_list":[
      {"name":"Camera A","url":"srt://127.0.0.1:9000?mode=caller&transtype=live&pkt_size=1316"},
      {"name":"Camera B","url":"srt://127.0.0.1:9001?mode=caler"},
      {"name":"","url":"srt://:9002?mode=listener&passphrase:Sekr3tPhrase1"},
      {"name":"Camera D","url":"udp://:5000"}]})");
  const ImportValidation validation = checkImportFile(Path("mixed.lumenar"));
  // Left-out streams do not make the file invalid. They are named in file order, the nameless one
  // by its masked address, and its unknown key is masked too because the secret sits inside it.
  EXPECT_TRUE(validation.valid);
  EXPECT_EQ(validation.refused,
            (QStringList{"\"Camera B\" cannot be imported: Invalid URL: mode must be caller, listener or rendezvous",
                         "\"srt://:9002?mode=listener&*****\" cannot be imported: Invalid URL: unknown setting *****"}));
  for (ImportOptions option : {ImportOptions::MergeStreams, ImportOptions::ReplaceStreams}) {
    // Emptied before each option, so merging and replacing have to give the same two streams.
    saved().clearList();
    bool ok = false;
    const std::string out = Import("mixed.lumenar", option, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out.rfind("importFile left out: \"Camera B\" cannot be imported", 0), 0u) << out;
    EXPECT_EQ(out.find("Sekr3tPhrase1"), std::string::npos) << out;
    ASSERT_EQ(Names(saved().savedList()), (QStringList{"Camera A", "Camera D"}));
    // The address is kept letter for letter, the other tool's keys included.
    EXPECT_EQ(saved().savedList().front().url, "srt://127.0.0.1:9000?mode=caller&transtype=live&pkt_size=1316");
    EXPECT_FALSE(Read(dataFile(SavedList::kFileName)).contains("Sekr3tPhrase1"));
  }
}

// New streams go to the front, so the list starts as a, b. The file updates b where it stands and
// appends the others. Its two items of the same new uuid both come in: the second does not update
// the first.
TEST_F(ImportExportTest, MergeUpdatesByUuidInPlaceAndAppendsTheRestInFileOrder) {
  saved().addItemToList(Item("b", "udp://:2", "uuid-b"));
  saved().addItemToList(Item("a", "udp://:1", "uuid-a"));
  Write("three.lumenar", R"({"stream_list":[
      {"name":"b2","url":"udp://:22","uuid":"uuid-b","selectedProgramNumber":4},
      {"name":"c","url":"udp://:3","uuid":"uuid-new"},
      {"name":"d","url":"udp://:4"},
      {"name":"c again","url":"udp://:5","uuid":"uuid-new"}]})");
  bool ok = false;
  Import("three.lumenar", ImportOptions::MergeStreams, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Names(saved().savedList()), (QStringList{"a", "b2", "c", "d", "c again"}));
  EXPECT_EQ(saved().savedList()[1].selectedProgramNumber, 4);
  // The update takes the address along with the name and the program number.
  EXPECT_EQ(saved().savedList()[1].url, "udp://:22");
  // One toast for the whole import, not one per item.
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_FALSE(toasts[0].has_value());  // several items: the toast offers the list

  // The stored file follows.
  EXPECT_EQ(Jq("-c [.savedList[].name]", dataFile(SavedList::kFileName)), R"(["a","b2","c","d","c again"])");

  // One item: the toast carries the saved entry it updated.
  Write("one.lumenar", R"({"stream_list":[{"name":"a2","url":"udp://:11","uuid":"uuid-a"}]})");
  Import("one.lumenar", ImportOptions::MergeStreams, &ok);
  ASSERT_EQ(toasts.size(), 2u);
  ASSERT_TRUE(toasts[1].has_value());
  EXPECT_EQ(toasts[1]->name, "a2");
  EXPECT_EQ(toasts[1]->uuid, "uuid-a");
  // Still five: the single item matched a saved uuid and added nothing.
  EXPECT_EQ(saved().savedList().size(), 5);

  // Without a toast asked for, none shows.
  ASSERT_TRUE(importFile(Path("one.lumenar"), ImportOptions::MergeStreams, registry, nullptr));
  EXPECT_EQ(toasts.size(), 2u);
}

// The saved list takes no more than kMaxSavedStreams streams from a merge: one that would add
// past them is refused with its reason and changes nothing; one of a whole file of updates to
// a full list is taken, by a lookup per item (the time is printed).
TEST_F(ImportExportTest, AMergePastTheSavedBoundIsRefusedAndAFullOneIsTaken) {
  // Saved stream i has uuid-i, while update i carries uuid-(9999 - i). The updates thus arrive in
  // the reverse of the saved order, and a search from the front for each of them would take about
  // 50 million comparisons.
  QList<ItemData> full;
  QByteArray updates = R"({"stream_list":[)";
  for (int i = 0; i < kMaxSavedStreams; ++i) {
    full.append(Item(QString("s%1").arg(i), QString("udp://:%1").arg(1000 + i), QString("uuid-%1").arg(i)));
    updates += QByteArray(i > 0 ? "," : "") + R"({"name":"t)" + QByteArray::number(i) + R"(","url":"udp://:)" +
               QByteArray::number(1000 + i) + R"(","uuid":"uuid-)" + QByteArray::number(kMaxSavedStreams - 1 - i) +
               R"("})";
  }
  updates += "]}";
  saved().setItems(full);
  saved().saveList();
  Write("updates.lumenar", updates);
  bool ok = false;
  QElapsedTimer merge;
  // The time covers the whole import, with reading, checking and storing, and is printed rather
  // than checked, so a slow machine does not fail the test.
  merge.start();
  Import("updates.lumenar", ImportOptions::MergeStreams, &ok);
  const qint64 mergeMs = merge.elapsed();
  ASSERT_TRUE(ok);
  ASSERT_EQ(saved().savedList().size(), kMaxSavedStreams);
  // uuid-0 is carried by the last update, t9999, and uuid-9999 by the first, t0. Finding them at
  // the two ends shows that each entry was updated in its own place.
  EXPECT_EQ(saved().savedList().first().name, QString("t%1").arg(kMaxSavedStreams - 1));
  EXPECT_EQ(saved().savedList().last().name, "t0");
  std::printf("a merge of %d updates into %d saved streams took %lld ms\n", kMaxSavedStreams, kMaxSavedStreams,
              static_cast<long long>(mergeMs));

  const QByteArray before = Read(dataFile(SavedList::kFileName));
  // One new stream and one update. Only the new one counts, so the merge would reach 10001, the
  // number the reason names.
  Write("one_more.lumenar", R"({"stream_list":[{"name":"new","url":"udp://:1","uuid":"uuid-new"},)"
                            R"({"name":"t0 again","url":"udp://:2","uuid":"uuid-0"}]})");
  QString reason;
  // Import does not hand out the failure text, so this call captures the output itself and passes
  // the pointer for the reason.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(importFile(Path("one_more.lumenar"), ImportOptions::MergeStreams, registry, nullptr, &reason));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(reason, "The saved list holds at most 10000 streams: this merge would make 10001.");
  EXPECT_EQ(out.rfind("importFile error: The saved list holds at most 10000 streams", 0), 0u) << out;
  EXPECT_EQ(saved().savedList().size(), kMaxSavedStreams);
  EXPECT_EQ(saved().savedList().first().name, QString("t%1").arg(kMaxSavedStreams - 1));  // nor the update
  EXPECT_EQ(Read(dataFile(SavedList::kFileName)), before);

  // Replacing takes a file of the bound's size whatever the list held.
  Write("replace.lumenar", R"({"stream_list":[{"name":"only","url":"udp://:1","uuid":"uuid-new"}]})");
  // The list is full and its old streams are not counted, as they go.
  Import("replace.lumenar", ImportOptions::ReplaceStreams, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Names(saved().savedList()), QStringList{"only"});
}

TEST_F(ImportExportTest, ReplaceKeepsTheFileItemsAsTheyAre) {
  saved().addToList("old", "udp://:1");
  // Two items share a uuid. Replacing matches nothing by uuid, so both stay, in file order.
  Write("dupes.lumenar", R"({"stream_list":[{"name":"x","url":"udp://:1","uuid":"u"},{"name":"y","url":"udp://:2","uuid":"u"}]})");
  bool ok = false;
  Import("dupes.lumenar", ImportOptions::ReplaceStreams, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Names(saved().savedList()), (QStringList{"x", "y"}));

  Write("empty.lumenar", R"({"stream_list":[]})");
  // A file without streams is valid, and replacing by it empties the list, on disk too. It still
  // shows a toast, and as there is no single item to name, the toast comes without one.
  Import("empty.lumenar", ImportOptions::ReplaceStreams, &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(saved().savedList().isEmpty());
  EXPECT_EQ(Jq("-c .savedList", dataFile(SavedList::kFileName)), "[]");
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_FALSE(toasts[1].has_value());
}

TEST_F(ImportExportTest, PassphrasesOfOlderItemsAreDecryptedByTheirVersion) {
  const EncryptionPassphrase& crypt = registry.get<EncryptionPassphrase>();
  // The ciphertext is percent-encoded, as Base64 can contain characters that mean something else
  // in a query.
  const QString whole = LineupSchemeItem::encodeComponent(crypt.encryptData("oldsecret12"));
  const QByteArray text = R"({"stream_list":[
      {"version":1,"name":"v1","url":"srt://10.0.0.1:9000?passphrase=)" + whole.toUtf8() + R"("},
      {"version":3,"name":"v3","url":"srt://10.0.0.1:9001?passphrase=plainsecret1"}]})";
  Write("old.lumenar", text);
  bool ok = false;
  // Replacing keeps file order, so entry 0 is the version 1 item and entry 1 the version 3 one.
  // The second one's passphrase is plain in spite of its version and has to be kept as it stands,
  // not run through the cipher.
  Import("old.lumenar", ImportOptions::ReplaceStreams, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(saved().savedList().size(), 2);
  LineupSchemeItem first, second;
  first.deconstructURL(saved().savedList()[0].url);
  second.deconstructURL(saved().savedList()[1].url);
  EXPECT_EQ(first.passphrase, "oldsecret12");
  EXPECT_EQ(second.passphrase, "plainsecret1");
}

// Every number of a document reads as the double nearest to it, however many digits it has,
// or refuses the document with a reason when the double's range cannot hold it: the same in
// the preferences, a list document and an import file. The expected values are the
// compiler's own readings of the same texts.
TEST(JsonNumbers, ReadExactlyOrRefusedInEveryDocument) {
// The argument is used twice, once as text for the parser and once as a literal for the compiler,
// so text and expected value cannot drift apart.
#define NUMBER(x) #x, x, nullptr
// The number appears as text alone, with 0.0 as a filler, so the compiler never has to convert a
// literal outside a double's range.
#define REFUSED(x, why) #x, 0.0, why
  // The refused rows lie just or far outside the range: the smallest double above zero is about
  // 4.94e-324, so 6.01e-332 cannot be held. 0e-400 has the same sort of exponent but is exactly
  // zero and is read. The smallest and the largest double themselves are among the accepted rows.
  const struct {
    const char* text;
    double value;
    const char* refusal;
  } cases[] = {
      {REFUSED(6.01333333333333333333e-332, "Number too small to be stored in double.")},
      {REFUSED(-2.5e-350, "Number too small to be stored in double.")},
      {REFUSED(1e-400, "Number too small to be stored in double.")},
      {REFUSED(1.7976931348623159e308, "Number too big to be stored in double.")},
      {REFUSED(123456789012345678901234567890.5e300, "Number too big to be stored in double.")},
      {REFUSED(1e400, "Number too big to be stored in double.")},
      {NUMBER(0.10000000000000001)},
      {NUMBER(29.970029970029969)},
      {NUMBER(1.234567890123456789012345678901234567890)},
      {NUMBER(9.8765432109876543210987654321098765432e-300)},
      {NUMBER(6.0133333333333333333333333333333333333e-308)},
      {NUMBER(1.7976931348623157e308)},
      {NUMBER(2.2250738585072011e-308)},
      {NUMBER(4.9406564584124654e-324)},
      {NUMBER(0e-400)},
      {NUMBER(-0.0)},
  };
#undef NUMBER
#undef REFUSED
  // Compares bit patterns because == calls -0.0 and 0.0 equal, and a lost sign would go unseen.
  const auto bits = [](double d) { return std::bit_cast<uint64_t>(d); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string number = c.text;
    rapidjson::Document document;
    std::string refusal;
    try {
      // The bracket in front puts the number at offset 1, the place the refusal has to name.
      ondrel_glint::ParseJson("[" + number + "]", document);
      EXPECT_EQ(bits(document[0].GetDouble()), bits(c.value));
    } catch (const ondrel_glint::FormatError& error) {
      refusal = error.what();
    }
    // A null reason marks a number that must be read; an unexpected refusal and a missing one both
    // fail here.
    EXPECT_EQ(refusal.empty(), c.refusal == nullptr) << refusal;
    if (c.refusal != nullptr) {
      EXPECT_EQ(refusal, std::string(c.refusal) + " at offset 1");
    }

    std::string why;
    const std::string prefsText = R"({"eulaDisplayed":true,"volume":)" + number + "}";
    const auto prefs = AppPrefsData::fromJsonText(prefsText, "/d", &why);
    ASSERT_EQ(prefs.has_value(), c.refusal == nullptr) << why;
    if (prefs) {
      EXPECT_EQ(bits(prefs->volume), bits(c.value));
    } else {
      // The offset counts from the start of the whole text, so it is looked up there and not
      // written as a number.
      EXPECT_EQ(why, std::string(c.refusal) + " at offset " + std::to_string(prefsText.find(number)));
    }

    // Sits in a member called "x", which no field of the item takes. Even there a number out of
    // range refuses the whole document, because it is the parser that stops.
    const std::string item = R"({"name":"a","url":"udp://:1","x":)" + number + "}";
    why.clear();
    const auto list = readStreamList(kRecentListKey, R"({"recentList":[)" + item + "]}", &why);
    EXPECT_EQ(list.has_value(), c.refusal == nullptr) << why;
    if (!list) {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }

    const std::string file = R"({"version":"1","stream_list":[)" + item + "]}";
    const ImportValidation validation = validateImportText(file);
    const ImportItems read = readImportItems(file);
    EXPECT_EQ(validation.valid, c.refusal == nullptr);
    EXPECT_EQ(read.ok(), c.refusal == nullptr) << read.error.toStdString();
    if (c.refusal != nullptr) {
      // Compared by its start, since the offset follows the reason.
      EXPECT_TRUE(validation.error.startsWith(c.refusal)) << validation.error.toStdString();
      EXPECT_EQ(read.error, validation.error);
    }
  }

  // Integers read exactly as far as 64 bits hold them, and as the nearest double beyond.
  rapidjson::Document document;
  ondrel_glint::ParseJson(
      "[9007199254740993,-9223372036854775808,18446744073709551615,18446744073709551616,-0]", document);
  // This is 2 to the 53rd plus 1, which a double would round to ...992, so the exact value shows
  // that it was not read through one.
  EXPECT_EQ(document[0].GetUint64(), 9007199254740993u);
  EXPECT_EQ(document[1].GetInt64(), INT64_MIN);
  EXPECT_EQ(document[2].GetUint64(), UINT64_MAX);
  // One more than 64 bits can hold without a sign, so it becomes a double; being a power of two it
  // is still exact.
  EXPECT_TRUE(document[3].IsDouble());
  EXPECT_EQ(document[3].GetDouble(), 18446744073709551616.0);
  // Without a fraction or exponent "-0" is an integer and loses its sign, unlike the -0.0 in the
  // table above.
  EXPECT_TRUE(document[4].IsInt());
  EXPECT_EQ(document[4].GetInt(), 0);
}

// Every value that the masking rule counts as secret reaches the list documents and the
// export file only as "E1:" and openssl's ciphertext of its text, and reads back as it was;
// the SRT passphrase keeps its own stored form, and plain values of older files read as they
// stand.
TEST_F(ImportExportTest, EverySecretIsStoredEncryptedAndReadBack) {
  // Each row has an address and the pieces of it that must not be stored in the clear. The pieces
  // are spelt as in the address: the "%20" in the first is part of the text that is encrypted, not
  // a blank. The SRT passphrase is absent from its row because its stored form is checked on its
  // own further down.
  const struct {
    const char* url;
    std::vector<const char*> secrets;
  } cases[] = {
      {"rist://127.0.0.1:5000?secret=RistSecret%201&aes-type=128&buffer=100", {"RistSecret%201"}},
      {"qvtp://127.0.0.1:5001?key=00112233445566778899aabbccddeeff&keyid=7",
       {"00112233445566778899aabbccddeeff", "7"}},
      {"rtsp://viewer:pa/ss#1@cam.local:554/live", {"pa/ss#1"}},
      // A second "pass…" key would be the passphrase the transport uses; "pwd" is a secret it
      // does not read, kept beside the passphrase. (An import refuses the address: below.)
      {"srt://10.0.0.1:9000?latency=20&mode=caller&passphrase=SrtPassphrase1&pwd=OtherSrtSecret",
       {"OtherSrtSecret"}},
  };
  // Each stream goes to the front, so the list holds the rows in reverse; what follows compares
  // with this list and not with the table.
  for (const auto& c : cases) saved().addToList("", c.url);
  const QList<ItemData> items = saved().savedList();
  const Future<bool> exported = exportStreamListAll(Path("all.lumenar"), registry, confirm);
  ASSERT_TRUE(exported.IsSettled() && !exported.HasError());
  for (const QString& path : {dataFile(SavedList::kFileName), Path("all.lumenar")}) {
    SCOPED_TRACE(path.toStdString());
    const QByteArray stored = Read(path);
    // An unreadable file would read as empty and pass the checks for absent secrets, so it is
    // ruled out first.
    ASSERT_FALSE(stored.isEmpty());
    for (const auto& c : cases) {
      for (const char* secret : c.secrets) {
        // The one-digit secret "7" can turn up in any date or port, so its absence proves nothing.
        // For it only the encrypted form is looked for.
        if (std::string(secret).size() > 1) {
          EXPECT_FALSE(stored.contains(secret)) << stored.toStdString();
        }
        // Base64 can hold "+", "/" and "=", which are escaped in an address along with the
        // prefix's colon.
        const QString expected =
            "E1%3A" + QString::fromLatin1(QUrl::toPercentEncoding(OpenSslEncrypt(secret)));
        EXPECT_TRUE(stored.contains(expected.toUtf8())) << secret << "\n" << stored.toStdString();
      }
    }
    EXPECT_FALSE(stored.contains("SrtPassphrase1"));
    EXPECT_TRUE(stored.contains(QUrl::toPercentEncoding("E1:" + OpenSslEncrypt("SrtPassphrase1"))));
  }

  // Read back at start-up, and imported from the export; but the addresses with a key their
  // transport does not read (the SRT "pwd", the qvtp "keyid"), which an import leaves out, named.
  SavedList again(registry);
  // A second list over the same registry reads the stored file as a fresh start would. It has to
  // load before the import below, which writes a shorter list to the same file.
  Run(again.initializeSavedList());
  saved().clearList();
  bool ok = false;
  const std::string out = Import("all.lumenar", ImportOptions::ReplaceStreams, &ok);
  EXPECT_TRUE(ok);
  EXPECT_NE(out.find("unknown setting pwd"), std::string::npos) << out;
  // The qvtp key's name is masked in the report, while the SRT one is shown as written.
  EXPECT_NE(out.find("unknown setting *****"), std::string::npos) << out;
  ASSERT_EQ(again.savedList().size(), items.size());
  // Four streams were saved and two are refused at import, so two remain.
  ASSERT_EQ(saved().savedList().size(), items.size() - 2);
  for (qsizetype i = 0; i < items.size(); ++i) EXPECT_EQ(again.savedList()[i].url, items[i].url);
  // Looked up by address instead of position, because the two left out shift the places of the
  // others.
  for (const ItemData& item : saved().savedList()) {
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const ItemData& i) { return i.url == item.url; }));
  }

  // A document of an older version, its secrets in the clear.
  Write("data/" + QString(SavedList::kFileName),
        R"({"savedList":[{"name":"old","url":"rist://h:1?secret=Plain1&pw=E1%3Anot-base64"}]})");
  // Loading again into the same object has to drop the four streams it held. The "pw" value has
  // the stored form's prefix but nothing behind it that decodes, and it must come back unchanged
  // rather than emptied or refused.
  Run(again.initializeSavedList());
  ASSERT_EQ(again.savedList().size(), 1);
  EXPECT_EQ(again.savedList()[0].url, "rist://h:1?secret=Plain1&pw=E1%3Anot-base64");
}
