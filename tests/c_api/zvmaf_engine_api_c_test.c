/*
 * The engine library as a C host sees it: loaded with dlopen, its functions resolved with
 * dlsym, the records laid out as the header declares them, and nothing but the 33 functions
 * exported. Run as: zvmaf_engine_api_c_test <library>
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <math.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "zvmaf_windows_ondrel_dll.h"

static int failures = 0;

#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                               \
        }                                                             \
    } while (0)

static const char* const kExports[] = {
    "ZVMAFClosePlayer", "ZVMAFDeletePlayerIOStats", "ZVMAFDeletePlayerInputStats",
    "ZVMAFDeletePlayerPipeLineIOStats", "ZVMAFDeleteProgramInfo", "ZVMAFDeleteSample",
    "ZVMAFGetPlayerIOStats", "ZVMAFGetPlayerInputStats", "ZVMAFGetPlayerLatency",
    "ZVMAFGetPlayerMute", "ZVMAFGetPlayerPipeLineIOStats", "ZVMAFGetPlayerState",
    "ZVMAFGetPlayerVolume", "ZVMAFInitialize", "ZVMAFMutePlayer", "ZVMAFOpenPlayer",
    "ZVMAFPausePlayer", "ZVMAFResetPlayerIOStats", "ZVMAFResetPlayerInputSRTStats",
    "ZVMAFResetPlayerInputStats", "ZVMAFResetPlayerPipeLineIOStats",
    "ZVMAFSetPlayerAudioStream", "ZVMAFSetPlayerLatency", "ZVMAFSetPlayerNoAudio",
    "ZVMAFSetPlayerPictureLayout", "ZVMAFSetPlayerProgramNumber", "ZVMAFSetPlayerVideoStream", "ZVMAFSetPlayerVolume",
    "ZVMAFStartPlayer", "ZVMAFStatusToString", "ZVMAFStopPlayer", "ZVMAFUnMutePlayer",
    "ZVMAFUnpausePlayer",
};
#define EXPORT_COUNT (sizeof(kExports) / sizeof(kExports[0]))

/* The records keep the default x86-64 C layout the plugin was built against. */
static void CheckLayout(void) {
    CHECK(offsetof(ZVMAFOpenPlayerParams, probeSizeBytes) == 0);
    CHECK(offsetof(ZVMAFOpenPlayerParams, maxAnalyzeDuration) == 4);
    CHECK(offsetof(ZVMAFOpenPlayerParams, scanAllPmts) == 8);
    CHECK(offsetof(ZVMAFOpenPlayerParams, url) == 16);
    CHECK(offsetof(ZVMAFOpenPlayerParams, decoderName) == 24);
    CHECK(offsetof(ZVMAFOpenPlayerParams, deviceId) == 32);
    CHECK(offsetof(ZVMAFOpenPlayerParams, pixelFormat) == 36);
    CHECK(offsetof(ZVMAFOpenPlayerParams, sampleCallback) == 40);
    CHECK(offsetof(ZVMAFOpenPlayerParams, programInfoCallback) == 48);
    CHECK(offsetof(ZVMAFOpenPlayerParams, logCallback) == 56);
    CHECK(offsetof(ZVMAFOpenPlayerParams, userData) == 64);
    CHECK(sizeof(ZVMAFOpenPlayerParams) == 72);

    CHECK(offsetof(ZVMAFSample, width) == 0);
    CHECK(offsetof(ZVMAFSample, pixelFormat) == 24);
    CHECK(offsetof(ZVMAFSample, pixels) == 32);
    CHECK(offsetof(ZVMAFSample, holder) == 40);
    CHECK(offsetof(ZVMAFSample, dataLength) == 48);
    CHECK(offsetof(ZVMAFSample, data) == 56);
    CHECK(offsetof(ZVMAFSample, pid) == 64);
    CHECK(offsetof(ZVMAFSample, dataType) == 68);
    CHECK(offsetof(ZVMAFSample, dataSubType) == 72);
    CHECK(offsetof(ZVMAFSample, planes) == 80);
    CHECK(offsetof(ZVMAFSample, strides) == 112);
    CHECK(sizeof(ZVMAFSample) == 128);

    CHECK(offsetof(ZVMAFProgramInfo, pat) == 0);
    CHECK(offsetof(ZVMAFProgramInfo, count) == 8);
    CHECK(offsetof(ZVMAFProgramInfo, pmts) == 16);
    CHECK(offsetof(ZVMAFProgramInfo, selectedAudioStreamIds) == 24);
    CHECK(offsetof(ZVMAFProgramInfo, selectedVideoStreamIds) == 32);
    CHECK(offsetof(ZVMAFProgramInfo, selectedProgramNumber) == 40);
    CHECK(sizeof(ZVMAFProgramInfo) == 48);

    CHECK(offsetof(ZVMAFLogInfo, level) == 0);
    CHECK(offsetof(ZVMAFLogInfo, message) == 8);
    CHECK(offsetof(ZVMAFLogInfo, errorValue) == 16);
    CHECK(offsetof(ZVMAFLogInfo, errorText) == 24);
    CHECK(sizeof(ZVMAFLogInfo) == 32);
    CHECK(sizeof(bool) == 1);
}

static int CompareNames(const void* a, const void* b) {
    return strcmp(*(const char* const*)a, *(const char* const*)b);
}

/* nm's list of defined dynamic symbols is exactly the 32 functions. */
static void CheckExportList(const char* library) {
    char command[4096];
    snprintf(command, sizeof(command), "nm -D --defined-only '%s'", library);
    FILE* nm = popen(command, "r");
    CHECK(nm != NULL);
    if (nm == NULL) return;
    char* names[256];
    size_t count = 0;
    char line[1024];
    while (fgets(line, sizeof(line), nm) != NULL && count < 256) {
        char address[64], type[8], name[512];
        if (sscanf(line, "%63s %7s %511s", address, type, name) == 3) {
            names[count++] = strdup(name);
        }
    }
    pclose(nm);
    CHECK(count == EXPORT_COUNT);
    qsort(names, count, sizeof(names[0]), CompareNames);
    for (size_t i = 0; i < count && i < EXPORT_COUNT; ++i) {
        if (strcmp(names[i], kExports[i]) != 0) {
            fprintf(stderr, "unexpected export '%s' (expected '%s')\n", names[i], kExports[i]);
            ++failures;
        }
    }
    for (size_t i = 0; i < count; ++i) free(names[i]);
}

/* The functions this program calls, resolved by name. */
static struct {
    int32_t (*initialize)(void);
    const char* (*statusToString)(int32_t);
    ZVMAFPlayer* (*open)(const ZVMAFOpenPlayerParams*);
    int32_t (*close)(ZVMAFPlayer*);
    int32_t (*start)(ZVMAFPlayer*);
    int32_t (*stop)(ZVMAFPlayer*);
    int32_t (*getState)(ZVMAFPlayer*);
    int32_t (*setVolume)(ZVMAFPlayer*, int32_t);
    int32_t (*getVolume)(ZVMAFPlayer*);
    uint32_t (*getLatency)(ZVMAFPlayer*);
    const char* (*getIOStats)(ZVMAFPlayer*, int32_t*, int32_t);
    void (*deleteIOStats)(const char*);
    const char* (*getPipeLineStats)(ZVMAFPlayer*, int32_t*);
    void (*deletePipeLineStats)(const char*);
    int32_t (*setProgramNumber)(ZVMAFPlayer*, int32_t);
    int32_t (*setPictureLayout)(ZVMAFPlayer*, int32_t);
    void (*deleteSample)(ZVMAFSample*);
    void (*deleteProgramInfo)(ZVMAFProgramInfo*);
} api;

static void* Resolve(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == NULL) {
        fprintf(stderr, "missing %s\n", name);
        exit(1);
    }
    return symbol;
}

/* Every log line any player of this program wrote, with whether it came on the main thread. */
static pthread_mutex_t logMutex = PTHREAD_MUTEX_INITIALIZER;
static char logText[1 << 20];
static size_t logLength = 0;
static pthread_t mainThread;
static int offThreadOpenLines = 0;

/* The last line the window would show as the reason: an engine's own error line. */
static char lastReason[2048];
static const uint32_t kLevelError =
    ((uint32_t)'E' << 24) | ((uint32_t)'R' << 16) | ((uint32_t)'O' << 8) | (uint32_t)'R';

static int32_t OnLog(const ZVMAFLogInfo* info, void* userData) {
    (void)userData;
    pthread_mutex_lock(&logMutex);
    if (info->level == kLevelError &&
        (info->errorText == NULL || strncmp(info->errorText, "library:", 8) != 0)) {
        snprintf(lastReason, sizeof(lastReason), "%s", info->message);
    }
    size_t n = strlen(info->message);
    if (logLength + n < sizeof(logText) - 1) {
        memcpy(logText + logLength, info->message, n);
        logLength += n;
        logText[logLength] = '\0';
    }
    if (strstr(info->message, "Opening") != NULL && !pthread_equal(pthread_self(), mainThread)) {
        ++offThreadOpenLines;
    }
    pthread_mutex_unlock(&logMutex);
    return 0;
}

static int LogContains(const char* text) {
    pthread_mutex_lock(&logMutex);
    int found = strstr(logText, text) != NULL;
    pthread_mutex_unlock(&logMutex);
    return found;
}

static ZVMAFOpenPlayerParams Params(const char* url) {
    ZVMAFOpenPlayerParams params;
    memset(&params, 0, sizeof(params));
    params.probeSizeBytes = 2500000;
    params.maxAnalyzeDuration = 20;
    params.scanAllPmts = -1;
    params.url = url;
    params.decoderName = "";
    params.deviceId = -1;
    params.pixelFormat = 671;
    params.logCallback = OnLog;
    return params;
}

static int CountEntries(const char* path) {
    DIR* dir = opendir(path);
    if (dir == NULL) return -1;
    int count = 0;
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

/* Whether a thread of this process carries exactly `name` (Linux keeps 15 characters). */
static int HasThreadNamed(const char* name) {
    DIR* dir = opendir("/proc/self/task");
    if (dir == NULL) return 0;
    int found = 0;
    struct dirent* entry;
    while (!found && (entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] == '.') continue;
        char path[512], comm[64] = {0};
        snprintf(path, sizeof(path), "/proc/self/task/%s/comm", entry->d_name);
        FILE* file = fopen(path, "r");
        if (file == NULL) continue;
        if (fgets(comm, sizeof(comm), file) != NULL) {
            comm[strcspn(comm, "\n")] = '\0';
            found = strcmp(comm, name) == 0;
        }
        fclose(file);
    }
    closedir(dir);
    return found;
}

/* A statistics text is exactly `expected`, as long as it says, without a terminating NUL. */
static void CheckStatsText(const char* text, int32_t length, const char* expected) {
    CHECK(text != NULL);
    if (text == NULL) return;
    CHECK(length == (int32_t)strlen(expected));
    CHECK(memcmp(text, expected, strlen(expected)) == 0);
}

static void CheckOpenRefusals(void) {
    ZVMAFOpenPlayerParams params = Params("");
    CHECK(api.open(&params) == NULL);
    CHECK(LogContains("Invalid URL.\n"));
    CHECK(LogContains("Error 'INVALID-PARAMETERS' Opening Engine.\n"));
    params = Params("srt://127.0.0.1:9/stream.zvmf");
    CHECK(api.open(&params) == NULL);
    CHECK(offThreadOpenLines == 0);
}

/* A live input that nothing serves yet: the player opens and starts, its input is retried,
   and the passphrase of its URL shows nowhere. */
static void CheckPlayerControls(void) {
    const int32_t nodeLast = ZVMAF_NODE_ID('L', 'A', 'S', 'T');
    const int32_t nodeRead = ZVMAF_NODE_ID('R', 'E', 'A', 'D');
    const int32_t nodeDECV = ZVMAF_NODE_ID('D', 'E', 'C', 'V');
    ZVMAFOpenPlayerParams params =
        Params("srt://127.0.0.1:9?mode=caller&passphrase=SuperSecretPass123");
    ZVMAFPlayer* first = api.open(&params);
    ZVMAFPlayer* second = api.open(&params);
    CHECK(first != NULL && second != NULL);
    if (first == NULL || second == NULL) return;
    CHECK(api.getState(first) == 1);
    CHECK(api.getLatency(first) == 160);

    CHECK(api.setVolume(first, 300) == -1004);
    CHECK(api.getVolume(first) == 255 && api.getVolume(second) == 255);
    CHECK(api.setVolume(second, 100) == 0);
    CHECK(api.getVolume(first) == 100);

    int32_t length = -7;
    const char* text = api.getIOStats(first, &length, nodeLast);
    CheckStatsText(text, length, "{}");
    api.deleteIOStats(text);
    length = -7;
    text = api.getIOStats(first, &length, nodeDECV);
    CHECK(text != NULL && length > 2 && text[0] == '{' && text[length - 1] == '}');
    api.deleteIOStats(text);
    api.deleteIOStats(NULL);

    CHECK(api.start(first) == 0);
    CHECK(api.getState(first) == 2);
    CHECK(HasThreadNamed("Player Engine"));
    CHECK(HasThreadNamed("DataDecoderServ"));
    CHECK(HasThreadNamed("PictureRenderSe"));
    CHECK(HasThreadNamed("DecoderService"));
    CHECK(api.start(first) == 0);
    CHECK(api.stop(first) == 0);
    CHECK(api.getState(first) == 1);

    CHECK(api.close(first) == 0);
    CHECK(api.close(first) == 0);
    CHECK(api.start(first) == -1001);
    CHECK(api.getState(first) == 0);
    length = -7;
    text = api.getIOStats(first, &length, nodeRead);
    CheckStatsText(text, length, "{}");
    api.deleteIOStats(text);
    length = -7;
    text = api.getPipeLineStats(first, &length);
    CheckStatsText(text, length, "{}");
    api.deletePipeLineStats(text);
    CHECK(api.close(second) == 0);

    CHECK(LogContains("ZVMAFPlayerEngine Opening 'srt://127.0.0.1:9?"));
    CHECK(!LogContains("SuperSecretPass123"));
}

static void SleepMS(int ms);

/* Whether the player's 'READ' node shows the socket reader open within five seconds. */
static int AwaitSocketReader(ZVMAFPlayer* player) {
    int open = 0;
    for (int i = 0; i < 500 && !open; ++i) {
        int32_t length = 0;
        const char* text = api.getIOStats(player, &length, ZVMAF_NODE_ID('R', 'E', 'A', 'D'));
        open = text != NULL && memmem(text, (size_t)length, "\"socketio_stats\"", 16) != NULL;
        api.deleteIOStats(text);
        if (!open) SleepMS(10);
    }
    return open;
}

/* Whether a socket of the given type is bound to the local port (a TCP one listening), as
   the kernel's socket tables show it. The socket reader appears in the statistics before its
   session's worker has bound the port, so a sender started on that alone can find nobody
   there: a UDP datagram is lost, a TCP connection refused. */
static int PortBound(int port, int sockType) {
    const char* const tables[2][2] = {{"/proc/net/udp", "/proc/net/udp6"}, {"/proc/net/tcp", "/proc/net/tcp6"}};
    const int tcp = sockType == SOCK_STREAM;
    for (int t = 0; t < 2; ++t) {
        FILE* file = fopen(tables[tcp][t], "r");
        if (file == NULL) continue;
        char line[512];
        int found = 0;
        while (!found && fgets(line, sizeof(line), file) != NULL) {
            unsigned localPort = 0, state = 0;
            /* "  sl  local_address rem_address   st ...": the port after the local address's colon. */
            const char* colon = strchr(line, ':');
            if (colon == NULL || (colon = strchr(colon + 1, ':')) == NULL) continue;
            if (sscanf(colon + 1, "%x %*s %x", &localPort, &state) != 2) continue;
            found = (int)localPort == port && (!tcp || state == 0x0A);
        }
        fclose(file);
        if (found) return 1;
    }
    return 0;
}

static int AwaitPortBound(int port, int sockType) {
    for (int i = 0; i < 500; ++i) {
        if (PortBound(port, sockType)) return 1;
        SleepMS(10);
    }
    return 0;
}

/* Start/stop and open/close cycles give back every thread and descriptor they take. The
   first cycle waits for the socket reader, so what the socket library keeps for the whole
   process from its first loop on is there before the counts are taken. */
static void CheckCyclesLeaveNothingBehind(void) {
    ZVMAFOpenPlayerParams params = Params("udp://127.0.0.1:9");
    ZVMAFPlayer* player = api.open(&params);
    CHECK(player != NULL);
    if (player == NULL) return;
    CHECK(api.start(player) == 0);
    CHECK(AwaitSocketReader(player));
    CHECK(api.stop(player) == 0);
    const int tasks = CountEntries("/proc/self/task");
    const int fds = CountEntries("/proc/self/fd");
    for (int i = 0; i < 100; ++i) {
        CHECK(api.start(player) == 0);
        CHECK(api.stop(player) == 0);
    }
    CHECK(CountEntries("/proc/self/task") == tasks);
    CHECK(CountEntries("/proc/self/fd") == fds);
    api.close(player);

    player = api.open(&params);
    api.start(player);
    api.stop(player);
    api.close(player);
    const int tasks2 = CountEntries("/proc/self/task");
    const int fds2 = CountEntries("/proc/self/fd");
    for (int i = 0; i < 100; ++i) {
        player = api.open(&params);
        CHECK(player != NULL);
        if (player == NULL) break;
        CHECK(api.start(player) == 0);
        CHECK(api.stop(player) == 0);
        CHECK(api.close(player) == 0);
    }
    CHECK(CountEntries("/proc/self/task") == tasks2);
    CHECK(CountEntries("/proc/self/fd") == fds2);
}

/* ---- Playback of clips made by ffmpeg ---- */

#define PICTURE_WIDTH 640
#define PICTURE_HEIGHT 360
#define FORMAT_YUV420P 30
#define FORMAT_RGBA 671
#define KEPT_PICTURES 512
#define AFTER_PASS 6 /* pictures awaited past one pass */
#define MOST_PASSED_OVER 9 /* frames one picture may be ahead of the one expected */

/* What one playing player handed to the callbacks; its callbacks run on engine threads. */
typedef struct Playback {
    pthread_mutex_t mutex;
    int format; /* asked for: FORMAT_RGBA or FORMAT_YUV420P */
    int layout; /* asked for: a ZVMAF_PICTURE_LAYOUT_… */
    const uint8_t* reference; /* ffmpeg's own decode of the clip to that format, frame after frame */
    int referenceFrames;
    int pictures;    /* picture records delivered */
    int badPictures; /* pictures not 640x360 in the format, or not in the layout, asked for */
    /* Picture k is the frame at place[k] in the clip, counted on over the passes (pass ×
       frames + frame), or none of the frames expected (-1); psnr[k] is against that frame, or
       against the one expected. */
    int place[KEPT_PICTURES];
    double psnr[KEPT_PICTURES];
    int nextPlace;     /* the place the next picture should have */
    int passedOver;    /* frames between two pictures that never came */
    int discards;      /* pictures the pacing let go, by its log lines */
    int stopping;      /* set before the stop: what comes after is not followed */
    int followed;      /* pictures followed up to then */
    int picturesAtEOS; /* pictures delivered when the end of the clip was logged; -1 before */
    char* pat;         /* texts of the last program information with every PMT */
    char* pmts[8];
    int pmtCount;
    int programInfos;
    int infosOffMainThread;
    int selectedProgramNumber;
    int widths[KEPT_PICTURES];
    int otherRates; /* pictures whose frame rate or aspect ratio is not the clip's */
} Playback;

static char* Duplicate(const char* text) { return text == NULL ? NULL : strdup(text); }

/* Everything a shell command writes to its standard output. */
static char* CommandOutput(const char* command) {
    FILE* pipe = popen(command, "r");
    if (pipe == NULL) return NULL;
    size_t size = 0, capacity = 4096;
    char* text = malloc(capacity);
    size_t n;
    while ((n = fread(text + size, 1, capacity - size - 1, pipe)) > 0) {
        size += n;
        if (capacity - size < 1024) text = realloc(text, capacity *= 2);
    }
    text[size] = '\0';
    if (pclose(pipe) != 0) {
        free(text);
        return NULL;
    }
    return text;
}

static uint8_t* ReadWhole(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    fseek(file, 0, SEEK_END);
    long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    uint8_t* data = malloc(length > 0 ? (size_t)length : 1);
    *size = fread(data, 1, (size_t)length, file);
    fclose(file);
    return data;
}

/* The planes of a picture of the format: count, and the bytes and rows of each. */
static int PlaneShapes(int format, int width, int height, size_t rowBytes[3], size_t rows[3]) {
    if (format == FORMAT_RGBA) {
        rowBytes[0] = (size_t)width * 4;
        rows[0] = (size_t)height;
        return 1;
    }
    rowBytes[0] = (size_t)width;
    rowBytes[1] = rowBytes[2] = (size_t)(width + 1) / 2;
    rows[0] = (size_t)height;
    rows[1] = rows[2] = (size_t)(height + 1) / 2;
    return 3;
}

static size_t PictureBytes(int format) {
    size_t rowBytes[3], rows[3];
    size_t bytes = 0;
    const int planes = PlaneShapes(format, PICTURE_WIDTH, PICTURE_HEIGHT, rowBytes, rows);
    for (int i = 0; i < planes; ++i) bytes += rowBytes[i] * rows[i];
    return bytes;
}

/* Whether the record's planes lie whole within its dataLength bytes, in the layout asked for:
   packed, one plane after the other from pixels with unpadded rows, or anywhere with strides
   of at least a row. */
static int PlanesAsAskedFor(const ZVMAFSample* sample, int layout) {
    size_t rowBytes[3], rows[3];
    const int planes = PlaneShapes(sample->pixelFormat, sample->width, sample->height, rowBytes, rows);
    size_t packedAt = 0;
    if (sample->planes[0] != sample->pixels) return 0;
    for (int i = 0; i < planes; ++i) {
        const uint8_t* plane = sample->planes[i];
        const size_t stride = (size_t)sample->strides[i];
        if (plane == NULL || plane < sample->pixels || stride < rowBytes[i]) return 0;
        const size_t end = (size_t)(plane - sample->pixels) + stride * (rows[i] - 1) + rowBytes[i];
        if (end > (size_t)sample->dataLength) return 0;
        if (layout == ZVMAF_PICTURE_LAYOUT_PACKED &&
            (stride != rowBytes[i] || plane != sample->pixels + packedAt)) return 0;
        packedAt += rowBytes[i] * rows[i];
    }
    return sample->planes[planes < 4 ? planes : 3] == NULL || planes == 4;
}

/* PSNR in dB (99 when equal) of a picture against a packed frame of its format, over every
   byte of its rows but RGBA's alpha. */
static double PicturePSNR(const ZVMAFSample* sample, const uint8_t* frame) {
    size_t rowBytes[3], rows[3];
    const int planes = PlaneShapes(sample->pixelFormat, sample->width, sample->height, rowBytes, rows);
    uint64_t sum = 0, count = 0;
    for (int i = 0; i < planes; ++i) {
        for (size_t y = 0; y < rows[i]; ++y) {
            const uint8_t* a = sample->planes[i] + y * (size_t)sample->strides[i];
            for (size_t x = 0; x < rowBytes[i]; ++x) {
                if (sample->pixelFormat == FORMAT_RGBA && x % 4 == 3) continue;
                const int d = (int)a[x] - (int)frame[x];
                sum += (uint64_t)(d * d);
                ++count;
            }
            frame += rowBytes[i];
        }
    }
    if (sum == 0) return 99.0;
    const double mse = (double)sum / (double)count;
    return 10.0 * log10(255.0 * 255.0 / mse);
}

static void OnPlaybackSample(ZVMAFSample* sample, void* userData) {
    Playback* playback = userData;
    if (sample->pixels != NULL) {
        pthread_mutex_lock(&playback->mutex);
        const int k = playback->pictures++;
        /* Each picture carries its byte count, and it covers all its planes. */
        if (sample->pixelFormat != playback->format || sample->width <= 0 || sample->height <= 0 ||
            !PlanesAsAskedFor(sample, playback->layout)) {
            ++playback->badPictures;
        }
        if (sample->frameRateNum != 25 || sample->frameRateDen != 1 || sample->aspectWidth != 1 ||
            sample->aspectHeight != 1) {
            ++playback->otherRates;
        }
        if (k < KEPT_PICTURES && !playback->stopping) {
            playback->followed = k + 1;
            playback->widths[k] = sample->width;
            playback->place[k] = -1;
            playback->psnr[k] = 0.0;
            if (playback->reference != NULL && sample->width == PICTURE_WIDTH &&
                sample->height == PICTURE_HEIGHT && sample->pixelFormat == playback->format) {
                /* The frame expected next, or one a little further on when pictures between
                   never came. */
                const size_t frameBytes = PictureBytes(playback->format);
                for (int ahead = 0; ahead <= MOST_PASSED_OVER && playback->place[k] < 0; ++ahead) {
                    const int place = playback->nextPlace + ahead;
                    const uint8_t* frame =
                        playback->reference + (size_t)(place % playback->referenceFrames) * frameBytes;
                    const double psnr = PicturePSNR(sample, frame);
                    if (ahead == 0 || psnr >= 35.0) playback->psnr[k] = psnr;
                    if (psnr >= 35.0) {
                        playback->place[k] = place;
                        playback->passedOver += ahead;
                    }
                }
                playback->nextPlace = playback->place[k] < 0 ? playback->nextPlace + 1 : playback->place[k] + 1;
            }
        }
        pthread_mutex_unlock(&playback->mutex);
    }
    api.deleteSample(sample);
}

static void OnPlaybackProgramInfo(ZVMAFProgramInfo* info, void* userData) {
    Playback* playback = userData;
    pthread_mutex_lock(&playback->mutex);
    ++playback->programInfos;
    if (!pthread_equal(pthread_self(), mainThread)) ++playback->infosOffMainThread;
    playback->selectedProgramNumber = info->selectedProgramNumber;
    int complete = info->pat != NULL && info->count > 0 && info->count <= 8;
    for (int i = 0; complete && i < info->count; ++i) complete = info->pmts[i] != NULL;
    if (complete) {
        free(playback->pat);
        for (int i = 0; i < playback->pmtCount; ++i) free(playback->pmts[i]);
        playback->pat = Duplicate(info->pat);
        playback->pmtCount = info->count;
        for (int i = 0; i < info->count; ++i) playback->pmts[i] = Duplicate(info->pmts[i]);
    }
    pthread_mutex_unlock(&playback->mutex);
    api.deleteProgramInfo(info);
}

static int32_t OnPlaybackLog(const ZVMAFLogInfo* info, void* userData) {
    Playback* playback = userData;
    pthread_mutex_lock(&playback->mutex);
    if (playback->picturesAtEOS < 0 && strstr(info->message, "Demuxer runtime error: EOS") != NULL) {
        playback->picturesAtEOS = playback->pictures;
    }
    if (!playback->stopping && strstr(info->message, ", discard (") != NULL) ++playback->discards;
    pthread_mutex_unlock(&playback->mutex);
    return OnLog(info, NULL);
}

static int Pictures(Playback* playback) {
    pthread_mutex_lock(&playback->mutex);
    const int n = playback->pictures;
    pthread_mutex_unlock(&playback->mutex);
    return n;
}

static void SleepMS(int ms) {
    struct timespec wait = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&wait, NULL);
}

/* Waits up to `seconds` for `count` pictures; whether they came. */
static int AwaitPictures(Playback* playback, int count, int seconds) {
    for (int i = 0; i < seconds * 100 && Pictures(playback) < count; ++i) SleepMS(10);
    return Pictures(playback) >= count;
}

static ZVMAFPlayer* OpenPlayback(const char* url, Playback* playback) {
    ZVMAFOpenPlayerParams params = Params(url);
    params.pixelFormat = playback->format;
    params.sampleCallback = OnPlaybackSample;
    params.programInfoCallback = OnPlaybackProgramInfo;
    params.logCallback = OnPlaybackLog;
    params.userData = playback;
    ZVMAFPlayer* player = api.open(&params);
    if (player != NULL && playback->layout != ZVMAF_PICTURE_LAYOUT_PACKED) {
        CHECK(api.setPictureLayout(player, playback->layout) == 0);
    }
    return player;
}

static void InitPlayback(Playback* playback) {
    memset(playback, 0, sizeof(*playback));
    playback->format = FORMAT_RGBA;
    playback->layout = ZVMAF_PICTURE_LAYOUT_PACKED;
    pthread_mutex_init(&playback->mutex, NULL);
    playback->picturesAtEOS = -1;
    playback->selectedProgramNumber = -1;
}

static void FreePlayback(Playback* playback) {
    free(playback->pat);
    for (int i = 0; i < playback->pmtCount; ++i) free(playback->pmts[i]);
    pthread_mutex_destroy(&playback->mutex);
}

/* The values of every `"key":<number>` in a JSON text, in order; how many. Numbers printed
   as strings (64-bit fields) are read too. */
static int JsonNumbers(const char* text, const char* key, long long* out, int max) {
    char pattern[128];
    snprintf(pattern, sizeof(pattern), "\"%s\":", key);
    int count = 0;
    for (const char* at = strstr(text, pattern); at != NULL && count < max;
         at = strstr(at + 1, pattern)) {
        const char* value = at + strlen(pattern);
        if (*value == '"') ++value;
        char* end = NULL;
        const long long number = strtoll(value, &end, 10);
        if (end != value) out[count++] = number;
    }
    return count;
}

/* The elementary PIDs of a PMT's streams, in stream order; how many. */
static int PMTStreamPIDs(const char* pmt, long long* out, int max) {
    const char* pattern = "\"stream_desc\":{\"program_id\":{";
    int count = 0;
    for (const char* at = strstr(pmt, pattern); at != NULL && count < max; at = strstr(at + 1, pattern)) {
        char inner[256];
        const char* start = at + strlen(pattern) - 1;
        const char* close = strchr(start, '}');
        size_t n = close == NULL ? 0 : (size_t)(close - start + 1);
        if (n == 0 || n >= sizeof(inner)) continue;
        memcpy(inner, start, n);
        inner[n] = '\0';
        long long pid;
        if (JsonNumbers(inner, "program_id", &pid, 1) == 1) out[count++] = pid;
    }
    return count;
}

/* The programs ffprobe reads from a clip: numbers, PMT PIDs and stream PIDs. */
typedef struct ProbedProgram {
    long long number, pmtPID;
    long long streamPIDs[8];
    int streamCount;
} ProbedProgram;

static int ProbePrograms(const char* clip, ProbedProgram* programs, int max) {
    char command[1024];
    snprintf(command, sizeof(command),
             "ffprobe -v error -show_entries program=program_num,pmt_pid:program_stream=id "
             "-of flat '%s'", clip);
    char* text = CommandOutput(command);
    if (text == NULL) return -1;
    memset(programs, 0, sizeof(*programs) * (size_t)max);
    int count = 0;
    for (char* line = strtok(text, "\n"); line != NULL; line = strtok(NULL, "\n")) {
        int p = 0, s = 0;
        char value[64];
        if (sscanf(line, "programs.program.%d.streams.stream.%d.id=%63s", &p, &s, value) == 3) {
            if (p < max && s < 8) {
                const char* digits = value[0] == '"' ? value + 1 : value;
                programs[p].streamPIDs[s] = strtoll(digits, NULL, 0);
                if (s + 1 > programs[p].streamCount) programs[p].streamCount = s + 1;
            }
        } else if (sscanf(line, "programs.program.%d.program_num=%63s", &p, value) == 2 && p < max) {
            programs[p].number = strtoll(value, NULL, 10);
            if (p + 1 > count) count = p + 1;
        } else if (sscanf(line, "programs.program.%d.pmt_pid=%63s", &p, value) == 2 && p < max) {
            programs[p].pmtPID = strtoll(value, NULL, 10);
        }
    }
    free(text);
    return count;
}

/* The PAT and PMT texts the player gave name the programs, PMT PIDs and stream PIDs that
   ffprobe reads from the same clip. */
static void CheckProgramTablesMatchFFprobe(Playback* playback, const char* clip) {
    ProbedProgram probed[8];
    const int programs = ProbePrograms(clip, probed, 8);
    CHECK(programs > 0);
    pthread_mutex_lock(&playback->mutex);
    CHECK(playback->pat != NULL);
    if (playback->pat == NULL || programs <= 0) {
        pthread_mutex_unlock(&playback->mutex);
        return;
    }
    long long numbers[8], pmtPIDs[8];
    const int patPrograms = JsonNumbers(playback->pat, "program_number", numbers, 8);
    CHECK(JsonNumbers(playback->pat, "pmt_program_id", pmtPIDs, 8) == patPrograms);
    CHECK(patPrograms == programs);
    CHECK(playback->pmtCount == programs);
    for (int i = 0; i < programs && i < patPrograms; ++i) {
        CHECK(numbers[i] == probed[i].number);
        CHECK(pmtPIDs[i] == probed[i].pmtPID);
    }
    for (int i = 0; i < playback->pmtCount; ++i) {
        long long number = -1, pmtPID = -1, pids[8];
        JsonNumbers(playback->pmts[i], "program_number", &number, 1);
        JsonNumbers(playback->pmts[i], "pmt_program_id", &pmtPID, 1);
        const ProbedProgram* match = NULL;
        for (int j = 0; j < programs; ++j) {
            if (probed[j].number == number) match = &probed[j];
        }
        CHECK(match != NULL);
        if (match == NULL) continue;
        CHECK(pmtPID == match->pmtPID);
        const int streams = PMTStreamPIDs(playback->pmts[i], pids, 8);
        CHECK(streams == match->streamCount);
        for (int s = 0; s < streams && s < match->streamCount; ++s) CHECK(pids[s] == match->streamPIDs[s]);
    }
    pthread_mutex_unlock(&playback->mutex);
}

/* One counter of a statistics text: the `count` of the add counter of its `path`. */
static long long StatsCount(const char* text, int32_t length, const char* path) {
    char* copy = malloc((size_t)length + 1);
    memcpy(copy, text, (size_t)length);
    copy[length] = '\0';
    long long count = -1;
    char pattern[64];
    snprintf(pattern, sizeof(pattern), "\"%s\":{", path);
    const char* at = strstr(copy, pattern);
    const char* counter = at == NULL ? NULL : strstr(at, "\"add_counter\":{");
    if (counter != NULL) JsonNumbers(counter, "count", &count, 1);
    free(copy);
    return count;
}

static int MakeClip(const char* command) {
    const int status = system(command);
    if (status != 0) fprintf(stderr, "failed (%d): %s\n", status, command);
    return status == 0;
}

/* ffprobe's count of pictures and ffmpeg's own decode of a clip to the format; the frame
   count, or 0. */
static int ReferenceDecode(const char* clip, const char* raw, int format, uint8_t** frames) {
    char command[2048];
    snprintf(command, sizeof(command),
             "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
             "-of csv=p=0 '%s'", clip);
    char* counted = CommandOutput(command);
    const int probed = counted == NULL ? 0 : atoi(counted);
    free(counted);
    snprintf(command, sizeof(command), "ffmpeg -v error -y -i '%s' -map 0:v:0 -pix_fmt %s -f rawvideo '%s'",
             clip, format == FORMAT_RGBA ? "rgba" : "yuv420p", raw);
    if (!MakeClip(command)) return 0;
    size_t size = 0;
    *frames = ReadWhole(raw, &size);
    const size_t bytes = PictureBytes(format);
    CHECK(*frames != NULL && size == (size_t)probed * bytes);
    return *frames != NULL && size == (size_t)probed * bytes ? probed : 0;
}

static char* NodeStats(ZVMAFPlayer* player, int32_t node);

/* The pictures the player handed towards the sample callback so far ('REND'). */
static long long PicturesHandedOver(ZVMAFPlayer* player) {
    char* render = NodeStats(player, ZVMAF_NODE_ID('R', 'E', 'N', 'D'));
    const char* pictures = render == NULL ? NULL : strstr(render, "\"type\":\"PICTURE\"");
    const char* counter = pictures == NULL ? NULL : strstr(pictures, "\"add_counter\":{");
    long long count = -1;
    if (counter != NULL) JsonNumbers(counter, "count", &count, 1);
    free(render);
    return count;
}

/* A clip plays once through in order, every picture as ffmpeg decodes it, and starts again
   from its beginning after the end of the stream reached the log. With sound the sound of
   one pass also went through the mixer.
   A picture may be passed over, but never unseen: the player keeps one picture for the
   callback and a later one takes its place when the callback has not had it yet (on a busy
   machine the callback's thread can be kept waiting a frame or more), and the pacing lets a
   picture go with a line in the log (at the turn the clock starts again with the first of
   the two streams that gets there; when that is the sound, the pass's last picture is left
   of the old pass).
   RGBA comes out of the converter; 4:2:0 is the decoder's own picture, in the packed layout a
   copy of it, in the planes layout its very buffer with the decoder's strides. */
static void CheckPlaysEveryPictureInOrder(const char* dir, int withSound, int format, int layout) {
    char clip[512], raw[512], command[2048];
    snprintf(clip, sizeof(clip), "%s/%s.ts", dir, withSound ? "av" : "video");
    snprintf(raw, sizeof(raw), "%s/%s.%s", dir, withSound ? "av" : "video", format == FORMAT_RGBA ? "rgba" : "yuv");
    snprintf(command, sizeof(command),
             "ffmpeg -v error -y -f lavfi -i testsrc2=s=640x360:d=3,setsar=1 %s -c:v libx264 %s -f mpegts '%s'",
             withSound ? "-f lavfi -i sine=f=440:d=3" : "", withSound ? "-c:a aac" : "", clip);
    if (!MakeClip(command)) {
        ++failures;
        return;
    }
    uint8_t* reference = NULL;
    const int frames = ReferenceDecode(clip, raw, format, &reference);
    snprintf(command, sizeof(command),
             "ffprobe -v error -select_streams a:0 -count_frames -show_entries stream=nb_read_frames "
             "-of csv=p=0 '%s'", clip);
    char* counted = withSound ? CommandOutput(command) : NULL;
    const int audioFrames = counted == NULL ? 0 : atoi(counted);
    free(counted);
    CHECK(!withSound || audioFrames > 100);
    CHECK(frames > 50 && frames + 1 < KEPT_PICTURES);
    if (frames <= 50 || frames + 1 >= KEPT_PICTURES) return;

    Playback playback;
    InitPlayback(&playback);
    playback.format = format;
    playback.layout = layout;
    playback.reference = reference;
    playback.referenceFrames = frames;
    ZVMAFPlayer* player = OpenPlayback(clip, &playback);
    CHECK(player != NULL);
    long long handedOver = -1;
    if (player != NULL) {
        CHECK(api.start(player) == 0);
        CHECK(AwaitPictures(&playback, frames + AFTER_PASS, 30));
        /* The sound of one pass went through the mixer: the audio the decoder delivered and
           the buffers the mixer played and gave back. */
        int32_t length = 0;
        const char* audio = api.getIOStats(player, &length, ZVMAF_NODE_ID('D', 'O', 'Q', 'A'));
        CHECK(audio != NULL);
        if (audio != NULL && withSound) {
            const long long delivered = StatsCount(audio, length, "input_stats");
            const long long played = StatsCount(audio, length, "output_stats");
            if (delivered < audioFrames || played < audioFrames / 2) {
                fprintf(stderr, "audio: %lld delivered, %lld played; the clip has %d frames\n", delivered,
                        played, audioFrames);
                ++failures;
            }
            api.deleteIOStats(audio);
        }
        /* The stop empties the queues while pictures are still on their way. */
        pthread_mutex_lock(&playback.mutex);
        playback.stopping = 1;
        pthread_mutex_unlock(&playback.mutex);
        handedOver = PicturesHandedOver(player);
        CHECK(api.stop(player) == 0);
        CHECK(api.close(player) == 0);
    }
    pthread_mutex_lock(&playback.mutex);
    CHECK(playback.badPictures == 0);
    CHECK(playback.pictures >= frames + AFTER_PASS);
    /* Each picture is the frame after the one before it, or a few further on; and the first
       of the next pass comes after the end of the stream was logged. */
    int nextPass = -1;
    for (int k = 0; k < playback.followed; ++k) {
        if (playback.place[k] < 0) {
            fprintf(stderr, "picture %d of %d: %.2f dB against ffmpeg's frame %d, the one expected\n", k,
                    playback.pictures, playback.psnr[k], k == 0 ? 0 : (playback.place[k - 1] + 1) % frames);
            ++failures;
            break;
        }
        if (nextPass < 0 && playback.place[k] >= frames) nextPass = k;
    }
    CHECK(nextPass > 0);
    CHECK(playback.picturesAtEOS >= 0 && playback.picturesAtEOS <= nextPass);
    /* What was passed over was handed over and replaced, or let go by the pacing; the count
       of those handed over may also hold the one the callback was about to have. */
    const long long replaced = handedOver - playback.followed;
    if (playback.passedOver > replaced + playback.discards) {
        fprintf(stderr, "%d frame(s) passed over, but the player replaced %lld and let %d go; before pictures",
                playback.passedOver, replaced, playback.discards);
        for (int k = 1; k < playback.followed; ++k) {
            if (playback.place[k] != playback.place[k - 1] + 1) fprintf(stderr, " %d", k);
        }
        fprintf(stderr, "\n");
        ++failures;
    } else if (playback.passedOver > 0) {
        printf("%s: %d frame(s) passed over (%lld replaced, %d let go)\n", clip, playback.passedOver, replaced,
               playback.discards);
    }
    CHECK(playback.otherRates == 0);
    CHECK(playback.infosOffMainThread == playback.programInfos && playback.programInfos > 0);
    pthread_mutex_unlock(&playback.mutex);
    CheckProgramTablesMatchFFprobe(&playback, clip);
    FreePlayback(&playback);
    free(reference);
}

/* The JSON text of the UAS datalink packet the writer puts after each picture. */
static const char kPacketJSON[] =
    "{\"06 0E 2B 34 02 0B 01 01 0E 01 03 01 01 00 00 00\":{\"type\":\"lds\","
    "\"checksum\":50339,\"items\":[{\"type\":\"item\",\"value\":\"1231798102000000\","
    "\"displayValue\":\"2009-01-12T22:08:22\",\"name\":\"Time\",\"key\":\"2\"},"
    "{\"type\":\"item\",\"value\":\"MISSION01\",\"displayValue\":\"MISSION01\","
    "\"name\":\"Mission ID\",\"key\":\"3\"},{\"type\":\"item\",\"value\":159.97436484321355,"
    "\"displayValue\":\"159.97\xC2""\xB0""\",\"name\":\"Platform Heading Angle\","
    "\"key\":\"5\"},{\"type\":\"item\",\"value\":60.176822966978335,"
    "\"displayValue\":\"060\xC2""\xB0""10'37\\\" N\",\"name\":\"Sensor Latitude\","
    "\"key\":\"13\"},{\"type\":\"item\",\"value\":\"No icing Detected\","
    "\"name\":\"Icing Detected\",\"key\":\"34\"},{\"type\":\"item\","
    "\"value\":{\"1\":{\"type\":\"item\",\"value\":\"on\",\"name\":\"Laser Range\"}},"
    "\"key\":\"47\"},{\"type\":\"item\",\"value\":11,\"displayValue\":11,"
    "\"name\":\"UAS LDS Version Number\",\"key\":\"65\"},{\"type\":\"item\",\"value\":50339,"
    "\"displayValue\":50339,\"name\":\"Checksum\",\"key\":\"1\"}]}}";

/* What one player handed over of a stream with pictures and KLV. */
typedef struct KLVPlayback {
    pthread_mutex_t mutex;
    int pictures;
    int klvBeforeFirstPicture;
    int records[2];    /* synchronous and asynchronous records with the packet's text */
    int otherTexts;    /* records whose text is not the packet's */
    int brokenTexts;   /* records with the text of the packet whose checksum is broken */
    int wrongFields;   /* records without KLV data type, with another PID or subtype */
} KLVPlayback;

static void OnKLVSample(ZVMAFSample* sample, void* userData) {
    KLVPlayback* playback = userData;
    pthread_mutex_lock(&playback->mutex);
    if (sample->pixels != NULL) {
        ++playback->pictures;
    } else if (sample->data != NULL) {
        if (playback->pictures == 0) ++playback->klvBeforeFirstPicture;
        const int sync = sample->pid == 300 && sample->dataSubType == 1;
        const int async = sample->pid == 301 && sample->dataSubType == 2;
        if (sample->dataType != 3 || (!sync && !async)) ++playback->wrongFields;
        const size_t length = sizeof(kPacketJSON) - 1;
        if (sample->dataLength == (int32_t)length && memcmp(sample->data, kPacketJSON, length) == 0) {
            ++playback->records[async ? 1 : 0];
        } else {
            ++playback->otherTexts;
            if (playback->otherTexts == 1) {
                fprintf(stderr, "KLV text: %.*s\n", sample->dataLength, sample->data);
            }
        }
        if (memmem(sample->data, (size_t)sample->dataLength, "MISSION02", 9) != NULL) ++playback->brokenTexts;
    }
    pthread_mutex_unlock(&playback->mutex);
    api.deleteSample(sample);
}

/* A transport stream from our own muxer with synchronous and asynchronous KLV beside its
   pictures: each packet, synchronous or asynchronous, arrives as the decoded JSON text, after the pictures,
   with its PID, data type and subtype; the packets with a broken checksum are logged and give
   no record. Every record that comes is the packet's text with its stream's fields. */
static void CheckDeliversKLVAfterThePictures(const char* dir, const char* writer) {
    char clip[512], stream[512], command[2048];
    snprintf(clip, sizeof(clip), "%s/video.ts", dir);
    snprintf(stream, sizeof(stream), "%s/klv.ts", dir);
    snprintf(command, sizeof(command),
             "ffmpeg -v error -y -f lavfi -i testsrc2=s=640x360:d=2,setsar=1 -c:v libx264 -f mpegts '%s' && "
             "'%s' '%s' '%s' > /dev/null 2>&1",
             clip, writer, clip, stream);
    if (!MakeClip(command)) {
        ++failures;
        return;
    }
    KLVPlayback playback;
    memset(&playback, 0, sizeof(playback));
    pthread_mutex_init(&playback.mutex, NULL);
    ZVMAFOpenPlayerParams params = Params(stream);
    params.sampleCallback = OnKLVSample;
    params.userData = &playback;
    ZVMAFPlayer* player = api.open(&params);
    CHECK(player != NULL);
    if (player == NULL) return;
    CHECK(api.start(player) == 0);
    for (int i = 0; i < 3000; ++i) {
        pthread_mutex_lock(&playback.mutex);
        const int done = playback.pictures >= 40 && playback.records[0] >= 30 && playback.records[1] >= 30;
        pthread_mutex_unlock(&playback.mutex);
        if (done) break;
        SleepMS(10);
    }
    CHECK(api.stop(player) == 0);
    CHECK(api.close(player) == 0);
    pthread_mutex_lock(&playback.mutex);
    if (playback.pictures < 40 || playback.records[0] < 30 || playback.records[1] < 30) {
        fprintf(stderr, "%d pictures, %d synchronous and %d asynchronous KLV records\n", playback.pictures,
                playback.records[0], playback.records[1]);
    }
    CHECK(playback.pictures >= 40);
    CHECK(playback.records[0] >= 30);
    CHECK(playback.records[1] >= 30);
    CHECK(playback.klvBeforeFirstPicture == 0);
    CHECK(playback.otherTexts == 0);
    CHECK(playback.brokenTexts == 0);
    CHECK(playback.wrongFields == 0);
    pthread_mutex_unlock(&playback.mutex);
    CHECK(LogContains("Invalid KLV packet: checksum mismatch\n"));
    pthread_mutex_destroy(&playback.mutex);
}

/* ---- Inputs through the engine's readers ---- */

/* A loopback port of the given socket type that nothing held a moment ago. */
static int FreePort(int type) {
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0) return 0;
    struct sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(fd, (struct sockaddr*)&address, sizeof(address)) == 0 &&
        getsockname(fd, (struct sockaddr*)&address, &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

/* The `bytes` of the first counter named `counter` in a statistics text; 0 without one. */
static long long CounterBytes(const char* text, const char* counter) {
    char pattern[64];
    snprintf(pattern, sizeof(pattern), "\"%s\":{", counter);
    const char* at = text == NULL ? NULL : strstr(text, pattern);
    long long bytes = 0;
    if (at != NULL) JsonNumbers(at, "bytes", &bytes, 1);
    return bytes;
}

/* A node's statistics text, NUL-terminated, for free(); NULL when none. */
static char* NodeStats(ZVMAFPlayer* player, int32_t node) {
    int32_t length = 0;
    const char* text = api.getIOStats(player, &length, node);
    char* copy = NULL;
    if (text != NULL && length > 0) {
        copy = malloc((size_t)length + 1);
        memcpy(copy, text, (size_t)length);
        copy[length] = '\0';
    }
    api.deleteIOStats(text);
    return copy;
}

static char* PipeLineStats(ZVMAFPlayer* player) {
    int32_t length = 0;
    const char* text = api.getPipeLineStats(player, &length);
    char* copy = NULL;
    if (text != NULL && length > 0) {
        copy = malloc((size_t)length + 1);
        memcpy(copy, text, (size_t)length);
        copy[length] = '\0';
    }
    api.deletePipeLineStats(text);
    return copy;
}

/* The ids the pipeline export lists as the inputs of the node named `name`: the text of its
   "inputs" array (without brackets) into `out`, empty when it has none; whether the node is
   in the export at all. */
static int PipeLineInputs(const char* pipe, const char* name, char* out, size_t size) {
    char pattern[96];
    snprintf(pattern, sizeof(pattern), "\"name\":\"%s\"", name);
    out[0] = '\0';
    const char* node = pipe == NULL ? NULL : strstr(pipe, pattern);
    if (node == NULL) return 0;
    const char* next = strstr(node, "{\"iostats\":");
    const char* inputs = strstr(node, "\"inputs\":[");
    if (inputs != NULL && (next == NULL || inputs < next)) {
        inputs += strlen("\"inputs\":[");
        const char* end = strchr(inputs, ']');
        const size_t n = end == NULL ? 0 : (size_t)(end - inputs);
        if (n < size) {
            memcpy(out, inputs, n);
            out[n] = '\0';
        }
    }
    return 1;
}

/* The statistics of an input read through our reader: 'READ' is the reader of `kind`, and
   'DEMX', reading, names it as its one input. */
static void CheckReaderFeedsTheDemuxer(ZVMAFPlayer* player, const char* kind) {
    char* demux = NodeStats(player, ZVMAF_NODE_ID('D', 'E', 'M', 'X'));
    char* read = NodeStats(player, ZVMAF_NODE_ID('R', 'E', 'A', 'D'));
    char* pipe = PipeLineStats(player);
    char description[64], id[64], inputs[256];
    snprintf(description, sizeof(description), "\"description\":\"%s\"", kind);
    CHECK(read != NULL && strstr(read, description) != NULL);
    const char* idAt = read == NULL ? NULL : strstr(read, "\"id\":\"");
    CHECK(idAt != NULL && sscanf(idAt, "\"id\":\"%63[^\"]\"", id) == 1);
    char quoted[70];
    snprintf(quoted, sizeof(quoted), "\"%s\"", idAt != NULL ? id : "?");
    CHECK(PipeLineInputs(pipe, "InputReader", inputs, sizeof(inputs)));
    CHECK(PipeLineInputs(pipe, "DeMuxer", inputs, sizeof(inputs)));
    if (strcmp(inputs, quoted) != 0) {
        fprintf(stderr, "DeMuxer inputs [%s], the reader is %s\n", inputs, quoted);
        ++failures;
    }
    CHECK(CounterBytes(demux, "add_counter") > 0);

    free(read);
    free(demux);
    free(pipe);
}

/* The bytes ffmpeg reported writing in its last progress block. */
static long long SentBytes(const char* progress) {
    size_t size = 0;
    char* text = (char*)ReadWhole(progress, &size);
    long long sent = -1;
    if (text == NULL) return sent;
    text = realloc(text, size + 1);
    text[size] = '\0';
    for (const char* at = strstr(text, "total_size="); at != NULL; at = strstr(at + 1, "total_size=")) {
        sent = strtoll(at + strlen("total_size="), NULL, 10);
    }
    free(text);
    return sent;
}

/* What the 'READ' node took in plus what it counted as dropped reaches `sent` within five
   seconds (the last datagrams may still be on their way); the two counts. */
static void AwaitReadBytes(ZVMAFPlayer* player, long long sent, long long* taken, long long* dropped) {
    for (int i = 0; i < 500; ++i) {
        char* read = NodeStats(player, ZVMAF_NODE_ID('R', 'E', 'A', 'D'));
        *taken = CounterBytes(read, "add_counter");
        *dropped = CounterBytes(read, "drop_counter");
        free(read);
        if (*taken + *dropped >= sent) return;
        SleepMS(10);
    }
}

/* Whether a TCP socket listens on the loopback port within ten seconds (read from the
   kernel's table, so a server that accepts one connection only keeps it for the player). */
static int AwaitListener(int port) {
    char local[32];
    snprintf(local, sizeof(local), "0100007F:%04X", port);
    for (int i = 0; i < 1000; ++i) {
        FILE* table = fopen("/proc/net/tcp", "r");
        char line[512];
        int found = 0;
        while (table != NULL && !found && fgets(line, sizeof(line), table) != NULL) {
            char address[64], remote[64], state[8];
            found = sscanf(line, "%*s %63s %63s %7s", address, remote, state) == 3 && strcmp(address, local) == 0 &&
                    strcmp(state, "0A") == 0;
        }
        if (table != NULL) fclose(table);
        if (found) return 1;
        SleepMS(10);
    }
    return 0;
}

/* A clip made by ffmpeg reaches the player through our file, UDP and TCP readers: pictures
   come, the 'READ' node counts every byte that was read or sent (over UDP also those the
   socket dropped) and the pipeline shows it as the demuxer's input. The file plays again
   from its start after its end, read on demand: the decoder's input queue is kept near 100
   samples, never the whole clip at once. */
static void CheckReadsThroughOurReaders(const char* dir) {
    char clip[512], progress[512], command[2048], url[128];
    snprintf(clip, sizeof(clip), "%s/clip.ts", dir);
    snprintf(progress, sizeof(progress), "%s/progress", dir);
    snprintf(command, sizeof(command),
             "ffmpeg -v error -y -f lavfi -i testsrc2=s=640x360:r=25:d=6,setsar=1 -c:v libx264 -preset veryfast "
             "-g 25 -f mpegts '%s'", clip);
    if (!MakeClip(command)) {
        ++failures;
        return;
    }
    size_t clipSize = 0;
    free(ReadWhole(clip, &clipSize));

    Playback playback;
    InitPlayback(&playback);
    ZVMAFPlayer* player = OpenPlayback(clip, &playback);
    CHECK(player != NULL);
    if (player == NULL) return;
    CHECK(api.start(player) == 0);
    /* Two seconds in, the reading is ahead of the pictures by about the queue it keeps. */
    CHECK(AwaitPictures(&playback, 50, 30));
    char* queue = NodeStats(player, ZVMAF_NODE_ID('D', 'I', 'Q', 'V'));
    long long spooled = -1;
    if (queue != NULL) spooled = StatsCount(queue, (int32_t)strlen(queue), "input_stats");
    free(queue);
    if (spooled < 100 || spooled > Pictures(&playback) + 130) {
        fprintf(stderr, "%lld samples spooled when %d pictures were shown\n", spooled, Pictures(&playback));
        ++failures;
    }
    CHECK(AwaitPictures(&playback, 150 + 5, 30));
    pthread_mutex_lock(&playback.mutex);
    CHECK(playback.picturesAtEOS >= 0);
    pthread_mutex_unlock(&playback.mutex);
    CheckReaderFeedsTheDemuxer(player, "FileIOReader");
    char* read = NodeStats(player, ZVMAF_NODE_ID('R', 'E', 'A', 'D'));
    /* Read once whole and into the second pass. Each open reads this clip, smaller than the
       probe size, whole while probing it, and the reading runs some 130 samples ahead of the
       pictures (the decoder's queue and the demuxer's read-ahead): as the second pass is shown
       the third open may have probed it too, but no more. */
    const long long readBytes = CounterBytes(read, "add_counter");
    printf("%lld bytes read of a %zu-byte clip\n", readBytes, clipSize);
    CHECK(readBytes > (long long)clipSize && readBytes < 4 * (long long)clipSize);
    free(read);
    CHECK(api.stop(player) == 0);
    CHECK(api.close(player) == 0);
    FreePlayback(&playback);

    /* Live inputs: ffmpeg sends the first three seconds of the clip in real time. */
    const struct {
        const char* playerURL;
        const char* senderURL;
        int sockType;
    } live[] = {
        {"udp://127.0.0.1:%d", "udp://127.0.0.1:%d", SOCK_DGRAM},
        {"tcp://127.0.0.1:%d?mode=listener", "tcp://127.0.0.1:%d", SOCK_STREAM},
    };
    for (size_t i = 0; i < sizeof(live) / sizeof(live[0]); ++i) {
        const int port = FreePort(live[i].sockType);
        char sender[128];
        snprintf(url, sizeof(url), live[i].playerURL, port);
        snprintf(sender, sizeof(sender), live[i].senderURL, port);
        InitPlayback(&playback);
        player = OpenPlayback(url, &playback);
        CHECK(player != NULL);
        if (player == NULL) continue;
        CHECK(api.start(player) == 0);
        CHECK(AwaitSocketReader(player));
        CHECK(AwaitPortBound(port, live[i].sockType));
        remove(progress);
        snprintf(command, sizeof(command),
                 "ffmpeg -v error -re -i '%s' -t 3 -c copy -f mpegts -progress '%s' '%s'", clip, progress, sender);
        CHECK(MakeClip(command));
        const long long sent = SentBytes(progress);
        long long taken = 0, dropped = 0;
        AwaitReadBytes(player, sent, &taken, &dropped);
        if (sent <= 0 || taken + dropped != sent || taken <= 0) {
            fprintf(stderr, "%s: ffmpeg sent %lld bytes, 'READ' took %lld and dropped %lld\n", url, sent, taken,
                    dropped);
            ++failures;
        }
        CHECK(AwaitPictures(&playback, 25, 10));
        CheckReaderFeedsTheDemuxer(player, "SocketIOReader");
        CHECK(api.stop(player) == 0);
        CHECK(api.close(player) == 0);
        FreePlayback(&playback);
    }

    /* No reader serves http: FFmpeg opens it itself, 'DEMX' is the input, and the program
       tables it read still passed our parser, so the PMT has the clip's stream type. */
    const int port = FreePort(SOCK_STREAM);
    snprintf(url, sizeof(url), "http://127.0.0.1:%d/clip.ts", port);
    snprintf(command, sizeof(command), "ffmpeg -v error -re -i '%s' -t 3 -c copy -f mpegts -listen 1 '%s'", clip, url);
    FILE* server = popen(command, "r");
    CHECK(server != NULL && AwaitListener(port));
    InitPlayback(&playback);
    player = OpenPlayback(url, &playback);
    CHECK(player != NULL && api.start(player) == 0);
    CHECK(AwaitPictures(&playback, 25, 10));
    char* pipe = PipeLineStats(player);
    char inputs[256];
    CHECK(PipeLineInputs(pipe, "DeMuxer", inputs, sizeof(inputs)) && inputs[0] == '\0');
    CHECK(!PipeLineInputs(pipe, "InputReader", inputs, sizeof(inputs)));
    free(pipe);
    pthread_mutex_lock(&playback.mutex);
    CHECK(playback.pmtCount == 1 && strstr(playback.pmts[0], "\"stream_type\":27") != NULL);
    pthread_mutex_unlock(&playback.mutex);
    CHECK(api.stop(player) == 0);
    CHECK(api.close(player) == 0);
    FreePlayback(&playback);
    if (server != NULL) pclose(server);

    /* A file that is not there: its reader says why, with the address masked, every time
       the input is tried. */
    snprintf(url, sizeof(url), "file://%s/missing.ts?passphrase=TopSecret4321", dir);
    InitPlayback(&playback);
    player = OpenPlayback(url, &playback);
    CHECK(player != NULL && api.start(player) == 0);
    char expected[256];
    snprintf(expected, sizeof(expected),
             "Error 'IO-ERROR' Opening Reader: Error Opening URL 'file://%s/missing.ts?passphrase=*****'. "
             "(No such file or directory)\n", dir);
    for (int i = 0; i < 500 && !LogContains(expected); ++i) SleepMS(10);
    CHECK(LogContains(expected));
    CHECK(api.stop(player) == 0);
    CHECK(api.close(player) == 0);
    FreePlayback(&playback);
    CHECK(!LogContains("TopSecret4321"));
}

/* ---- File inputs that are no file ---- */

/* One call of the interface on a thread of its own, so that a call that never returns is
   told rather than waited for. */
typedef struct TimedCall {
    int32_t (*call)(ZVMAFPlayer*);
    ZVMAFPlayer* player;
    pthread_mutex_t mutex;
    int done;
} TimedCall;

static void* RunTimedCall(void* argument) {
    TimedCall* timed = (TimedCall*)argument;
    timed->call(timed->player);
    pthread_mutex_lock(&timed->mutex);
    timed->done = 1;
    pthread_mutex_unlock(&timed->mutex);
    return NULL;
}

/* Whether `call` returned within 10 s; prints how long it took. A call still running keeps
   its record (leaked on purpose: its thread still writes into it). */
static int ReturnsWithin(const char* what, int32_t (*call)(ZVMAFPlayer*), ZVMAFPlayer* player) {
    TimedCall* timed = calloc(1, sizeof(TimedCall));
    if (timed == NULL) return 0;
    timed->call = call;
    timed->player = player;
    pthread_mutex_init(&timed->mutex, NULL);
    pthread_t thread;
    if (pthread_create(&thread, NULL, RunTimedCall, timed) != 0) return 0;
    struct timespec began, now;
    clock_gettime(CLOCK_MONOTONIC, &began);
    int done = 0;
    long ms = 0;
    while (!done && ms < 10000) {
        SleepMS(5);
        pthread_mutex_lock(&timed->mutex);
        done = timed->done;
        pthread_mutex_unlock(&timed->mutex);
        clock_gettime(CLOCK_MONOTONIC, &now);
        ms = (now.tv_sec - began.tv_sec) * 1000 + (now.tv_nsec - began.tv_nsec) / 1000000;
    }
    printf("%s %s after %ld ms\n", what, done ? "returned" : "had not returned", ms);
    if (done) {
        pthread_join(thread, NULL);
        free(timed);
    } else {
        pthread_detach(thread);
    }
    return done;
}

static int AwaitLog(const char* text, int seconds) {
    for (int i = 0; i < seconds * 100 && !LogContains(text); ++i) SleepMS(10);
    return LogContains(text);
}

static int LastReasonHas(const char* text) {
    pthread_mutex_lock(&logMutex);
    const int found = strstr(lastReason, text) != NULL;
    pthread_mutex_unlock(&logMutex);
    return found;
}

/* A pipe nobody writes into yet, and a folder, named as the file to play: the player opens and
   starts, its last error line says why nothing plays (what the window shows), and its stop and
   close return at once. The pipe's open used to wait for a writer on the engine's thread, and
   the stop and close for it, for ever. */
static void CheckFilesThatAreNoFileReturnAtOnce(const char* dir) {
    char pipe[512], folder[512], url[600], expected[1600];
    snprintf(pipe, sizeof(pipe), "%s/pipe.ts", dir);
    snprintf(folder, sizeof(folder), "%s/folder.ts", dir);
    CHECK(mkfifo(pipe, 0600) == 0);
    CHECK(mkdir(folder, 0755) == 0);

    snprintf(url, sizeof(url), "file://%s", pipe);
    ZVMAFOpenPlayerParams params = Params(url);
    ZVMAFPlayer* player = api.open(&params);
    CHECK(player != NULL && api.start(player) == 0);
    snprintf(expected, sizeof(expected), "Nothing Written to '%s' Yet: Waiting for Its Writer.\n", pipe);
    CHECK(AwaitLog(expected, 10));
    CHECK(LastReasonHas(expected));
    CHECK(api.getState(player) == 2);
    const int stopped = ReturnsWithin("the stop while the pipe has no writer", api.stop, player);
    CHECK(stopped);
    CHECK(stopped && ReturnsWithin("the close", api.close, player));
    if (!stopped) {
        /* A writer that comes and goes ends the open the engine waits in. */
        const int fd = open(pipe, O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }

    snprintf(url, sizeof(url), "file://%s", folder);
    params = Params(url);
    player = api.open(&params);
    CHECK(player != NULL && api.start(player) == 0);
    snprintf(expected, sizeof(expected),
             "No Stream in '%s' after 3 Attempts: Error 'IO-ERROR' Opening Reader: Error Opening URL '%s'. "
             "(Is a directory)\n", url, url);
    CHECK(AwaitLog(expected, 20));
    CHECK(LastReasonHas(expected));
    CHECK(ReturnsWithin("the folder's stop", api.stop, player));
    CHECK(ReturnsWithin("the folder's close", api.close, player));
}

/* ---- Program tables of a stream with two languages and KLV ---- */

/* Decodes standard Base64 into `out`; the byte count, or -1 on a character outside it. */
static int Base64Decode(const char* text, size_t length, uint8_t* out, size_t size) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t bits = 0;
    int count = 0;
    size_t n = 0;
    for (size_t i = 0; i < length && text[i] != '='; ++i) {
        const char* at = strchr(kAlphabet, text[i]);
        if (at == NULL || *at == '\0') return -1;
        bits = (bits << 6) | (uint32_t)(at - kAlphabet);
        if ((count += 6) >= 8) {
            count -= 8;
            if (n < size) out[n++] = (uint8_t)(bits >> count);
        }
    }
    return (int)n;
}

/* One elementary stream as ffprobe shows it: PID, codec tag (the PMT's stream type, or the
   registration's format identifier where the PMT names one) and language tag. */
typedef struct ProbedStream {
    long long pid, tag;
    char language[8];
} ProbedStream;

static int ProbeStreams(const char* clip, ProbedStream* streams, int max) {
    char command[1024];
    snprintf(command, sizeof(command),
             "ffprobe -v error -show_entries stream=id,codec_tag:stream_tags=language -of flat '%s'", clip);
    char* text = CommandOutput(command);
    if (text == NULL) return -1;
    memset(streams, 0, sizeof(*streams) * (size_t)max);
    int count = 0;
    for (char* line = strtok(text, "\n"); line != NULL; line = strtok(NULL, "\n")) {
        int k = 0;
        char field[32], value[64];
        if (sscanf(line, "streams.stream.%d.%31[^=]=\"%63[^\"]\"", &k, field, value) != 3 || k >= max) continue;
        if (strcmp(field, "id") == 0) streams[k].pid = strtoll(value, NULL, 0);
        if (strcmp(field, "codec_tag") == 0) streams[k].tag = strtoll(value, NULL, 0);
        if (strcmp(field, "tags.language") == 0) snprintf(streams[k].language, sizeof(streams[k].language), "%.7s", value);
        if (k + 1 > count) count = k + 1;
    }
    free(text);
    return count;
}

/* Whether `bytes` hold a descriptor with that tag and exactly that payload at its start. */
static int HasDescriptor(const uint8_t* bytes, int length, uint8_t tag, const char* payload, size_t payloadLength) {
    for (int at = 0; at + 2 <= length; at += 2 + bytes[at + 1]) {
        if (bytes[at] == tag && bytes[at + 1] >= payloadLength && at + 2 + (int)payloadLength <= length &&
            memcmp(bytes + at + 2, payload, payloadLength) == 0) {
            return 1;
        }
    }
    return 0;
}

/* A stream ffmpeg writes with two audio tracks tagged eng and ita beside the KLV our writer
   made: the PMT the player hands over has ffprobe's streams in its order, each with the
   stream type ffprobe reads, the audio tracks with their ISO 639 descriptors and the KLV
   stream with its KLVA registration. */
static void CheckProgramTablesOfTwoLanguagesAndKLV(const char* dir, const char* writer) {
    char video[512], klv[512], clip[512], command[4096];
    snprintf(video, sizeof(video), "%s/video.ts", dir);
    snprintf(klv, sizeof(klv), "%s/klv.ts", dir);
    snprintf(clip, sizeof(clip), "%s/languages.ts", dir);
    snprintf(command, sizeof(command),
             "ffmpeg -v error -y -f lavfi -i testsrc2=s=640x360:d=2,setsar=1 -c:v libx264 -f mpegts '%s' && "
             "'%s' '%s' '%s' > /dev/null 2>&1 && "
             "ffmpeg -v error -y -i '%s' -f lavfi -i sine=f=440:d=2 -f lavfi -i sine=f=660:d=2 -map 0:v -map 1:a "
             "-map 2:a -map 0:d:0 -c:v copy -c:d copy -c:a mp2 -metadata:s:a:0 language=eng "
             "-metadata:s:a:1 language=ita -f mpegts '%s'",
             video, writer, video, klv, klv, clip);
    if (!MakeClip(command)) {
        ++failures;
        return;
    }
    ProbedStream probed[8];
    const int count = ProbeStreams(clip, probed, 8);
    CHECK(count == 4);
    Playback playback;
    InitPlayback(&playback);
    ZVMAFPlayer* player = OpenPlayback(clip, &playback);
    CHECK(player != NULL && api.start(player) == 0);
    CHECK(AwaitPictures(&playback, 10, 30));
    CHECK(api.stop(player) == 0);
    CHECK(api.close(player) == 0);
    CheckProgramTablesMatchFFprobe(&playback, clip);
    pthread_mutex_lock(&playback.mutex);
    CHECK(playback.pmtCount == 1);
    const char* pmt = playback.pmtCount == 1 ? playback.pmts[0] : "";
    const char* const marker = "{\"ts_stream_descriptor\":{";
    int k = 0;
    for (const char* at = strstr(pmt, marker); at != NULL && k < count; ++k) {
        const char* next = strstr(at + 1, marker);
        const size_t span = next != NULL ? (size_t)(next - at) : strlen(at);
        char* stream = strndup(at, span);
        long long type = -1, pid = -1;
        JsonNumbers(stream, "stream_type", &type, 1);
        JsonNumbers(stream, "program_id", &pid, 1);
        uint8_t descriptors[256];
        int length = 0;
        const char* base64 = strstr(stream, "\"stream_descriptor\":\"");
        if (base64 != NULL) {
            base64 += strlen("\"stream_descriptor\":\"");
            length = Base64Decode(base64, strcspn(base64, "\""), descriptors, sizeof(descriptors));
        }
        CHECK(pid == probed[k].pid);
        if (probed[k].tag < 0x100) {
            CHECK(type == probed[k].tag);
        } else {
            char format[5];
            for (int b = 0; b < 4; ++b) format[b] = (char)(probed[k].tag >> (8 * b));
            format[4] = '\0';
            CHECK(strcmp(format, "KLVA") == 0 && (type == 0x06 || type == 0x15));
            CHECK(HasDescriptor(descriptors, length, 0x05, format, 4));
        }
        if (probed[k].language[0] != '\0') {
            CHECK(HasDescriptor(descriptors, length, 0x0A, probed[k].language, 3));
        }
        free(stream);
        at = next;
    }
    CHECK(k == count);
    pthread_mutex_unlock(&playback.mutex);
    FreePlayback(&playback);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <library> [interface|playback|readers|files|klv <writer>|programs <writer>]\n", argv[0]);
        return 2;
    }
    const char* library = argv[1];
    const char* group = argc > 2 ? argv[2] : "interface";
    if (strcmp(group, "interface") == 0) {
        CheckLayout();
        CheckExportList(library);
    }

    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    for (size_t i = 0; i < EXPORT_COUNT; ++i) {
        CHECK(dlsym(handle, kExports[i]) != NULL);
    }
    mainThread = pthread_self();
    *(void**)&api.initialize = Resolve(handle, "ZVMAFInitialize");
    *(void**)&api.statusToString = Resolve(handle, "ZVMAFStatusToString");
    *(void**)&api.open = Resolve(handle, "ZVMAFOpenPlayer");
    *(void**)&api.close = Resolve(handle, "ZVMAFClosePlayer");
    *(void**)&api.start = Resolve(handle, "ZVMAFStartPlayer");
    *(void**)&api.stop = Resolve(handle, "ZVMAFStopPlayer");
    *(void**)&api.getState = Resolve(handle, "ZVMAFGetPlayerState");
    *(void**)&api.setVolume = Resolve(handle, "ZVMAFSetPlayerVolume");
    *(void**)&api.getVolume = Resolve(handle, "ZVMAFGetPlayerVolume");
    *(void**)&api.getLatency = Resolve(handle, "ZVMAFGetPlayerLatency");
    *(void**)&api.getIOStats = Resolve(handle, "ZVMAFGetPlayerIOStats");
    *(void**)&api.deleteIOStats = Resolve(handle, "ZVMAFDeletePlayerIOStats");
    *(void**)&api.getPipeLineStats = Resolve(handle, "ZVMAFGetPlayerPipeLineIOStats");
    *(void**)&api.deletePipeLineStats = Resolve(handle, "ZVMAFDeletePlayerPipeLineIOStats");
    *(void**)&api.setProgramNumber = Resolve(handle, "ZVMAFSetPlayerProgramNumber");
    *(void**)&api.setPictureLayout = Resolve(handle, "ZVMAFSetPlayerPictureLayout");
    *(void**)&api.deleteSample = Resolve(handle, "ZVMAFDeleteSample");
    *(void**)&api.deleteProgramInfo = Resolve(handle, "ZVMAFDeleteProgramInfo");

    CHECK(api.initialize() == 0);
    if (strcmp(group, "interface") == 0) {
        CHECK(strcmp(api.statusToString(-1012), "UNKNOWN-STREAM") == 0);
        CHECK(api.initialize() == -1005);
        CheckOpenRefusals();
        CheckPlayerControls();
        CheckCyclesLeaveNothingBehind();
    } else {
        char dir[] = "/tmp/zvmaf_c_api_XXXXXX";
        if (mkdtemp(dir) == NULL) {
            perror("mkdtemp");
            return 1;
        }
        if (strcmp(group, "playback") == 0) {
            CheckPlaysEveryPictureInOrder(dir, 0, FORMAT_RGBA, ZVMAF_PICTURE_LAYOUT_PACKED);
            CheckPlaysEveryPictureInOrder(dir, 1, FORMAT_YUV420P, ZVMAF_PICTURE_LAYOUT_PLANES);
            CheckPlaysEveryPictureInOrder(dir, 0, FORMAT_YUV420P, ZVMAF_PICTURE_LAYOUT_PACKED);
        } else if (strcmp(group, "readers") == 0) {
            CheckReadsThroughOurReaders(dir);
        } else if (strcmp(group, "klv") == 0 && argc > 3) {
            CheckDeliversKLVAfterThePictures(dir, argv[3]);
        } else if (strcmp(group, "files") == 0) {
            CheckFilesThatAreNoFileReturnAtOnce(dir);
        } else if (strcmp(group, "programs") == 0 && argc > 3) {
            CheckProgramTablesOfTwoLanguagesAndKLV(dir, argv[3]);
        } else {
            fprintf(stderr, "unknown group '%s'\n", group);
            ++failures;
        }
        char command[600];
        snprintf(command, sizeof(command), "rm -rf '%s'", dir);
        if (system(command) != 0) fprintf(stderr, "could not remove %s\n", dir);
    }

    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("engine C interface (%s): all checks passed\n", group);
    return 0;
}
