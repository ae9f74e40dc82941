// The worker services of one player, each with its own thread and condition variable:
// DecoderService (video or audio: decodes, converts pictures, fills the decoded media queue),
// DataDecoderService (KLV packets of the selected program to JSON text), VideoService (paces
// pictures against the clock and hands them to the PictureRenderService, whose thread calls
// the sample callback) and AudioService (a track on the mixer with the latency manager).
//
// Common life cycle (ServiceThread, zvmaf_player_service_thread.h): thread state
// (ThreadState) UNSET, then STARTING, RUNNING and STOPPED; a worker works only while the
// engine state is PLAYING; stopping sets the stop flag, wakes the thread, broadcasts and
// waits for UNSET or STOPPED. Locks: the engine's condition variable before a
// service's own, and a service's own before the clock's or the decoded media queue's mutex.
#pragma once

#include "zvmaf/player/zvmaf_player_audio_service.h"
#include "zvmaf/player/zvmaf_player_data_decoder_service.h"
#include "zvmaf/player/zvmaf_player_decoder_service.h"
#include "zvmaf/player/zvmaf_player_picture_render_service.h"
#include "zvmaf/player/zvmaf_player_video_service.h"
