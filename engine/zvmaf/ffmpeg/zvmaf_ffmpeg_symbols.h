// The FFmpeg entry-point table: one function pointer per FFmpeg function the engine uses,
// named like the function and typed with its signature, filled once at start-up and only
// read afterwards. Every FFmpeg call of the engine goes through the one global table
// `ffmpeg` (zvmaf_ffmpeg_dynloader.h); a member may be tested for null where a caller wants
// to know whether a function is there.
//
// The table binds in one of two loader modes: AUTO takes the addresses of the functions the
// engine library is linked against; RTLD looks each name up in one library opened at run
// time. This build always binds AUTO.
//
// The filter entries (libavfilter's) are the exception: the engine library is not linked
// against libavfilter, which brings some thirty libraries of its own (speech, LAPACK, Vulkan,
// ...) that would cost every start-up their loading, relocation and resident pages, while a
// progressive stream plays without a filter graph. In mode AUTO they stay null until
// OpenFilterLibrary opens libavfilter at run time (the first filter graph, through
// LoadFilterSymbols); mode RTLD binds them from its one library with the rest.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_loader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_qvav.h"

// The chroma-location conversions moved from libavcodec to libavutil in FFmpeg 6.
#if ZVMAF_FFMPEG_AVUTIL_CHROMA_POS
#define ZVMAF_FFMPEG_ENUM_TO_CHROMA_POS av_chroma_location_enum_to_pos
#define ZVMAF_FFMPEG_CHROMA_POS_TO_ENUM av_chroma_location_pos_to_enum
#else
#define ZVMAF_FFMPEG_ENUM_TO_CHROMA_POS avcodec_enum_to_chroma_pos
#define ZVMAF_FFMPEG_CHROMA_POS_TO_ENUM avcodec_chroma_pos_to_enum
#endif

// The entry points by library, in table order. S(name) binds the function of that name;
// R(member, function) binds a function whose name differs between FFmpeg releases.
#define ZVMAF_FFMPEG_AVCODEC_SYMBOLS(S, R) \
  S(avcodec_version) \
  S(avcodec_alloc_context3) \
  S(avcodec_free_context) \
  S(avcodec_parameters_from_context) \
  S(avcodec_parameters_to_context) \
  S(avcodec_open2) \
  S(avsubtitle_free) \
  S(avcodec_decode_subtitle2) \
  S(avcodec_send_packet) \
  S(avcodec_receive_frame) \
  S(avcodec_send_frame) \
  S(avcodec_receive_packet) \
  S(av_parser_init) \
  S(av_parser_parse2) \
  S(av_parser_close) \
  S(avcodec_fill_audio_frame) \
  S(avcodec_flush_buffers) \
  S(avcodec_align_dimensions2) \
  S(avcodec_default_get_buffer2) \
  S(av_get_audio_frame_duration) \
  S(avcodec_is_open) \
  S(avcodec_find_decoder) \
  S(avcodec_find_decoder_by_name) \
  S(avcodec_find_encoder) \
  S(avcodec_find_encoder_by_name) \
  S(av_codec_is_encoder) \
  S(av_codec_is_decoder) \
  S(avcodec_get_hw_config) \
  S(avcodec_descriptor_get) \
  S(avcodec_descriptor_next) \
  S(avcodec_descriptor_get_by_name) \
  S(avcodec_get_type) \
  S(avcodec_get_name) \
  S(avcodec_parameters_alloc) \
  S(avcodec_parameters_free) \
  S(avcodec_parameters_copy) \
  S(av_bsf_get_by_name) \
  S(av_bsf_alloc) \
  S(av_bsf_init) \
  S(av_bsf_send_packet) \
  S(av_bsf_receive_packet) \
  S(av_bsf_free) \
  S(av_packet_side_data_name) \
  S(av_packet_alloc) \
  S(av_packet_clone) \
  S(av_packet_free) \
  S(av_new_packet) \
  S(av_shrink_packet) \
  S(av_grow_packet) \
  S(av_packet_from_data) \
  S(av_packet_new_side_data) \
  S(av_packet_add_side_data) \
  S(av_packet_shrink_side_data) \
  S(av_packet_get_side_data) \
  S(av_packet_pack_dictionary) \
  S(av_packet_unpack_dictionary) \
  S(av_packet_free_side_data) \
  S(av_packet_ref) \
  S(av_packet_unref) \
  S(av_packet_move_ref) \
  S(av_packet_copy_props) \
  S(av_packet_make_refcounted) \
  S(av_packet_make_writable) \
  S(av_packet_rescale_ts) \
  S(QVAVCodec_AVPacket_SetPictureType) \
  S(QVAVCodec_AVPacket_GetPictureType) \
  S(QVAVCodec_GetNVidiaConfigInfo) \
  S(QVAVCodec_GetVAAPIConfigInfo)

#define ZVMAF_FFMPEG_AVUTIL_SYMBOLS(S, R) \
  S(av_audio_fifo_free) \
  S(av_audio_fifo_alloc) \
  S(av_audio_fifo_realloc) \
  S(av_audio_fifo_write) \
  S(av_audio_fifo_read) \
  S(av_audio_fifo_reset) \
  S(av_audio_fifo_size) \
  S(av_audio_fifo_space) \
  S(avutil_version) \
  S(avutil_configuration) \
  S(avutil_license) \
  S(av_get_media_type_string) \
  S(av_get_picture_type_char) \
  S(av_int_list_length_for_size) \
  S(av_get_time_base_q) \
  S(av_buffer_create) \
  S(av_buffer_ref) \
  S(av_buffer_unref) \
  S(av_buffer_is_writable) \
  S(av_buffer_get_opaque) \
  S(av_buffer_get_ref_count) \
  S(av_buffer_make_writable) \
  S(av_buffer_allocz) \
  S(av_buffer_pool_init) \
  S(av_buffer_pool_uninit) \
  S(av_buffer_pool_get) \
  S(av_channel_name) \
  S(av_channel_name_bprint) \
  S(av_channel_description) \
  S(av_channel_description_bprint) \
  S(av_channel_from_string) \
  S(av_channel_layout_from_mask) \
  S(av_channel_layout_from_string) \
  S(av_channel_layout_default) \
  S(av_channel_layout_standard) \
  S(av_channel_layout_uninit) \
  S(av_channel_layout_copy) \
  S(av_channel_layout_describe) \
  S(av_channel_layout_describe_bprint) \
  S(av_channel_layout_channel_from_index) \
  S(av_channel_layout_index_from_channel) \
  S(av_channel_layout_index_from_string) \
  S(av_channel_layout_channel_from_string) \
  S(av_channel_layout_subset) \
  S(av_channel_layout_check) \
  S(av_channel_layout_compare) \
  S(av_crc_init) \
  S(av_crc) \
  S(av_dict_get) \
  S(av_dict_set) \
  S(av_dict_copy) \
  S(av_dict_free) \
  S(av_strerror) \
  S(av_frame_alloc) \
  S(av_frame_free) \
  S(av_frame_ref) \
  S(av_frame_clone) \
  S(av_frame_unref) \
  S(av_frame_move_ref) \
  S(av_frame_get_buffer) \
  S(av_frame_is_writable) \
  S(av_frame_make_writable) \
  S(av_frame_copy_props) \
  S(av_frame_get_plane_buffer) \
  S(av_frame_new_side_data) \
  S(av_frame_get_side_data) \
  S(av_hwdevice_find_type_by_name) \
  S(av_hwdevice_get_type_name) \
  S(av_hwdevice_iterate_types) \
  S(av_hwdevice_ctx_alloc) \
  S(av_hwdevice_ctx_init) \
  S(av_hwdevice_ctx_create) \
  S(av_hwframe_ctx_alloc) \
  S(av_hwframe_ctx_init) \
  S(av_hwframe_get_buffer) \
  S(av_hwframe_transfer_data) \
  S(av_hwdevice_get_hwframe_constraints) \
  S(av_hwframe_constraints_free) \
  S(av_image_fill_max_pixsteps) \
  S(av_image_get_linesize) \
  S(av_image_fill_linesizes) \
  S(av_image_fill_pointers) \
  S(av_image_fill_plane_sizes) \
  S(av_image_alloc) \
  S(av_image_copy_plane) \
  S(av_image_copy) \
  S(av_image_fill_arrays) \
  S(av_image_get_buffer_size) \
  S(av_image_copy_to_buffer) \
  S(av_image_check_size) \
  S(av_log_set_level) \
  S(av_log_set_flags) \
  S(av_log_set_callback) \
  S(av_log_get_level) \
  S(av_log_format_line2) \
  S(av_log) \
  S(av_rescale) \
  S(av_rescale_rnd) \
  S(av_rescale_q) \
  S(av_rescale_q_rnd) \
  S(av_compare_ts) \
  S(av_compare_mod) \
  S(av_rescale_delta) \
  S(av_add_stable) \
  S(av_malloc) \
  S(av_mallocz) \
  S(av_realloc) \
  S(av_reallocp) \
  S(av_free) \
  S(av_freep) \
  S(av_strdup) \
  S(av_strndup) \
  S(av_memdup) \
  S(av_opt_free) \
  S(av_opt_next) \
  S(av_opt_find) \
  S(av_opt_find2) \
  S(av_opt_get_key_value) \
  S(av_set_options_string) \
  S(av_opt_set_from_string) \
  S(av_opt_set_dict) \
  S(av_opt_set_dict2) \
  S(av_opt_set) \
  S(av_opt_set_int) \
  S(av_opt_set_double) \
  S(av_opt_set_q) \
  S(av_opt_set_bin) \
  S(av_opt_set_image_size) \
  S(av_opt_set_pixel_fmt) \
  S(av_opt_set_sample_fmt) \
  S(av_opt_set_video_rate) \
  S(av_opt_set_chlayout) \
  S(av_opt_set_dict_val) \
  S(av_get_bits_per_pixel) \
  S(av_get_padded_bits_per_pixel) \
  S(av_pix_fmt_desc_get) \
  S(av_pix_fmt_desc_next) \
  S(av_pix_fmt_desc_get_id) \
  S(av_pix_fmt_get_chroma_sub_sample) \
  S(av_pix_fmt_count_planes) \
  S(av_color_range_name) \
  S(av_color_range_from_name) \
  S(av_color_primaries_name) \
  S(av_color_transfer_name) \
  S(av_color_space_name) \
  S(av_chroma_location_name) \
  S(av_chroma_location_from_name) \
  R(av_chroma_location_enum_to_pos, ZVMAF_FFMPEG_ENUM_TO_CHROMA_POS) \
  R(av_chroma_location_pos_to_enum, ZVMAF_FFMPEG_CHROMA_POS_TO_ENUM) \
  S(av_get_pix_fmt) \
  S(av_get_pix_fmt_name) \
  S(av_get_pix_fmt_string) \
  S(av_read_image_line) \
  S(av_write_image_line) \
  S(av_pix_fmt_swap_endianness) \
  S(av_find_best_pix_fmt_of_2) \
  S(av_reduce) \
  S(av_mul_q) \
  S(av_div_q) \
  S(av_add_q) \
  S(av_sub_q) \
  S(av_d2q) \
  S(av_nearer_q) \
  S(av_gcd_q) \
  S(av_get_sample_fmt_name) \
  S(av_get_sample_fmt) \
  S(av_get_alt_sample_fmt) \
  S(av_get_packed_sample_fmt) \
  S(av_get_planar_sample_fmt) \
  S(av_get_bytes_per_sample) \
  S(av_sample_fmt_is_planar) \
  S(av_samples_get_buffer_size) \
  S(av_samples_fill_arrays) \
  S(av_samples_alloc) \
  S(av_samples_copy) \
  S(av_samples_set_silence) \
  S(QVAVUtil_CalculateCRC_IEEE32) \
  S(QVAVUtil_CalculateCRCBlock_IEEE32) \
  S(QVAVUtil_AVFrameSideData_GetSideDataR) \
  S(QVAVUtil_TestLog2)

#define ZVMAF_FFMPEG_AVFILTER_SYMBOLS(S, R) \
  S(avfilter_version) \
  S(avfilter_get_by_name) \
  S(avfilter_graph_alloc) \
  S(avfilter_graph_create_filter) \
  S(avfilter_graph_set_auto_convert) \
  S(avfilter_graph_config) \
  S(avfilter_graph_free) \
  S(avfilter_inout_alloc) \
  S(avfilter_inout_free) \
  S(avfilter_graph_parse) \
  S(avfilter_graph_parse_ptr) \
  S(avfilter_graph_parse2) \
  S(avfilter_graph_dump) \
  S(av_buffersink_get_frame_flags) \
  S(av_buffersink_set_frame_size) \
  S(av_buffersink_get_type) \
  S(av_buffersink_get_time_base) \
  S(av_buffersink_get_format) \
  S(av_buffersink_get_frame_rate) \
  S(av_buffersink_get_w) \
  S(av_buffersink_get_h) \
  S(av_buffersink_get_sample_aspect_ratio) \
  S(av_buffersink_get_channels) \
  S(av_buffersink_get_ch_layout) \
  S(av_buffersink_get_sample_rate) \
  S(av_buffersink_get_hw_frames_ctx) \
  S(av_buffersink_get_frame) \
  S(av_buffersink_get_samples) \
  S(av_buffersrc_write_frame) \
  S(av_buffersrc_add_frame) \
  S(av_buffersrc_add_frame_flags)

#define ZVMAF_FFMPEG_AVFORMAT_SYMBOLS(S, R) \
  S(avformat_version) \
  S(av_muxer_iterate) \
  S(av_demuxer_iterate) \
  S(avformat_alloc_context) \
  S(avformat_free_context) \
  S(avformat_new_stream) \
  S(av_new_program) \
  S(avformat_alloc_output_context2) \
  S(av_find_input_format) \
  S(avformat_open_input) \
  S(avformat_find_stream_info) \
  S(av_find_program_from_stream) \
  S(av_find_best_stream) \
  S(av_read_frame) \
  S(av_seek_frame) \
  S(avformat_seek_file) \
  S(avformat_flush) \
  S(av_read_play) \
  S(av_read_pause) \
  S(avformat_close_input) \
  S(avformat_write_header) \
  S(avformat_init_output) \
  S(av_write_frame) \
  S(av_interleaved_write_frame) \
  S(av_write_trailer) \
  S(av_guess_format) \
  S(avformat_query_codec) \
  S(av_url_split) \
  S(av_dump_format) \
  S(avio_alloc_context) \
  S(avio_context_free) \
  S(avio_flush) \
  S(avio_open) \
  S(avio_open2) \
  S(avio_close) \
  S(avio_closep) \
  S(avio_write) \
  S(avio_seek) \
  S(avio_size) \
  S(avio_read_partial) \
  S(av_probe_input_format2) \
  S(avio_open_dyn_buf) \
  S(avio_close_dyn_buf) \
  S(QVAVFormat_AllocPMTProgramDescriptor) \
  S(QVAVFormat_FreePMTProgramDescriptor) \
  S(QVAVFormat_AllocPMTStreamDescriptor) \
  S(QVAVFormat_FreePMTStreamDescriptor) \
  S(QVAVFormat_GetMediaTypeName) \
  S(QVAVFormat_GetCodecName) \
  S(QVAVFormat_PrintPacket) \
  S(QVAVFormat_read_frame_flush) \
  S(QVAVFormat_GetBytesRead) \
  S(QVAVFormat_GetBytesWritten) \
  S(QVAVFormat_MPEG4AudioConfig_Create) \
  S(QVAVFormat_MPEG4AudioConfig_DestroyP) \
  S(QVAVFormat_MPEG4AudioConfig_Decode) \
  S(QVAVFormat_MPEG4AudioConfig_Reset) \
  S(QVAVFormat_MPEG4AudioConfig_HasData) \
  S(QVAVFormat_MPEG4AudioConfig_GetObjectType) \
  S(QVAVFormat_MPEG4AudioConfig_GetSamplingIndex) \
  S(QVAVFormat_MPEG4AudioConfig_GetSampleRate) \
  S(QVAVFormat_MPEG4AudioConfig_GetChannelConfig) \
  S(QVAVFormat_MPEG4AudioConfig_GetSBR) \
  S(QVAVFormat_MPEG4AudioConfig_GetExtObjectType) \
  S(QVAVFormat_MPEG4AudioConfig_GetExtSamplingIndex) \
  S(QVAVFormat_MPEG4AudioConfig_GetExtSampleRate) \
  S(QVAVFormat_MPEG4AudioConfig_GetChanConfig) \
  S(QVAVFormat_MPEG4AudioConfig_GetChannels) \
  S(QVAVFormat_MPEG4AudioConfig_GetPS) \
  S(QVAVFormat_MPEG4AudioConfig_GetFrameLengthShort)

#define ZVMAF_FFMPEG_SWRESAMPLE_SYMBOLS(S, R) \
  S(swr_alloc) \
  S(swr_init) \
  S(swr_is_initialized) \
  S(swr_alloc_set_opts2) \
  S(swr_free) \
  S(swr_close) \
  S(swr_convert) \
  S(swr_next_pts) \
  S(swr_set_compensation) \
  S(swr_get_delay) \
  S(swresample_version) \
  S(swr_convert_frame) \
  S(swr_config_frame)

#define ZVMAF_FFMPEG_SWSCALE_SYMBOLS(S, R) \
  S(swscale_version) \
  S(sws_isSupportedInput) \
  S(sws_isSupportedOutput) \
  S(sws_isSupportedEndiannessConversion) \
  S(sws_freeContext) \
  S(sws_getContext) \
  S(sws_scale)
// The entries of the libraries the engine library is linked against.
#define ZVMAF_FFMPEG_LINKED_SYMBOLS(S, R) \
  ZVMAF_FFMPEG_AVCODEC_SYMBOLS(S, R)      \
  ZVMAF_FFMPEG_AVUTIL_SYMBOLS(S, R)       \
  ZVMAF_FFMPEG_AVFORMAT_SYMBOLS(S, R)     \
  ZVMAF_FFMPEG_SWRESAMPLE_SYMBOLS(S, R)   \
  ZVMAF_FFMPEG_SWSCALE_SYMBOLS(S, R)
#define ZVMAF_FFMPEG_SYMBOLS(S, R)  \
  ZVMAF_FFMPEG_LINKED_SYMBOLS(S, R) \
  ZVMAF_FFMPEG_AVFILTER_SYMBOLS(S, R)

// The file name (soname) of the filter library the build compiled against.
#define ZVMAF_FFMPEG_FILTER_LIBRARY "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR)

namespace zvmaf {
namespace FFMPEG {

class FFmpegSymbolTable {
 public:
  static constexpr uint32_t MAGIC = 0x646C6467;  // 'dldg'
  static constexpr uint32_t MODE_AUTO = LOADER_MODE_AUTO;
  static constexpr uint32_t MODE_RTLD = LOADER_MODE_RTLD;

  constexpr FFmpegSymbolTable() = default;
  ~FFmpegSymbolTable();
  FFmpegSymbolTable(const FFmpegSymbolTable&) = delete;
  FFmpegSymbolTable& operator=(const FFmpegSymbolTable&) = delete;

  // Empties the table, then binds every entry point in `mode` (in mode AUTO every one but the
  // filter entries); `libraryName` (without its ".so") names the library of mode RTLD and is
  // not read otherwise. True when every entry point is set; on false the table is empty again.
  bool Open(uint32_t mode, const char* libraryName);
  // Binds the filter entries from `fileName` (opened as given), unless they are bound
  // already. True when every one is set; on false they stay null, the reason is on stderr and
  // the rest of the table is untouched. Not safe against concurrent calls on one table:
  // LoadFilterSymbols serialises them for the process's table.
  bool OpenFilterLibrary(const char* fileName);
  // True when the filter entries are bound.
  bool FilterSymbolsAreBound() const { return avfilter_version != nullptr; }
  // Releases the libraries opened at run time and empties the table.
  void Close();

  // The number of entry points.
  static constexpr int Count() {
    int count = 0;
#define ZVMAF_FFMPEG_COUNT_S_(name) ++count;
#define ZVMAF_FFMPEG_COUNT_R_(member, function) ++count;
    ZVMAF_FFMPEG_SYMBOLS(ZVMAF_FFMPEG_COUNT_S_, ZVMAF_FFMPEG_COUNT_R_)
#undef ZVMAF_FFMPEG_COUNT_S_
#undef ZVMAF_FFMPEG_COUNT_R_
    return count;
  }

  LibraryHandle* libraryHandle_ = nullptr;
  // The filter library, when OpenFilterLibrary opened it.
  LibraryHandle* filterLibraryHandle_ = nullptr;
  uint32_t mode_ = 0;
  uint32_t magic_ = MAGIC;

#define ZVMAF_FFMPEG_MEMBER_S_(name) decltype(&::name) name = nullptr;
#define ZVMAF_FFMPEG_MEMBER_R_(member, function) decltype(&::function) member = nullptr;
  ZVMAF_FFMPEG_SYMBOLS(ZVMAF_FFMPEG_MEMBER_S_, ZVMAF_FFMPEG_MEMBER_R_)
#undef ZVMAF_FFMPEG_MEMBER_S_
#undef ZVMAF_FFMPEG_MEMBER_R_

 private:
  void CheckMagicOrDie() const;
  void ClearEntryPoints();
  void ClearFilterEntryPoints();
  // Sets every filter entry from `library`; the first name it lacks, or null when it has all.
  const char* BindFilterEntryPoints(LibraryHandle* library);

  // Sets one entry point by the current mode; false when it stays null.
  template <typename Function>
  bool Bind(Function& member, Function linked, const char* name) {
    if (mode_ == MODE_AUTO) {
      member = linked;
    } else if (mode_ == MODE_RTLD) {
      member = reinterpret_cast<Function>(ResolveSymbol(libraryHandle_, name));
    }
    return member != nullptr;
  }
  // Sets one entry point from `library` by name alone; false when it stays null.
  template <typename Function>
  static bool BindByName(Function& member, LibraryHandle* library, const char* name) {
    member = reinterpret_cast<Function>(ResolveSymbol(library, name));
    return member != nullptr;
  }
};

}  // namespace FFMPEG
}  // namespace zvmaf
