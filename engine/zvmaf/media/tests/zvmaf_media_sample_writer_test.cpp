// The sample writer: its data file against the payloads (cmp), its report file, the closed
// and file-less states, short writes, and collections with their stamps.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/media/zvmaf_media_sample_writer.h"
#include "zvmaf_await.h"
#include "zvmaf_command.h"
#include "zvmaf_media_test_streams.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::media::MutableSample;
using zvmaf::media::Sample;
using Writer = zvmaf::media::Sample::Writer;
namespace proto = zvmaf::media::proto;

// Builds a data sample from the string's own length, so an empty payload and one full of percent
// signs take the same path. EXPECT is used because gtest's ASSERT macros need a void function; a
// failed build is recorded and the sample is returned all the same.
MutableSample DataSample(const std::string& payload) {
  MutableSample sample;
  EXPECT_TRUE(sample.NewMediaSample(proto::SAMPLE_TYPE_DATA_CES, payload.data(), payload.size(), 0, 0));
  return sample;
}

std::string Path(const char* name) { return zvmaf_media_test::ScratchFolder() + "/" + name; }

TEST(SampleWriter, DataFileHoldsThePayloadsAndReportFileTheirReports) {
  SharedPointer<Writer> writer;
  ASSERT_EQ(Writer::Create(writer, Path("data.bin"), Path("report.txt")), zvmaf::STATUS_SUCCESS);
  const MutableSample first = DataSample("first payload;");
  const MutableSample empty = DataSample("");
  // If this payload reached a printf-style call as its format, %n would write through an argument
  // that was not passed.
  MutableSample tricky = DataSample("%n%s%s");
  // Stream-borne text in a report is printed as text, never as a format.
  zvmaf::proto::SequenceInfo info;
  info.set_module_name("%n%s%x");
  // Has to come before the Write, because the report is compared below with the text of the sample
  // including this info.
  tricky.AppendFromBuffer(info);
  EXPECT_EQ(writer->Write(first), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(writer->Write(empty), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(writer->Printf("caller %d\n", 7), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(writer->Write(&tricky), zvmaf::STATUS_SUCCESS);
  // Raw data goes to the data file alone: "|" ends expected.bin but is absent from the expected
  // report, just as "caller 7" is in the report and not in the data.
  EXPECT_EQ(writer->WriteData("|", 1), zvmaf::STATUS_SUCCESS);
  // The cast picks the pointer overload. The refused call must leave nothing behind, since neither
  // file comparison below allows for it.
  EXPECT_EQ(writer->Write(static_cast<const Sample*>(nullptr)), zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
  // The writer stays open while its files are read, so whatever it still buffers has to be pushed
  // out first.
  EXPECT_EQ(writer->Flush(), zvmaf::STATUS_SUCCESS);
  // The kept report is that of the last sample only; the Printf text and the two earlier samples
  // are not in it.
  EXPECT_EQ(writer->GetReport(), Sample(tricky).ToString());
  // 14 bytes of the first payload, none of the empty one, 6 of the tricky one and 1 of raw data
  // make 21, in call order.
  ASSERT_TRUE(zvmaf_media_test::WriteFile(Path("expected.bin"), "first payload;%n%s%s|"));
  EXPECT_EQ(zvmaf_test::RunCommand("cmp " + Path("data.bin") + " " + Path("expected.bin")).exitCode, 0);
  // The empty sample adds no data but still gets its report, and the caller's line stands where it
  // was printed between two samples.
  EXPECT_EQ(zvmaf_media_test::ReadFile(Path("report.txt")),
            first.ToString() + empty.ToString() + "caller 7\n" + tricky.ToString());

  // Opening again truncates both files.
  ASSERT_EQ(writer->Open(Path("data.bin"), Path("report.txt")), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(writer->Close(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(zvmaf_media_test::ReadFile(Path("data.bin")), "");
  EXPECT_EQ(zvmaf_media_test::ReadFile(Path("report.txt")), "");
}

TEST(SampleWriter, ClosedAndFileLessWriters) {
  SharedPointer<Writer> writer;
  ASSERT_EQ(Writer::Create(writer), zvmaf::STATUS_SUCCESS);
  // Starts non-empty to show that a failing GetReport clears the caller's string and does not
  // leave old text in it.
  std::string report = "stale";
  EXPECT_EQ(writer->GetReport(report), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(report, "");
  EXPECT_EQ(writer->WriteData("x", 1), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(writer->Printf("x"), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(writer->Flush(), zvmaf::STATUS_UNOPENED);
  // Write opens a closed writer without files and keeps the report.
  const MutableSample sample = DataSample("abc");
  EXPECT_EQ(writer->Write(sample), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(writer->GetReport(report), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(report, sample.ToString());
  // The same call was refused as unopened above; now that Write has opened the writer it succeeds,
  // even with no data file to receive the byte.
  EXPECT_EQ(writer->WriteData("x", 1), zvmaf::STATUS_SUCCESS);

  testing::internal::CaptureStderr();
  // A single path names the report file, as the error text shows. The pointer still holds the open
  // writer from above, so the last check proves that a failed Create empties it.
  EXPECT_EQ(Writer::Create(writer, Path("missing/folder/report.txt")), zvmaf::STATUS_IO_ERROR);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Opening ReportFile"), std::string::npos);
  EXPECT_NE(errors.find("Error Opening Sample Writer.\n"), std::string::npos);
  EXPECT_FALSE(writer.HasObject());
}

TEST(SampleWriter, AShortDataWriteIsReportedAndTheReportStillWritten) {
  SharedPointer<Writer> writer;
  // On Linux /dev/full opens normally and fails writes for lack of space, so Create succeeds and
  // the error first appears in Write.
  ASSERT_EQ(Writer::Create(writer, "/dev/full", Path("short_report.txt")), zvmaf::STATUS_SUCCESS);
  // 1 << 20 is 1,048,576 bytes, more than a stream buffer usually holds, so the failure shows
  // during Write and not at some later flush.
  const MutableSample big = DataSample(std::string(1 << 20, 'x'));
  testing::internal::CaptureStderr();
  EXPECT_EQ(writer->Write(big), zvmaf::STATUS_IO_ERROR);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error Writing Data to File.\n"), std::string::npos);
  // There is no Flush or Close here: letting go of the writer must itself bring the report to
  // disk.
  writer.reset();
  EXPECT_EQ(zvmaf_media_test::ReadFile(Path("short_report.txt")), big.ToString());
}

TEST(SampleWriterCollection, MembersAndStamps) {
  SharedPointer<Writer::Collection> collection;
  // With -1 no stamp comes by itself, so the exact text matched below holds just the one asked for
  // by hand.
  ASSERT_EQ(Writer::Collection::Create(collection, -1), zvmaf::STATUS_SUCCESS);
  SharedPointer<Writer> member;
  ASSERT_EQ(Writer::Create(member, Path("member_report.txt")), zvmaf::STATUS_SUCCESS);
  SharedPointer<Writer> stranger;
  ASSERT_EQ(Writer::Create(stranger), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(collection->Remove(member), zvmaf::STATUS_NOT_FOUND);
  EXPECT_EQ(collection->Add(SharedPointer<Writer>()), zvmaf::STATUS_NOTHING_TO_DO);
  EXPECT_EQ(collection->Remove(SharedPointer<Writer>()), zvmaf::STATUS_NOTHING_TO_DO);
  EXPECT_EQ(collection->Add(member), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(collection->Add(member), zvmaf::STATUS_DUPLICATE_RESOURCE);
  EXPECT_EQ(collection->Remove(stranger), zvmaf::STATUS_NOT_FOUND);

  EXPECT_EQ(collection->Printf("hello %s\n", "members"), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(collection->WriteTimerReport(), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(member->Flush(), zvmaf::STATUS_SUCCESS);
  const std::string stamped = zvmaf_media_test::ReadFile(Path("member_report.txt"));
  // The times vary from run to run and are matched loosely; the counter, line breaks and
  // indentation are fixed. The dot does not match a newline, so each bracketed text must stay on
  // its line.
  EXPECT_TRUE(std::regex_search(stamped, std::regex("^hello members\n\nTIMER\\[0\\]: [0-9]+\\(S\\) Elapsed:[0-9]+\\.[0-9][0-9]"
                                                    "\\(S\\):[0-9]+\\(MS\\)\n    [0-9:.]+\\(.*\\) [0-9:.]+\\(.*\\)\n\n$")))
      << stamped;

  // With a period the watchdog stamps by itself.
  EXPECT_EQ(collection->SetTimerMS(10), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(collection->GetTimerMS(), 10);
  // TIMER[0] was written by hand, so finding TIMER[2] takes two stamps from the watchdog, about 20
  // ms at this period. Each poll flushes first, as a stamp may still sit in the member's buffer.
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] {
    member->Flush();
    return zvmaf_media_test::ReadFile(Path("member_report.txt")).find("TIMER[2]") != std::string::npos;
  }));
  EXPECT_EQ(collection->SetTimerMS(-1), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(collection->Remove(member), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(collection->Clear(), zvmaf::STATUS_SUCCESS);
}

TEST(SampleWriterCollection, TheGlobalCollection) {
  SharedPointer<Writer::Collection> global;
  ASSERT_TRUE(Writer::Collection::Global::Get(global));
  SharedPointer<Writer::Collection> again;
  ASSERT_TRUE(Writer::Collection::Global::Get(again));
  EXPECT_EQ(global.Get(), again.Get());
  // Holds only while nothing else in this test process has set a period on the shared collection.
  EXPECT_EQ(Writer::Collection::Global::GetTimerMS(), -1);
  SharedPointer<Writer> member;
  ASSERT_EQ(Writer::Create(member), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Writer::Collection::Global::Add(member), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Writer::Collection::Global::Add(member), zvmaf::STATUS_DUPLICATE_RESOURCE);
  // The global collection is shared across the process, so the member is taken out again and not
  // left for later tests.
  EXPECT_EQ(Writer::Collection::Global::Remove(member), zvmaf::STATUS_SUCCESS);
}

}  // namespace
