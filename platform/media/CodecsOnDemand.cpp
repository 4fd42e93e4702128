// FFmpeg's decoding and demuxing libraries, loaded on first use. A program that links this file
// (with --as-needed) gets these definitions of the few libavcodec and libavformat functions the
// movie reader and the MJPEG decoder call, instead of the libraries themselves: they and the
// hundred libraries they pull in are loaded only when a movie is opened or an MJPEG camera is
// read, never while a raw camera is passed through. The camera daemon links it; libavutil and
// libswscale stay ordinary dependencies.
//
// Loading happens once, on whichever thread calls first, and the libraries stay loaded. When they
// cannot be loaded, the failure is logged once and every call fails as FFmpeg fails: allocations
// give null, the rest an error, so a movie simply does not open.

#include <dlfcn.h>

#include <cerrno>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/error.h>
}

#include "platform/Log.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// The libraries this build's headers describe.
const char* const kCodecLibrary = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
const char* const kFormatLibrary = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

constexpr int kUnavailable = AVERROR(ENOSYS);

// Every function this file stands in for, as the loaded libraries define it.
struct Codecs {
    decltype(&::av_find_input_format) av_find_input_format = nullptr;
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_packet_unref) av_packet_unref = nullptr;
    decltype(&::av_read_frame) av_read_frame = nullptr;
    decltype(&::av_seek_frame) av_seek_frame = nullptr;
    decltype(&::av_stream_get_side_data) av_stream_get_side_data = nullptr;
    decltype(&::avcodec_align_dimensions2) avcodec_align_dimensions2 = nullptr;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
    decltype(&::avcodec_default_get_buffer2) avcodec_default_get_buffer2 = nullptr;
    decltype(&::avcodec_find_decoder) avcodec_find_decoder = nullptr;
    decltype(&::avcodec_flush_buffers) avcodec_flush_buffers = nullptr;
    decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
    decltype(&::avcodec_get_name) avcodec_get_name = nullptr;
    decltype(&::avcodec_open2) avcodec_open2 = nullptr;
    decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context = nullptr;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
    decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
    decltype(&::avformat_alloc_context) avformat_alloc_context = nullptr;
    decltype(&::avformat_close_input) avformat_close_input = nullptr;
    decltype(&::avformat_index_get_entries_count) avformat_index_get_entries_count = nullptr;
    decltype(&::avformat_index_get_entry) avformat_index_get_entry = nullptr;
    decltype(&::avformat_open_input) avformat_open_input = nullptr;
    decltype(&::avio_size) avio_size = nullptr;
};

// Sets function to the library's symbol of that name; false when it has none.
template <typename Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

std::optional<Codecs> load() {
    const velmora::platform::Log log("com.qelvarn.velmora.media", "CodecsOnDemand");
    // Both for good: what they hand out (decoders, their frames) may live as long as the program.
    void* format = dlopen(kFormatLibrary, RTLD_NOW | RTLD_LOCAL);
    void* codec = format != nullptr ? dlopen(kCodecLibrary, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (codec == nullptr) {
        const char* error = dlerror();
        log.error(std::string("Cannot load FFmpeg's decoders: ") +
                  (error != nullptr ? error : "unknown error"));
        return std::nullopt;
    }
    Codecs c;
    const bool complete =
        find(format, "av_find_input_format", c.av_find_input_format) &&
        find(codec, "av_packet_alloc", c.av_packet_alloc) &&
        find(codec, "av_packet_free", c.av_packet_free) &&
        find(codec, "av_packet_unref", c.av_packet_unref) &&
        find(format, "av_read_frame", c.av_read_frame) &&
        find(format, "av_seek_frame", c.av_seek_frame) &&
        find(format, "av_stream_get_side_data", c.av_stream_get_side_data) &&
        find(codec, "avcodec_align_dimensions2", c.avcodec_align_dimensions2) &&
        find(codec, "avcodec_alloc_context3", c.avcodec_alloc_context3) &&
        find(codec, "avcodec_default_get_buffer2", c.avcodec_default_get_buffer2) &&
        find(codec, "avcodec_find_decoder", c.avcodec_find_decoder) &&
        find(codec, "avcodec_flush_buffers", c.avcodec_flush_buffers) &&
        find(codec, "avcodec_free_context", c.avcodec_free_context) &&
        find(codec, "avcodec_get_name", c.avcodec_get_name) &&
        find(codec, "avcodec_open2", c.avcodec_open2) &&
        find(codec, "avcodec_parameters_to_context", c.avcodec_parameters_to_context) &&
        find(codec, "avcodec_receive_frame", c.avcodec_receive_frame) &&
        find(codec, "avcodec_send_packet", c.avcodec_send_packet) &&
        find(format, "avformat_alloc_context", c.avformat_alloc_context) &&
        find(format, "avformat_close_input", c.avformat_close_input) &&
        find(format, "avformat_index_get_entries_count", c.avformat_index_get_entries_count) &&
        find(format, "avformat_index_get_entry", c.avformat_index_get_entry) &&
        find(format, "avformat_open_input", c.avformat_open_input) &&
        find(format, "avio_size", c.avio_size);
    if (!complete) {
        log.error("FFmpeg's decoders lack a function this program calls");
        return std::nullopt;
    }
    return c;
}

// The loaded functions, or null when they could not be loaded.
const Codecs* codecs() {
    static const std::optional<Codecs> loaded = load();
    return loaded ? &*loaded : nullptr;
}

}  // namespace

extern "C" {

const AVInputFormat* av_find_input_format(const char* shortName) {
    const Codecs* c = codecs();
    return c != nullptr ? c->av_find_input_format(shortName) : nullptr;
}

AVPacket* av_packet_alloc(void) {
    const Codecs* c = codecs();
    return c != nullptr ? c->av_packet_alloc() : nullptr;
}

// The functions that free or reset something are only ever given what the loaded libraries
// made, so they need no fallback beyond doing nothing.
void av_packet_free(AVPacket** packet) {
    if (const Codecs* c = codecs()) {
        c->av_packet_free(packet);
    }
}

void av_packet_unref(AVPacket* packet) {
    if (const Codecs* c = codecs()) {
        c->av_packet_unref(packet);
    }
}

int av_read_frame(AVFormatContext* context, AVPacket* packet) {
    const Codecs* c = codecs();
    return c != nullptr ? c->av_read_frame(context, packet) : kUnavailable;
}

int av_seek_frame(AVFormatContext* context, int streamIndex, int64_t timestamp, int flags) {
    const Codecs* c = codecs();
    return c != nullptr ? c->av_seek_frame(context, streamIndex, timestamp, flags) : kUnavailable;
}

uint8_t* av_stream_get_side_data(const AVStream* stream, enum AVPacketSideDataType type,
                                 size_t* size) {
    const Codecs* c = codecs();
    return c != nullptr ? c->av_stream_get_side_data(stream, type, size) : nullptr;
}

void avcodec_align_dimensions2(AVCodecContext* context, int* width, int* height,
                               int linesizeAlign[AV_NUM_DATA_POINTERS]) {
    if (const Codecs* c = codecs()) {
        c->avcodec_align_dimensions2(context, width, height, linesizeAlign);
    }
}

AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) {
    const Codecs* c = codecs();
    return c != nullptr ? c->avcodec_alloc_context3(codec) : nullptr;
}

int avcodec_default_get_buffer2(AVCodecContext* context, AVFrame* frame, int flags) {
    const Codecs* c = codecs();
    return c != nullptr ? c->avcodec_default_get_buffer2(context, frame, flags) : kUnavailable;
}

const AVCodec* avcodec_find_decoder(enum AVCodecID id) {
    const Codecs* c = codecs();
    return c != nullptr ? c->avcodec_find_decoder(id) : nullptr;
}

void avcodec_flush_buffers(AVCodecContext* context) {
    if (const Codecs* c = codecs()) {
        c->avcodec_flush_buffers(context);
    }
}

void avcodec_free_context(AVCodecContext** context) {
    if (const Codecs* c = codecs()) {
        c->avcodec_free_context(context);
    }
}

const char* avcodec_get_name(enum AVCodecID id) {
    const Codecs* c = codecs();
    return c != nullptr ? c->avcodec_get_name(id) : "unknown_codec";
}

int avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
    const Codecs* c = codecs();
    return c != nullptr ? c->avcodec_open2(context, codec, options) : kUnavailable;
}

int avcodec_parameters_to_context(AVCodecContext* context, const AVCodecParameters* parameters) {
    const Codecs* c = codecs();
    return c != nullptr ? c->avcodec_parameters_to_context(context, parameters) : kUnavailable;
}

int avcodec_receive_frame(AVCodecContext* context, AVFrame* frame) {
    const Codecs* c = codecs();
    return c != nullptr ? c->avcodec_receive_frame(context, frame) : kUnavailable;
}

int avcodec_send_packet(AVCodecContext* context, const AVPacket* packet) {
    const Codecs* c = codecs();
    return c != nullptr ? c->avcodec_send_packet(context, packet) : kUnavailable;
}

AVFormatContext* avformat_alloc_context(void) {
    const Codecs* c = codecs();
    return c != nullptr ? c->avformat_alloc_context() : nullptr;
}

void avformat_close_input(AVFormatContext** context) {
    if (const Codecs* c = codecs()) {
        c->avformat_close_input(context);
    }
}

int avformat_index_get_entries_count(const AVStream* stream) {
    const Codecs* c = codecs();
    return c != nullptr ? c->avformat_index_get_entries_count(stream) : 0;
}

const AVIndexEntry* avformat_index_get_entry(AVStream* stream, int index) {
    const Codecs* c = codecs();
    return c != nullptr ? c->avformat_index_get_entry(stream, index) : nullptr;
}

int avformat_open_input(AVFormatContext** context, const char* url, const AVInputFormat* format,
                        AVDictionary** options) {
    const Codecs* c = codecs();
    return c != nullptr ? c->avformat_open_input(context, url, format, options) : kUnavailable;
}

int64_t avio_size(AVIOContext* context) {
    const Codecs* c = codecs();
    return c != nullptr ? c->avio_size(context) : kUnavailable;
}

}  // extern "C"

#pragma GCC diagnostic pop
