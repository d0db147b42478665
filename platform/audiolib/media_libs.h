// FFmpeg, SDL and FluidSynth, loaded at run time: they are a hundred shared
// libraries (FFmpeg brings its video codecs), and the first window needs none
// of them. Every file of the layer includes this header in place of theirs:
// it declares their types and routes each function the layer calls through a
// table that LoadMediaLibraries fills with dlsym.
//
// The first call of LoadMediaLibraries loads; a call made meanwhile on another
// thread waits for it; later calls return at once. FFmpeg is required (no
// stream and no rate conversion without it); SDL only for real devices;
// FluidSynth only for MIDI.
#pragma once

#include <SDL2/SDL.h>
#include <fluidsynth.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <string>

// X(group, name): F FFmpeg, S SDL, M FluidSynth.
#define TB_MEDIA_FUNCTIONS(X)                                                                                      \
  X(F, av_audio_fifo_alloc) X(F, av_audio_fifo_free) X(F, av_audio_fifo_read) X(F, av_audio_fifo_size)              \
  X(F, av_audio_fifo_write) X(F, av_channel_layout_compare) X(F, av_channel_layout_copy)                            \
  X(F, av_channel_layout_default) X(F, av_channel_layout_uninit) X(F, av_dict_free) X(F, av_dict_set)               \
  X(F, av_find_best_stream) X(F, av_find_input_format) X(F, av_frame_alloc) X(F, av_frame_free)                     \
  X(F, av_frame_get_buffer) X(F, av_frame_unref) X(F, av_free) X(F, av_freep) X(F, av_get_bytes_per_sample)         \
  X(F, av_interleaved_write_frame) X(F, av_log_set_level) X(F, av_malloc) X(F, av_opt_set) X(F, av_opt_set_double)  \
  X(F, av_opt_set_int) X(F, av_packet_alloc) X(F, av_packet_free) X(F, av_packet_rescale_ts) X(F, av_packet_unref)  \
  X(F, av_read_frame) X(F, av_rescale_q) X(F, av_samples_alloc_array_and_samples) X(F, av_seek_frame)               \
  X(F, av_strdup) X(F, av_write_trailer) X(F, avcodec_alloc_context3) X(F, avcodec_descriptor_get)                  \
  X(F, avcodec_find_decoder_by_name) X(F, avcodec_find_encoder) X(F, avcodec_find_encoder_by_name)                  \
  X(F, avcodec_flush_buffers) X(F, avcodec_free_context) X(F, avcodec_open2) X(F, avcodec_parameters_from_context)  \
  X(F, avcodec_parameters_to_context) X(F, avcodec_receive_frame) X(F, avcodec_receive_packet)                      \
  X(F, avcodec_send_frame) X(F, avcodec_send_packet) X(F, avformat_alloc_context)                                   \
  X(F, avformat_alloc_output_context2) X(F, avformat_close_input) X(F, avformat_find_stream_info)                   \
  X(F, avformat_free_context) X(F, avformat_new_stream) X(F, avformat_open_input) X(F, avformat_seek_file)          \
  X(F, avformat_write_header) X(F, avio_alloc_context) X(F, avio_closep) X(F, avio_context_free) X(F, avio_flush)   \
  X(F, avio_read_partial) X(F, avio_seek) X(F, avio_size) X(F, swr_alloc_set_opts2) X(F, swr_convert)               \
  X(F, swr_free) X(F, swr_get_delay) X(F, swr_get_out_samples) X(F, swr_init)                                       \
  X(S, SDL_CloseAudioDevice) X(S, SDL_GetAudioDeviceName) X(S, SDL_GetAudioDeviceSpec)                              \
  X(S, SDL_GetAudioDriver) X(S, SDL_GetError) X(S, SDL_GetNumAudioDrivers)                                          \
  X(S, SDL_GetCurrentAudioDriver) X(S, SDL_GetDefaultAudioInfo) X(S, SDL_GetNumAudioDevices) X(S, SDL_InitSubSystem) \
  X(S, SDL_OpenAudioDevice) X(S, SDL_PauseAudioDevice) X(S, SDL_free)                                               \
  X(M, delete_fluid_player) X(M, delete_fluid_settings) X(M, delete_fluid_synth) X(M, fluid_player_add)             \
  X(M, fluid_player_get_status) X(M, fluid_player_play) X(M, fluid_player_seek) X(M, fluid_player_stop)             \
  X(M, fluid_set_log_function) X(M, fluid_settings_setint) X(M, fluid_settings_setnum)                              \
  X(M, fluid_synth_all_notes_off) X(M, fluid_synth_set_interp_method) X(M, fluid_synth_sfload)                      \
  X(M, fluid_synth_write_float) X(M, new_fluid_player) X(M, new_fluid_settings) X(M, new_fluid_synth)

namespace audiolib {

// One function pointer for each entry of TB_MEDIA_FUNCTIONS, typed from the real declaration with
// decltype(&::name), so a slot whose type disagrees with the library headers fails to compile. The
// struct must come before the routing macros below, since after them ::name would expand into a
// table access. Every slot starts null, and a part that fails to load keeps all of its slots null.
struct MediaFunctions {
// Expanded once per function name. A name added to TB_MEDIA_FUNCTIONS gets a slot and a lookup
// automatically, but calls only go through the slot if a matching routing macro is also added
// below.
#define TB_MEDIA_SLOT(group, name) decltype(&::name) name = nullptr;
  TB_MEDIA_FUNCTIONS(TB_MEDIA_SLOT)
#undef TB_MEDIA_SLOT
};
// Defined in the loader and written there once, under the load mutex, after every lookup has
// finished.
extern MediaFunctions g_media;

// True when FFmpeg is loaded (now or before). Safe from any thread.
bool LoadMediaLibraries();
// True when every SDL library opened and each S function resolved. It triggers the load first, so
// it may block while another thread is loading.
bool SdlLoaded();
// True when FluidSynth opened and each M function resolved; like SdlLoaded, it runs or waits for
// the load first.
bool FluidSynthLoaded();
// Why the last load of a part failed (empty when it loaded).
std::string MediaLoadError();

// Test seam: sonames tried in place of the real ones (a name that does not
// exist makes that part missing); an empty text keeps the real one. Before
// the first load only.
void SetMediaLibraryNamesForTesting(const std::string& ffmpeg_avformat, const std::string& sdl,
                                    const std::string& fluidsynth);

}  // namespace audiolib

// From here on, a call of one of those functions goes through the table
// (not in the loader itself, which names the real functions).
#ifndef TB_MEDIA_LOADER
#define SDL_CloseAudioDevice (::audiolib::g_media.SDL_CloseAudioDevice)
// Each macro turns the plain name into a parenthesised member of the table. A call such as
// SDL_GetAudioDeviceName(i, 0) therefore calls through g_media's pointer, and it is valid only
// once that part's load has succeeded. The fully qualified name lets the macros work inside any
// namespace. Without a macro here, a call would bind to the real symbol, and the program would
// then need the library at link time.
#define SDL_GetAudioDeviceName (::audiolib::g_media.SDL_GetAudioDeviceName)
#define SDL_GetAudioDeviceSpec (::audiolib::g_media.SDL_GetAudioDeviceSpec)
#define SDL_GetAudioDriver (::audiolib::g_media.SDL_GetAudioDriver)
// Routed like the others, so SDL's own error text is unavailable when the SDL part did not load.
#define SDL_GetError (::audiolib::g_media.SDL_GetError)
#define SDL_GetNumAudioDrivers (::audiolib::g_media.SDL_GetNumAudioDrivers)
#define SDL_GetCurrentAudioDriver (::audiolib::g_media.SDL_GetCurrentAudioDriver)
#define SDL_GetDefaultAudioInfo (::audiolib::g_media.SDL_GetDefaultAudioInfo)
#define SDL_GetNumAudioDevices (::audiolib::g_media.SDL_GetNumAudioDevices)
#define SDL_InitSubSystem (::audiolib::g_media.SDL_InitSubSystem)
#define SDL_OpenAudioDevice (::audiolib::g_media.SDL_OpenAudioDevice)
#define SDL_PauseAudioDevice (::audiolib::g_media.SDL_PauseAudioDevice)
#define SDL_free (::audiolib::g_media.SDL_free)
// The F functions come from libavutil, libavcodec, libavformat and libswresample. All of them
// resolve from the FFmpeg part's handles, searched in soname order.
#define av_audio_fifo_alloc (::audiolib::g_media.av_audio_fifo_alloc)
#define av_audio_fifo_free (::audiolib::g_media.av_audio_fifo_free)
#define av_audio_fifo_read (::audiolib::g_media.av_audio_fifo_read)
#define av_audio_fifo_size (::audiolib::g_media.av_audio_fifo_size)
#define av_audio_fifo_write (::audiolib::g_media.av_audio_fifo_write)
#define av_channel_layout_compare (::audiolib::g_media.av_channel_layout_compare)
#define av_channel_layout_copy (::audiolib::g_media.av_channel_layout_copy)
#define av_channel_layout_default (::audiolib::g_media.av_channel_layout_default)
#define av_channel_layout_uninit (::audiolib::g_media.av_channel_layout_uninit)
#define av_dict_free (::audiolib::g_media.av_dict_free)
#define av_dict_set (::audiolib::g_media.av_dict_set)
#define av_find_best_stream (::audiolib::g_media.av_find_best_stream)
#define av_find_input_format (::audiolib::g_media.av_find_input_format)
#define av_frame_alloc (::audiolib::g_media.av_frame_alloc)
#define av_frame_free (::audiolib::g_media.av_frame_free)
#define av_frame_get_buffer (::audiolib::g_media.av_frame_get_buffer)
#define av_frame_unref (::audiolib::g_media.av_frame_unref)
#define av_free (::audiolib::g_media.av_free)
#define av_freep (::audiolib::g_media.av_freep)
#define av_get_bytes_per_sample (::audiolib::g_media.av_get_bytes_per_sample)
#define av_interleaved_write_frame (::audiolib::g_media.av_interleaved_write_frame)
#define av_log_set_level (::audiolib::g_media.av_log_set_level)
#define av_malloc (::audiolib::g_media.av_malloc)
#define av_opt_set (::audiolib::g_media.av_opt_set)
#define av_opt_set_double (::audiolib::g_media.av_opt_set_double)
#define av_opt_set_int (::audiolib::g_media.av_opt_set_int)
#define av_packet_alloc (::audiolib::g_media.av_packet_alloc)
#define av_packet_free (::audiolib::g_media.av_packet_free)
#define av_packet_rescale_ts (::audiolib::g_media.av_packet_rescale_ts)
#define av_packet_unref (::audiolib::g_media.av_packet_unref)
#define av_read_frame (::audiolib::g_media.av_read_frame)
#define av_rescale_q (::audiolib::g_media.av_rescale_q)
#define av_samples_alloc_array_and_samples (::audiolib::g_media.av_samples_alloc_array_and_samples)
#define av_seek_frame (::audiolib::g_media.av_seek_frame)
#define av_strdup (::audiolib::g_media.av_strdup)
#define av_write_trailer (::audiolib::g_media.av_write_trailer)
#define avcodec_alloc_context3 (::audiolib::g_media.avcodec_alloc_context3)
#define avcodec_descriptor_get (::audiolib::g_media.avcodec_descriptor_get)
#define avcodec_find_decoder_by_name (::audiolib::g_media.avcodec_find_decoder_by_name)
#define avcodec_find_encoder (::audiolib::g_media.avcodec_find_encoder)
#define avcodec_find_encoder_by_name (::audiolib::g_media.avcodec_find_encoder_by_name)
#define avcodec_flush_buffers (::audiolib::g_media.avcodec_flush_buffers)
#define avcodec_free_context (::audiolib::g_media.avcodec_free_context)
#define avcodec_open2 (::audiolib::g_media.avcodec_open2)
#define avcodec_parameters_from_context (::audiolib::g_media.avcodec_parameters_from_context)
#define avcodec_parameters_to_context (::audiolib::g_media.avcodec_parameters_to_context)
#define avcodec_receive_frame (::audiolib::g_media.avcodec_receive_frame)
#define avcodec_receive_packet (::audiolib::g_media.avcodec_receive_packet)
#define avcodec_send_frame (::audiolib::g_media.avcodec_send_frame)
#define avcodec_send_packet (::audiolib::g_media.avcodec_send_packet)
#define avformat_alloc_context (::audiolib::g_media.avformat_alloc_context)
#define avformat_alloc_output_context2 (::audiolib::g_media.avformat_alloc_output_context2)
#define avformat_close_input (::audiolib::g_media.avformat_close_input)
#define avformat_find_stream_info (::audiolib::g_media.avformat_find_stream_info)
#define avformat_free_context (::audiolib::g_media.avformat_free_context)
#define avformat_new_stream (::audiolib::g_media.avformat_new_stream)
#define avformat_open_input (::audiolib::g_media.avformat_open_input)
#define avformat_seek_file (::audiolib::g_media.avformat_seek_file)
#define avformat_write_header (::audiolib::g_media.avformat_write_header)
#define avio_alloc_context (::audiolib::g_media.avio_alloc_context)
#define avio_closep (::audiolib::g_media.avio_closep)
#define avio_context_free (::audiolib::g_media.avio_context_free)
#define avio_flush (::audiolib::g_media.avio_flush)
#define avio_read_partial (::audiolib::g_media.avio_read_partial)
#define avio_seek (::audiolib::g_media.avio_seek)
#define avio_size (::audiolib::g_media.avio_size)
// FluidSynth slots stay null unless FluidSynthLoaded is true, so none of these may be called
// before that check.
#define delete_fluid_player (::audiolib::g_media.delete_fluid_player)
#define delete_fluid_settings (::audiolib::g_media.delete_fluid_settings)
#define delete_fluid_synth (::audiolib::g_media.delete_fluid_synth)
#define fluid_player_add (::audiolib::g_media.fluid_player_add)
#define fluid_player_get_status (::audiolib::g_media.fluid_player_get_status)
#define fluid_player_play (::audiolib::g_media.fluid_player_play)
#define fluid_player_seek (::audiolib::g_media.fluid_player_seek)
#define fluid_player_stop (::audiolib::g_media.fluid_player_stop)
#define fluid_set_log_function (::audiolib::g_media.fluid_set_log_function)
#define fluid_settings_setint (::audiolib::g_media.fluid_settings_setint)
#define fluid_settings_setnum (::audiolib::g_media.fluid_settings_setnum)
#define fluid_synth_all_notes_off (::audiolib::g_media.fluid_synth_all_notes_off)
#define fluid_synth_set_interp_method (::audiolib::g_media.fluid_synth_set_interp_method)
#define fluid_synth_sfload (::audiolib::g_media.fluid_synth_sfload)
#define fluid_synth_write_float (::audiolib::g_media.fluid_synth_write_float)
#define new_fluid_player (::audiolib::g_media.new_fluid_player)
#define new_fluid_settings (::audiolib::g_media.new_fluid_settings)
#define new_fluid_synth (::audiolib::g_media.new_fluid_synth)
// The swr functions belong to the F group, so they load and fail together with the rest of FFmpeg.
#define swr_alloc_set_opts2 (::audiolib::g_media.swr_alloc_set_opts2)
#define swr_convert (::audiolib::g_media.swr_convert)
#define swr_free (::audiolib::g_media.swr_free)
#define swr_get_delay (::audiolib::g_media.swr_get_delay)
#define swr_get_out_samples (::audiolib::g_media.swr_get_out_samples)
// Every S and M function from TB_MEDIA_FUNCTIONS has a routing macro in this block.
#define swr_init (::audiolib::g_media.swr_init)
#endif  // TB_MEDIA_LOADER
