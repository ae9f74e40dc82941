/*
 * The engine library as a C host sees it: loaded with dlopen, its functions resolved with
 * dlsym, the records laid out as the header declares them, and nothing but the 32 functions
 * exported. Run as: zvmaf_engine_api_c_test <library>
 */
#include <dlfcn.h>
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
    int32_t (*initialize)(void) = (int32_t (*)(void))dlsym(handle, "ZVMAFInitialize");
    const char* (*statusToString)(int32_t) =
        (const char* (*)(int32_t))dlsym(handle, "ZVMAFStatusToString");
    if (initialize == NULL || statusToString == NULL) return 1;

    CHECK(strcmp(statusToString(-1012), "UNKNOWN-STREAM") == 0);
    CHECK(initialize() == 0);
    CHECK(initialize() == -1005);

    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("engine C interface: all checks passed\n");
    return 0;
}
