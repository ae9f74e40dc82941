// The tag that opens the demuxer's report lines.
#pragma once

#define ZVMAF_DEMUXER_TAG "ZVMAF:FFMPEG:DEMUXER"
