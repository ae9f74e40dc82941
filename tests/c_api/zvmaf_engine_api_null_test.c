/*
 * The engine library's C interface given NULL where a handle, a record or an out-pointer
 * belongs: every function answers -1, false, 0 or NULL, or does nothing, and the process
 * goes on. Run as: zvmaf_engine_api_null_test <library>
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "zvmaf_windows_ondrel_dll.h"

/* Loads the library named on the command line, opens one real player, then runs a table of small
   functions that each make one call and turn its answer into a number. Main compares that number
   with the row's expected value, counts the mismatches and carries on to the next row. Both
   variables here are set by main before the first row runs, since rows look functions up through
   one and some pass the other. A last statistics request on the real player checks that it still
   works after the rows. */
static void* library;
static ZVMAFPlayer* player; /* a real, opened player for the out-pointer rows */

/* The type comes from the header's declaration and the address from dlsym. The operand of
   __typeof__ is not evaluated, so the program needs no link against the library, and a call is
   still checked against the header's signature. */
#define FN(name) ((__typeof__(&name))dlsym(library, #name))

/* One row: a call that must not follow NULL, and what it must answer. */
typedef struct NullCase {
    const char* what;
    long long (*call)(void);
    /* Compared exactly, so a row whose function returns a pointer or nothing must first reduce its
       outcome to a number. */
    long long expected;
} NullCase;

/* Zeroes the whole record first, so fields not set here reach the library as 0 or NULL. The two
   strings are kept as pointers, not copied, and must outlive the record; callers pass literals or
   NULL. */
static ZVMAFOpenPlayerParams ParamsWith(const char* url, const char* decoderName) {
    ZVMAFOpenPlayerParams params;
    memset(&params, 0, sizeof(params));
    params.url = url;
    params.decoderName = decoderName;
    params.pixelFormat = 671;
    return params;
}

/* The comparison makes 0 mean refused and 1 mean that a player was returned. */
static long long OpenNullParams(void) { return FN(ZVMAFOpenPlayer)(NULL) != NULL; }
static long long OpenNullURL(void) {
    ZVMAFOpenPlayerParams params = ParamsWith(NULL, "");
    return FN(ZVMAFOpenPlayer)(&params) != NULL;
}
/* Main opens a player with this same URL and an empty decoder name, so a refusal here comes from
   the NULL name and not from the URL. */
static long long OpenNullDecoderName(void) {
    ZVMAFOpenPlayerParams params = ParamsWith("file:///nonexistent.ts", NULL);
    return FN(ZVMAFOpenPlayer)(&params) != NULL;
}
static long long Close(void) { return FN(ZVMAFClosePlayer)(NULL); }
static long long Start(void) { return FN(ZVMAFStartPlayer)(NULL); }
static long long Stop(void) { return FN(ZVMAFStopPlayer)(NULL); }
static long long Pause(void) { return FN(ZVMAFPausePlayer)(NULL); }
static long long Unpause(void) { return FN(ZVMAFUnpausePlayer)(NULL); }
static long long State(void) { return FN(ZVMAFGetPlayerState)(NULL); }
static long long Program(void) { return FN(ZVMAFSetPlayerProgramNumber)(NULL, 1); }
static long long Video(void) { return FN(ZVMAFSetPlayerVideoStream)(NULL, 1, 256); }
static long long Audio(void) { return FN(ZVMAFSetPlayerAudioStream)(NULL, 1, 257); }
static long long GetVolume(void) { return FN(ZVMAFGetPlayerVolume)(NULL); }
static long long SetVolume(void) { return FN(ZVMAFSetPlayerVolume)(NULL, 10); }
static long long Mute(void) { return FN(ZVMAFMutePlayer)(NULL); }
static long long UnMute(void) { return FN(ZVMAFUnMutePlayer)(NULL); }
static long long GetMute(void) { return FN(ZVMAFGetPlayerMute)(NULL); }
static long long GetLatency(void) { return FN(ZVMAFGetPlayerLatency)(NULL); }
static long long SetLatency(void) { return FN(ZVMAFSetPlayerLatency)(NULL, 100); }
static long long NoAudio(void) { return FN(ZVMAFSetPlayerNoAudio)(NULL, true); }
static long long PictureLayout(void) { return FN(ZVMAFSetPlayerPictureLayout)(NULL, ZVMAF_PICTURE_LAYOUT_PLANES); }
/* Uses the real player, so the call gets past the handle check and the layout value itself is
   judged. The table expects -1004 here, against -1 for a NULL handle. */
static long long UnknownPictureLayout(void) { return FN(ZVMAFSetPlayerPictureLayout)(player, 2); }
static long long ResetInput(void) { return FN(ZVMAFResetPlayerInputStats)(NULL); }
static long long ResetSRT(void) { return FN(ZVMAFResetPlayerInputSRTStats)(NULL); }
static long long ResetIO(void) { return FN(ZVMAFResetPlayerIOStats)(NULL, 0x52454144); }
static long long ResetPipeLine(void) { return FN(ZVMAFResetPlayerPipeLineIOStats)(NULL); }
/* The 7 is a marker: the row yields 0 only if the call returns NULL and also leaves the length
   alone. If it returned NULL but wrote 0 to the length, the row would yield 1 and fail. The ||
   guarantees that the call is finished before length is read. */
static long long InputStatsNoPlayer(void) {
    int32_t length = 7;
    return FN(ZVMAFGetPlayerInputStats)(NULL, &length) != NULL || length != 7;
}
static long long IOStatsNoPlayer(void) {
    int32_t length = 7;
    return FN(ZVMAFGetPlayerIOStats)(NULL, &length, 0x52454144) != NULL || length != 7;
}
static long long PipeLineStatsNoPlayer(void) {
    int32_t length = 7;
    return FN(ZVMAFGetPlayerPipeLineIOStats)(NULL, &length) != NULL || length != 7;
}
static long long InputStatsNoLength(void) { return FN(ZVMAFGetPlayerInputStats)(player, NULL) != NULL; }
static long long IOStatsNoLength(void) { return FN(ZVMAFGetPlayerIOStats)(player, NULL, 0x52454144) != NULL; }
static long long PipeLineStatsNoLength(void) { return FN(ZVMAFGetPlayerPipeLineIOStats)(player, NULL) != NULL; }
/* There are no answers to compare, so reaching the return is the whole test; a crash in a delete
   function would end the program before it. */
static long long DeleteNothing(void) {
    FN(ZVMAFDeleteSample)(NULL);
    FN(ZVMAFDeleteProgramInfo)(NULL);
    FN(ZVMAFDeletePlayerInputStats)(NULL);
    FN(ZVMAFDeletePlayerIOStats)(NULL);
    FN(ZVMAFDeletePlayerPipeLineIOStats)(NULL);
    return 0;
}

/* Mute and latency getters are expected to give 0 without a player, while the volume and state
   getters give -1. */
static const NullCase kCases[] = {
    {"open without parameters", OpenNullParams, 0},
    {"open without url", OpenNullURL, 0},
    {"open without decoder name", OpenNullDecoderName, 0},
    {"close", Close, -1},
    {"start", Start, -1},
    {"stop", Stop, -1},
    {"pause", Pause, -1},
    {"unpause", Unpause, -1},
    {"state", State, -1},
    {"program", Program, -1},
    {"video stream", Video, -1},
    {"audio stream", Audio, -1},
    {"get volume", GetVolume, -1},
    {"set volume", SetVolume, -1},
    {"mute", Mute, -1},
    {"unmute", UnMute, -1},
    {"get mute", GetMute, 0},
    {"get latency", GetLatency, 0},
    {"set latency", SetLatency, -1},
    {"no audio", NoAudio, -1},
    {"picture layout", PictureLayout, -1},
    {"a picture layout there is not", UnknownPictureLayout, -1004},
    {"reset input statistics", ResetInput, -1},
    {"reset SRT statistics", ResetSRT, -1},
    {"reset node statistics", ResetIO, -1},
    {"reset pipeline statistics", ResetPipeLine, -1},
    {"input statistics of no player", InputStatsNoPlayer, 0},
    {"node statistics of no player", IOStatsNoPlayer, 0},
    {"pipeline statistics of no player", PipeLineStatsNoPlayer, 0},
    {"input statistics without length", InputStatsNoLength, 0},
    {"node statistics without length", IOStatsNoLength, 0},
    {"pipeline statistics without length", PipeLineStatsNoLength, 0},
    {"delete functions given nothing", DeleteNothing, 0},
};

/* Exits with 2 for a missing argument, 1 if loading, opening or a check fails, and 0 when
   everything matches. */
int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <library>\n", argv[0]);
        return 2;
    }
    /* RTLD_NOW resolves the library's undefined functions at load, so a missing dependency is
       reported here and not in the middle of a row. */
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    /* The open has to succeed although the URL names a file not expected to exist; the rows need
       only a valid handle, not a playable clip. */
    ZVMAFOpenPlayerParams params = ParamsWith("file:///nonexistent.ts", "");
    player = FN(ZVMAFOpenPlayer)(&params);
    if (player == NULL) {
        fprintf(stderr, "no player to ask\n");
        return 1;
    }
    int failed = 0;
    const size_t count = sizeof(kCases) / sizeof(kCases[0]);
    for (size_t i = 0; i < count; ++i) {
        const long long got = kCases[i].call();
        if (got != kCases[i].expected) {
            fprintf(stderr, "%s: answered %lld, expected %lld\n", kCases[i].what, got, kCases[i].expected);
            ++failed;
        }
    }
    /* The real player still answers after all that. */
    int32_t length = 0;
    /* Length starts at 0, so the check passes only if the call stores a positive value as well as
       returning text. */
    const char* text = FN(ZVMAFGetPlayerPipeLineIOStats)(player, &length);
    if (text == NULL || length <= 0) {
        fprintf(stderr, "the player no longer answers\n");
        ++failed;
    }
    /* The text goes back through the delete function that matches its getter, while the player is
       still open. */
    FN(ZVMAFDeletePlayerPipeLineIOStats)(text);
    FN(ZVMAFClosePlayer)(player);
    printf("%zu passed, %d failed\n", count - (size_t)failed, failed);
    return failed == 0 ? 0 : 1;
}
