// The FFmpeg build extension: 35 entry points of the engine's FFmpeg build (prefixes
// QVAVCodec_, QVAVFormat_, QVAVUtil_) that the entry-point table binds beside the public
// functions. Ours are written on FFmpeg's public API and, where FFmpeg keeps the data
// private, on our own parsing: the MPEG-4 AudioSpecificConfig, and the program-table fields
// that a format context carries in its side record (zvmaf_ffmpeg_format_fields.h).
//
// They have C linkage, so the table can also resolve them by name, and stay inside the
// engine library (hidden like everything that is not the C interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"

// What QVAVUtil_AVFrameSideData_GetSideDataR fills: 128 bytes, the side-data type in the
// second 32-bit word, the payload pointer at byte 16 and its size at byte 24.
struct QVAVFrameSideDataR {
  uint32_t magic;
  int32_t type;
  int64_t reserved0;
  const uint8_t* data;
  int32_t size;
  uint8_t reserved1[100];
};
static_assert(sizeof(QVAVFrameSideDataR) == 128, "the side-data record is 128 bytes");

// 'NVID', the first and last word of the NVIDIA configuration record.
#define QVAVCODEC_NVIDIA_CONFIG_CHECK_MAGIC 0x4E564944u
// 'VAAP', the same for the VAAPI record.
#define QVAVCODEC_VAAPI_CONFIG_CHECK_MAGIC 0x56414150u

// The NVIDIA video features of the build: 76 bytes, 32-bit integers but for the pointer to
// the pixel formats of its NVIDIA frames (ended by AV_PIX_FMT_NONE, owned by FFmpeg).
struct AVNVConfigInfo {
  uint32_t magic1;
  int32_t nvdec_enabled;
  int32_t dec_h264;
  int32_t dec_hevc;
  int32_t dec_mjpeg;
  int32_t dec_mpeg1;
  int32_t dec_mpeg2;
  int32_t dec_mpeg4;
  int32_t dec_vc1;
  int32_t dec_vp8;
  int32_t dec_vp9;
  int32_t dec_wmv3;
  int32_t nvenc_enabled;
  const enum AVPixelFormat* pix_fmts;
  int32_t enc_h264;
  int32_t enc_hevc;
  uint32_t magic2;
};
static_assert(sizeof(AVNVConfigInfo) == 76 + 4, "the record ends on the pointer's alignment");

// The VAAPI decoding features of the build.
struct AVVAAPIConfigInfo {
  uint32_t magic1;
  int32_t vaapi_enabled;
  int32_t dec_h264;
  int32_t dec_hevc;
  int32_t dec_mjpeg;
  int32_t dec_mpeg2;
  int32_t dec_mpeg4;
  int32_t dec_vc1;
  int32_t dec_vp8;
  int32_t dec_vp9;
  int32_t dec_av1;
  uint32_t magic2;
};

// The decoded MPEG-4 AudioSpecificConfig of an AAC, AAC LATM or MPEG-4 ALS stream.
struct QVAVMPEG4AudioConfig;

extern "C" {

// Packets: the picture type of an encoded packet, carried as its quality statistics.
int QVAVCodec_AVPacket_SetPictureType(AVPacket* packet, int pictureType);
int QVAVCodec_AVPacket_GetPictureType(const AVPacket* packet);
// 0 with the record filled and both magics set; a negative FFmpeg error for a null record.
int QVAVCodec_GetNVidiaConfigInfo(AVNVConfigInfo* info);
int QVAVCodec_GetVAAPIConfigInfo(AVVAAPIConfigInfo* info);

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, not reflected, start 0xFFFFFFFF, no final xor).
uint32_t QVAVUtil_CalculateCRC_IEEE32(const uint8_t* data, size_t length);
// Continues a running CRC-32/MPEG-2 with more bytes.
uint32_t QVAVUtil_CalculateCRCBlock_IEEE32(uint32_t crc, const uint8_t* data, size_t length);
// Copies type, payload pointer and size of a frame's side data into the record; 0 on success.
int QVAVUtil_AVFrameSideData_GetSideDataR(const AVFrameSideData* sideData, QVAVFrameSideDataR* record,
                                          int type);
// 0 when FFmpeg's integer base-2 logarithm is right.
int QVAVUtil_TestLog2(void);

// The PMT descriptors of the context's side record: a copy of `length` bytes becomes the
// program (or the stream's) descriptor; 0 on success, a negative FFmpeg error otherwise.
int QVAVFormat_AllocPMTProgramDescriptor(AVFormatContext* context, const uint8_t* data, int length);
void QVAVFormat_FreePMTProgramDescriptor(AVFormatContext* context);
int QVAVFormat_AllocPMTStreamDescriptor(AVFormatContext* context, const AVStream* stream,
                                        const uint8_t* data, int length);
void QVAVFormat_FreePMTStreamDescriptor(AVFormatContext* context, const AVStream* stream);
// FFmpeg's name of a media type, "klv" and "timed_id3" for the build's own; never null.
const char* QVAVFormat_GetMediaTypeName(int mediaType);
const char* QVAVFormat_GetCodecName(enum AVCodecID codecID);
void QVAVFormat_PrintPacket(FILE* stream, const AVPacket* packet, const AVStream* avStream, int dumpPayload);
// Drops buffered packets and parser state of an input.
int QVAVFormat_read_frame_flush(AVFormatContext* context);
// Bytes read (written) so far by the context's I/O; 0 or less when unknown.
int64_t QVAVFormat_GetBytesRead(const AVFormatContext* context);
int64_t QVAVFormat_GetBytesWritten(const AVFormatContext* context);

// Never null.
QVAVMPEG4AudioConfig* QVAVFormat_MPEG4AudioConfig_Create(void);
// Frees the object and sets the pointer null; a null pointer does nothing.
void QVAVFormat_MPEG4AudioConfig_DestroyP(QVAVMPEG4AudioConfig** config);
// Non-zero when the parameters' extradata decoded as an AudioSpecificConfig.
int QVAVFormat_MPEG4AudioConfig_Decode(QVAVMPEG4AudioConfig* config, const AVCodecParameters* parameters);
void QVAVFormat_MPEG4AudioConfig_Reset(QVAVMPEG4AudioConfig* config);
int QVAVFormat_MPEG4AudioConfig_HasData(const QVAVMPEG4AudioConfig* config);
int QVAVFormat_MPEG4AudioConfig_GetObjectType(const QVAVMPEG4AudioConfig* config);
int QVAVFormat_MPEG4AudioConfig_GetSamplingIndex(const QVAVMPEG4AudioConfig* config);
// The rate the decoder puts out: the SBR rate when SBR is signalled.
int QVAVFormat_MPEG4AudioConfig_GetSampleRate(const QVAVMPEG4AudioConfig* config);
int QVAVFormat_MPEG4AudioConfig_GetChannelConfig(const QVAVMPEG4AudioConfig* config);
int QVAVFormat_MPEG4AudioConfig_GetSBR(const QVAVMPEG4AudioConfig* config);
int QVAVFormat_MPEG4AudioConfig_GetExtObjectType(const QVAVMPEG4AudioConfig* config);
int QVAVFormat_MPEG4AudioConfig_GetExtSamplingIndex(const QVAVMPEG4AudioConfig* config);
int QVAVFormat_MPEG4AudioConfig_GetExtSampleRate(const QVAVMPEG4AudioConfig* config);
// The channel configuration of what the decoder puts out: 2 for parametric stereo.
int QVAVFormat_MPEG4AudioConfig_GetChanConfig(const QVAVMPEG4AudioConfig* config);
// The channels the decoder puts out: 2 for parametric stereo.
int QVAVFormat_MPEG4AudioConfig_GetChannels(const QVAVMPEG4AudioConfig* config);
int QVAVFormat_MPEG4AudioConfig_GetPS(const QVAVMPEG4AudioConfig* config);
int QVAVFormat_MPEG4AudioConfig_GetFrameLengthShort(const QVAVMPEG4AudioConfig* config);

}  // extern "C"
