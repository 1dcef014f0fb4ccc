/* The web page's libsndfile only reads: the encoders of its codecs (LAME, libvorbisenc, FLAC's
 * and Opus's own) would more than double the page for nothing. These stand in for the encoder
 * entry points libsndfile calls, linked as objects ahead of the libraries so that the linker takes
 * them instead of the encoders; each refuses, so a write of such a file fails as in a libsndfile
 * built without that encoder. Reading goes through the real decoders, untouched. */
#include <FLAC/stream_encoder.h>
#include <lame/lame.h>
#include <opus/opus_multistream.h>
#include <sndfile.h>
#include <vorbis/vorbisenc.h>

/* libsndfile's own MPEG Layer III writer (mpeg_l3_encode.c, on LAME), declared in its src/mpeg.h;
 * the file handle is libsndfile's internal SF_PRIVATE. */
int mpeg_l3_encoder_init(void* psf, int info_tag) {
    (void)psf;
    (void)info_tag;
    return SF_ERR_UNSUPPORTED_ENCODING;
}
int mpeg_l3_encoder_write_id3tag(void* psf) {
    (void)psf;
    return SF_ERR_UNSUPPORTED_ENCODING;
}
int mpeg_l3_encoder_set_quality(void* psf, double compression) {
    (void)psf;
    (void)compression;
    return SF_FALSE;
}
int mpeg_l3_encoder_set_bitrate_mode(void* psf, int mode) {
    (void)psf;
    (void)mode;
    return SF_FALSE;
}
int mpeg_l3_encoder_get_bitrate_mode(void* psf) {
    (void)psf;
    return -1;
}

/* LAME's names of the ID3v1 genres, which libsndfile takes for an MP3's genre tag: none are known,
 * so the tag is not given (the show reads no tags). */
void id3tag_genre_list(void (*handler)(int, const char*, void*), void* cookie) {
    (void)handler;
    (void)cookie;
}

int vorbis_encode_init_vbr(vorbis_info* vi, long channels, long rate, float base_quality) {
    (void)vi;
    (void)channels;
    (void)rate;
    (void)base_quality;
    return OV_EIMPL;
}

OpusMSEncoder* opus_multistream_encoder_create(opus_int32 Fs, int channels, int streams,
                                               int coupled_streams, const unsigned char* mapping,
                                               int application, int* error) {
    (void)Fs;
    (void)channels;
    (void)streams;
    (void)coupled_streams;
    (void)mapping;
    (void)application;
    *error = OPUS_UNIMPLEMENTED;
    return 0;
}
OpusMSEncoder* opus_multistream_surround_encoder_create(opus_int32 Fs, int channels,
                                                        int mapping_family, int* streams,
                                                        int* coupled_streams,
                                                        unsigned char* mapping, int application,
                                                        int* error) {
    (void)Fs;
    (void)channels;
    (void)mapping_family;
    (void)streams;
    (void)coupled_streams;
    (void)mapping;
    (void)application;
    *error = OPUS_UNIMPLEMENTED;
    return 0;
}
int opus_multistream_encoder_ctl(OpusMSEncoder* st, int request, ...) {
    (void)st;
    (void)request;
    return OPUS_UNIMPLEMENTED;
}
int opus_multistream_encode_float(OpusMSEncoder* st, const float* pcm, int frame_size,
                                  unsigned char* data, opus_int32 max_data_bytes) {
    (void)st;
    (void)pcm;
    (void)frame_size;
    (void)data;
    (void)max_data_bytes;
    return OPUS_UNIMPLEMENTED;
}
void opus_multistream_encoder_destroy(OpusMSEncoder* st) {
    (void)st;
}

/* libsndfile names an init status it gets in its log: the one the stand-in gives. */
const char* const FLAC__StreamEncoderInitStatusString[] = {
    [FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR] =
        "FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR",
};
FLAC__StreamEncoder* FLAC__stream_encoder_new(void) {
    return 0;
}
void FLAC__stream_encoder_delete(FLAC__StreamEncoder* encoder) {
    (void)encoder;
}
FLAC__bool FLAC__stream_encoder_finish(FLAC__StreamEncoder* encoder) {
    (void)encoder;
    return 0;
}
FLAC__StreamEncoderInitStatus FLAC__stream_encoder_init_stream(
    FLAC__StreamEncoder* encoder, FLAC__StreamEncoderWriteCallback write_callback,
    FLAC__StreamEncoderSeekCallback seek_callback, FLAC__StreamEncoderTellCallback tell_callback,
    FLAC__StreamEncoderMetadataCallback metadata_callback, void* client_data) {
    (void)encoder;
    (void)write_callback;
    (void)seek_callback;
    (void)tell_callback;
    (void)metadata_callback;
    (void)client_data;
    return FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
}
FLAC__bool FLAC__stream_encoder_process_interleaved(FLAC__StreamEncoder* encoder,
                                                    const FLAC__int32 buffer[], uint32_t samples) {
    (void)encoder;
    (void)buffer;
    (void)samples;
    return 0;
}
FLAC__bool FLAC__stream_encoder_set_bits_per_sample(FLAC__StreamEncoder* encoder, uint32_t value) {
    (void)encoder;
    (void)value;
    return 0;
}
FLAC__bool FLAC__stream_encoder_set_channels(FLAC__StreamEncoder* encoder, uint32_t value) {
    (void)encoder;
    (void)value;
    return 0;
}
FLAC__bool FLAC__stream_encoder_set_compression_level(FLAC__StreamEncoder* encoder,
                                                      uint32_t value) {
    (void)encoder;
    (void)value;
    return 0;
}
FLAC__bool FLAC__stream_encoder_set_metadata(FLAC__StreamEncoder* encoder,
                                             FLAC__StreamMetadata** metadata, uint32_t num_blocks) {
    (void)encoder;
    (void)metadata;
    (void)num_blocks;
    return 0;
}
FLAC__bool FLAC__stream_encoder_set_sample_rate(FLAC__StreamEncoder* encoder, uint32_t value) {
    (void)encoder;
    (void)value;
    return 0;
}
