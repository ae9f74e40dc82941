/*
 * The engine library as a C host sees it: loaded with dlopen, its functions resolved with
 * dlsym, the records laid out as the header declares them, and nothing but the 32 functions
 * exported. Run as: zvmaf_engine_api_c_test <library>
 */
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
    "ZVMAFSetPlayerProgramNumber", "ZVMAFSetPlayerVideoStream", "ZVMAFSetPlayerVolume",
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
    CHECK(sizeof(ZVMAFSample) == 80);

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

static int32_t OnLog(const ZVMAFLogInfo* info, void* userData) {
    (void)userData;
    pthread_mutex_lock(&logMutex);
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

/* Start/stop and open/close cycles give back every thread and descriptor they take. */
static void CheckCyclesLeaveNothingBehind(void) {
    ZVMAFOpenPlayerParams params = Params("udp://127.0.0.1:9");
    ZVMAFPlayer* player = api.open(&params);
    CHECK(player != NULL);
    if (player == NULL) return;
    CHECK(api.start(player) == 0);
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

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <library>\n", argv[0]);
        return 2;
    }
    const char* library = argv[1];
    CheckLayout();
    CheckExportList(library);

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

    CHECK(strcmp(api.statusToString(-1012), "UNKNOWN-STREAM") == 0);
    CHECK(api.initialize() == 0);
    CHECK(api.initialize() == -1005);
    CheckOpenRefusals();
    CheckPlayerControls();
    CheckCyclesLeaveNothingBehind();

    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("engine C interface: all checks passed\n");
    return 0;
}
