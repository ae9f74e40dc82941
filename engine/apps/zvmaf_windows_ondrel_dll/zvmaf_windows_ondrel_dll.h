/*
 * The media engine's C interface: the records, callbacks and 32 functions through which the
 * plugin opens players, steers them, and receives pictures, KLV text, program information and
 * log lines. Plain C, so it can be included from C and C++ alike.
 *
 * Ownership: the engine allocates every record and text it hands out and only its own delete
 * functions free them. Texts from ZVMAFStatusToString are static. The caller owns its
 * open-parameter record and its user data; the engine keeps copies only.
 */
#ifndef ZVMAF_WINDOWS_ONDREL_DLL_H
#define ZVMAF_WINDOWS_ONDREL_DLL_H

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(ZVMAF_ONDREL_DLL_BUILD)
#    define ZVMAF_API __declspec(dllexport)
#  else
#    define ZVMAF_API __declspec(dllimport)
#  endif
#else
#  define ZVMAF_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One open player. Opaque; stays valid (and usable for queries) until the process ends. */
typedef struct ZVMAFPlayer ZVMAFPlayer;

/* One delivered sample: a picture when pixels is not NULL, KLV text when data is not NULL.
   Fields of the other kind are not set, except dataLength, which both carry. Freed with
   ZVMAFDeleteSample. */
typedef struct ZVMAFSample {
    int32_t width;
    int32_t height;
    int32_t aspectWidth;
    int32_t aspectHeight;
    int32_t frameRateDen;
    int32_t frameRateNum;
    int32_t pixelFormat;
    /* The first plane's first byte. With the packed picture layout (the default) the planes
       follow one another from here without row padding; with ZVMAF_PICTURE_LAYOUT_PLANES they
       lie where planes and strides say. Owned by the sample held in holder. */
    const uint8_t* pixels;
    /* Engine-private: keeps the sample and its buffer alive until ZVMAFDeleteSample. */
    void* holder;
    /* Bytes at data (KLV), or at pixels (picture): every plane lies whole within them. */
    int32_t dataLength;
    /* KLV JSON text, exactly dataLength bytes, not NUL-terminated. */
    const char* data;
    int32_t pid;
    int32_t dataType;
    int32_t dataSubType;
    /* Pictures, in either layout: the first byte of each plane (planes[0] is pixels) and the
       bytes from one of its rows to the next; NULL and 0 for a plane the format lacks. A plane
       has height rows, a chroma plane of a 4:2:0 format (height + 1) / 2. */
    const uint8_t* planes[4];
    int32_t strides[4];
} ZVMAFSample;

/* One program-information change. Freed with ZVMAFDeleteProgramInfo. */
typedef struct ZVMAFProgramInfo {
    char* pat;                       /* PAT as JSON text, NUL-terminated; NULL when empty */
    int32_t count;                   /* number of programs */
    char** pmts;                     /* count PMT JSON texts (an entry may be NULL) */
    int32_t* selectedAudioStreamIds; /* count entries, -1 when none */
    int32_t* selectedVideoStreamIds; /* count entries, -1 when none */
    int32_t selectedProgramNumber;
} ZVMAFProgramInfo;

/* One log line; it and its texts live only during the log callback. */
typedef struct ZVMAFLogInfo {
    uint32_t level; /* 'FATL', 'ALRT', 'EROR', 'WARN', 'NOTC', 'INFO', 'DEBG' */
    const char* message;
    int32_t errorValue;
    const char* errorText;
} ZVMAFLogInfo;

typedef void (*ZVMAFSampleCallback)(ZVMAFSample* sample, void* userData);
typedef void (*ZVMAFProgramInfoCallback)(ZVMAFProgramInfo* programInfo, void* userData);
typedef int32_t (*ZVMAFLogCallback)(const ZVMAFLogInfo* logInfo, void* userData);

typedef struct ZVMAFOpenPlayerParams {
    int32_t probeSizeBytes;
    uint32_t maxAnalyzeDuration; /* whole seconds */
    int32_t scanAllPmts;
    const char* url;         /* must not be NULL; may be empty */
    const char* decoderName; /* must not be NULL; may be empty */
    int32_t deviceId;
    int32_t pixelFormat; /* enum PixelFormat of the media schema; 671 is RGBA */
    ZVMAFSampleCallback sampleCallback;
    ZVMAFProgramInfoCallback programInfoCallback;
    ZVMAFLogCallback logCallback;
    void* userData;
} ZVMAFOpenPlayerParams;

/* How a player lays out the pictures it delivers (ZVMAFSetPlayerPictureLayout). */
#define ZVMAF_PICTURE_LAYOUT_PACKED 0 /* planes back to back, rows unpadded: one copy per picture */
#define ZVMAF_PICTURE_LAYOUT_PLANES 1 /* the decoder's own buffer, with its row strides: no copy */

/* Statistics pipeline node ids: four characters, the first in the highest byte. */
#define ZVMAF_NODE_ID(a, b, c, d) \
    ((int32_t)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d)))

ZVMAF_API int32_t ZVMAFInitialize(void);
ZVMAF_API const char* ZVMAFStatusToString(int32_t status);

ZVMAF_API ZVMAFPlayer* ZVMAFOpenPlayer(const ZVMAFOpenPlayerParams* params);
ZVMAF_API int32_t ZVMAFClosePlayer(ZVMAFPlayer* player);
ZVMAF_API int32_t ZVMAFStartPlayer(ZVMAFPlayer* player);
ZVMAF_API int32_t ZVMAFStopPlayer(ZVMAFPlayer* player);
ZVMAF_API int32_t ZVMAFPausePlayer(ZVMAFPlayer* player);
ZVMAF_API int32_t ZVMAFUnpausePlayer(ZVMAFPlayer* player);
ZVMAF_API int32_t ZVMAFGetPlayerState(ZVMAFPlayer* player);

ZVMAF_API int32_t ZVMAFSetPlayerProgramNumber(ZVMAFPlayer* player, int32_t programNumber);
ZVMAF_API int32_t ZVMAFSetPlayerVideoStream(ZVMAFPlayer* player, int32_t programNumber, int32_t streamId);
ZVMAF_API int32_t ZVMAFSetPlayerAudioStream(ZVMAFPlayer* player, int32_t programNumber, int32_t streamId);

ZVMAF_API int32_t ZVMAFGetPlayerVolume(ZVMAFPlayer* player);
ZVMAF_API int32_t ZVMAFSetPlayerVolume(ZVMAFPlayer* player, int32_t volume);
ZVMAF_API int32_t ZVMAFMutePlayer(ZVMAFPlayer* player);
ZVMAF_API int32_t ZVMAFUnMutePlayer(ZVMAFPlayer* player);
ZVMAF_API bool ZVMAFGetPlayerMute(ZVMAFPlayer* player);
ZVMAF_API uint32_t ZVMAFGetPlayerLatency(ZVMAFPlayer* player);
ZVMAF_API int32_t ZVMAFSetPlayerLatency(ZVMAFPlayer* player, uint32_t latencyMs);
ZVMAF_API int32_t ZVMAFSetPlayerNoAudio(ZVMAFPlayer* player, bool noAudio);
/* The layout of the pictures delivered from now on (packed until set); 0, or -1004 for a
   layout other than the two above. */
ZVMAF_API int32_t ZVMAFSetPlayerPictureLayout(ZVMAFPlayer* player, int32_t layout);

/* Statistics as JSON text of exactly *length bytes, without a terminating NUL. */
ZVMAF_API const char* ZVMAFGetPlayerInputStats(ZVMAFPlayer* player, int32_t* length);
ZVMAF_API void ZVMAFDeletePlayerInputStats(const char* text);
ZVMAF_API int32_t ZVMAFResetPlayerInputStats(ZVMAFPlayer* player);
ZVMAF_API int32_t ZVMAFResetPlayerInputSRTStats(ZVMAFPlayer* player);
ZVMAF_API const char* ZVMAFGetPlayerIOStats(ZVMAFPlayer* player, int32_t* length, int32_t nodeId);
ZVMAF_API void ZVMAFDeletePlayerIOStats(const char* text);
ZVMAF_API int32_t ZVMAFResetPlayerIOStats(ZVMAFPlayer* player, int32_t nodeId);
ZVMAF_API const char* ZVMAFGetPlayerPipeLineIOStats(ZVMAFPlayer* player, int32_t* length);
ZVMAF_API void ZVMAFDeletePlayerPipeLineIOStats(const char* text);
ZVMAF_API int32_t ZVMAFResetPlayerPipeLineIOStats(ZVMAFPlayer* player);

ZVMAF_API void ZVMAFDeleteSample(ZVMAFSample* sample);
ZVMAF_API void ZVMAFDeleteProgramInfo(ZVMAFProgramInfo* programInfo);

#ifdef __cplusplus
}
#endif

#endif /* ZVMAF_WINDOWS_ONDREL_DLL_H */
