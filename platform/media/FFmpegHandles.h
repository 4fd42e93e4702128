#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "platform/ImageView.h"

namespace velmora::platform {

// Owners of FFmpeg's handles, shared by every user of the library in the project.
struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

// Options handed to an FFmpeg open call, which takes the entries it knows.
class AVOptions {
public:
    AVOptions() = default;
    ~AVOptions() { av_dict_free(&dict_); }
    AVOptions(const AVOptions&) = delete;
    AVOptions& operator=(const AVOptions&) = delete;

    bool set(const char* key, const char* value) { return av_dict_set(&dict_, key, value, 0) >= 0; }
    AVDictionary** address() { return &dict_; }
    // The first entry nobody took, or null.
    [[nodiscard]] const char* firstLeftOver() const {
        const AVDictionaryEntry* entry = av_dict_get(dict_, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        return entry != nullptr ? entry->key : nullptr;
    }

private:
    AVDictionary* dict_ = nullptr;
};

// A scaler's colour conversion as swscale holds it: the YUV matrices of both sides (the inverse
// one for the source), their ranges (1 = full) and the picture adjustments.
struct ScalerColorspace {
    const int* inverseTable = nullptr;
    int srcRange = 0;
    const int* table = nullptr;
    int dstRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
};

// Changes the scaler's colour conversion: change edits what it holds now. Nothing happens when
// the scaler does not tell (it converts between two RGB formats).
template <typename Change>
void changeColorspace(SwsContext* context, Change change) {
    ScalerColorspace details;
    int* inverseTable = nullptr;
    int* table = nullptr;
    if (sws_getColorspaceDetails(context, &inverseTable, &details.srcRange, &table,
                                 &details.dstRange, &details.brightness, &details.contrast,
                                 &details.saturation) < 0) {
        return;
    }
    details.inverseTable = inverseTable;
    details.table = table;
    change(details);
    sws_setColorspaceDetails(context, details.inverseTable, details.srcRange, details.table,
                             details.dstRange, details.brightness, details.contrast,
                             details.saturation);
}

// FFmpeg's text for an error code.
inline std::string describeAVError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) {
        return "error " + std::to_string(code);
    }
    return text;
}

// A view of a decoded frame's planes (no colour tags); valid while the frame keeps its buffers.
inline ImageView planesOf(const AVFrame& frame) {
    ImageView view;
    view.width = frame.width;
    view.height = frame.height;
    view.format = frame.format;
    for (int i = 0; i < 4; ++i) {
        view.planes[i] = frame.data[i];
        view.strides[i] = frame.linesize[i];
    }
    return view;
}

}  // namespace velmora::platform
