// Opening a recording file: a readable file opens with the recording source kind, a missing
// one or an empty path does not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer2.h"

namespace {

// Creates the media-demuxer adapter from a URL and takes it through open, start, read and close.
// The empty temporary file is enough to open, and a read with timeout 1 then ends in
// STATUS_TIMEDOUT. Close puts the source kind back to the default and makes later reads fail as
// unopened. The failing paths reuse the same pointer, so they also show that a failed Create
// leaves no earlier demuxer in it.
TEST(RecordingDeMuxer, OpensAReadableFileAndReportsTheRecordingSourceKind) {
  char path[] = "/tmp/zvmf_demuxer2_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);

  zvmaf::SharedPointer<zvmaf::media::DeMuxer> demuxer;
  zvmaf::media::DeMuxer::OpenParams params;
  params.url = path;
  ASSERT_EQ(zvmaf::zvmf::DeMuxer2::Create(demuxer, params), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(demuxer->GetSourceKind(), zvmaf::media::DeMuxer::SOURCE_KIND_RECORDING);
  EXPECT_EQ(demuxer->Start(), zvmaf::STATUS_SUCCESS);
  zvmaf::media::Sample sample;
  EXPECT_EQ(demuxer->GetBitStream(sample, 1), zvmaf::STATUS_TIMEDOUT);
  EXPECT_EQ(demuxer->Close(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(demuxer->GetSourceKind(), zvmaf::media::DeMuxer::SOURCE_KIND_DEFAULT);
  EXPECT_EQ(demuxer->GetBitStream(sample, 1), zvmaf::STATUS_UNOPENED);
  unlink(path);

  for (const char* bad : {"", "/nonexistent/recording.zvmf"}) {
    params.url = bad;
    EXPECT_LT(zvmaf::zvmf::DeMuxer2::Create(demuxer, params), 0) << bad;
    EXPECT_FALSE(demuxer.HasObject());
  }
}

}  // namespace
