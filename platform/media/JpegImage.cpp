/*
 * Turns BGRA frames into JPEG bytes and JPEG bytes back into BGRA frames with FFmpeg's MJPEG
 * encoder and decoder. Encoding first converts the frame through swscale to full-range 4:2:0, then
 * encodes that one picture at a fixed quantiser chosen from the quality factor. Decoding sends the
 * whole file as one packet, flushes, and converts the picture with BGRAScaler. Each call makes and
 * frees its own codec, frame, packet and scaler, so calls share no state.
 */
#include "platform/media/JpegImage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/PixelBuffer.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/FFmpegHandles.h"
#include "platform/media/PixelFormats.h"

namespace velmora::platform {

namespace {

// MJPEG quantiser scale: 2 is the finest, 31 the coarsest.
int qscaleFor(double quality) {
    // NaN or infinity counts as 0, the coarsest. For example, 1 gives 2, 0 gives 31, and 0.5 gives
    // 2 + 14.5 = 16.5, which lround takes to 17.
    const double clamped = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 0.0;
    return static_cast<int>(std::lround(2.0 + (1.0 - clamped) * 29.0));
}

// frame's pixels as full-range 4:2:0, the encoder's input.
FramePtr toYuvj420(const PixelBuffer& frame) {
    FramePtr yuv(av_frame_alloc());
    if (!yuv) {
        return nullptr;
    }
    // The encoder is opened with this same size and format, so the frame's planes fit it
    // unchanged.
    yuv->format = AV_PIX_FMT_YUVJ420P;
    yuv->width = frame.width();
    yuv->height = frame.height();
    if (av_frame_get_buffer(yuv.get(), 0) < 0) {
        return nullptr;
    }
    // swscale wants the plain 4:2:0 format told to use full range rather than the JPEG alias.
    ScalerPtr context(sws_getContext(frame.width(), frame.height(), AV_PIX_FMT_BGRA, frame.width(),
                                     frame.height(), AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                     nullptr, nullptr));
    if (!context) {
        return nullptr;
    }
    // The source BGRA is full range, and the destination gets the BT.601 matrix at full range to
    // match the YUVJ format the encoder is given. When the scaler reports no details, nothing here
    // changes.
    changeColorspace(context.get(), [](ScalerColorspace& details) {
        details.srcRange = 1;
        details.table = sws_getCoefficients(SWS_CS_ITU601);
        details.dstRange = 1;
    });
    // BGRA is one packed plane; its row length is narrowed to the int that swscale takes.
    const std::uint8_t* planes[1] = {frame.data()};
    const int strides[1] = {static_cast<int>(frame.bytesPerRow())};
    // sws_scale returns the height it wrote, so anything short of the whole frame counts as
    // failure.
    if (sws_scale(context.get(), planes, strides, 0, frame.height(), yuv->data, yuv->linesize) !=
        frame.height()) {
        return nullptr;
    }
    return yuv;
}

}  // namespace

namespace JpegImage {

std::optional<std::string> encode(const PixelBuffer& frame, double quality) {
    if (frame.width() < 2 || frame.height() < 2 || frame.data() == nullptr) {
        return std::nullopt;
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr) {
        return std::nullopt;
    }
    CodecPtr encoder(avcodec_alloc_context3(codec));
    FramePtr yuv = toYuvj420(frame);
    PacketPtr packet(av_packet_alloc());
    if (!encoder || !yuv || !packet) {
        return std::nullopt;
    }
    const int qscale = qscaleFor(quality);
    encoder->width = frame.width();
    encoder->height = frame.height();
    encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
    encoder->color_range = AVCOL_RANGE_JPEG;
    // One picture needs no real clock, but the encoder will not open without a time base.
    encoder->time_base = AVRational{1, 1};
    // The QSCALE flag with equal qmin and qmax pins every block to one quantiser. The frame's own
    // quality carries the same value, which the encoder reads per picture.
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = FF_QP2LAMBDA * qscale;
    encoder->qmin = encoder->qmax = qscale;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0) {
        return std::nullopt;
    }
    yuv->quality = FF_QP2LAMBDA * qscale;
    yuv->pts = 0;
    // Sending null right after the frame flushes the encoder, so its single packet is ready to
    // receive.
    if (avcodec_send_frame(encoder.get(), yuv.get()) < 0 ||
        avcodec_send_frame(encoder.get(), nullptr) < 0 ||
        avcodec_receive_packet(encoder.get(), packet.get()) < 0) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(packet->data),
                       static_cast<std::size_t>(packet->size));
}

std::shared_ptr<PixelBuffer> decode(std::string_view bytes) {
    // The bound keeps the byte count plus FFmpeg's packet padding within the int that
    // av_new_packet takes.
    if (bytes.empty() || bytes.size() > std::size_t(std::numeric_limits<int>::max()) -
                                            AV_INPUT_BUFFER_PADDING_SIZE) {
        return nullptr;
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr) {
        return nullptr;
    }
    CodecPtr decoder(avcodec_alloc_context3(codec));
    FramePtr picture(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!decoder || !picture || !packet) {
        return nullptr;
    }
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0 ||
        av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) {
        return nullptr;
    }
    std::memcpy(packet->data, bytes.data(), bytes.size());
    if (avcodec_send_packet(decoder.get(), packet.get()) < 0 ||
        avcodec_send_packet(decoder.get(), nullptr) < 0 ||
        avcodec_receive_frame(decoder.get(), picture.get()) < 0) {
        return nullptr;
    }
    // The decoder conceals damage rather than failing; a picture it flagged as corrupt is no
    // image to show.
    if ((picture->flags & AV_FRAME_FLAG_CORRUPT) != 0 || picture->width < 2 ||
        picture->height < 2) {
        return nullptr;
    }
    auto result = PixelBuffer::create(picture->width, picture->height);
    if (!result) {
        return nullptr;
    }
    ImageView view = planesOf(*picture);
    // JPEG samples are full range; the decoder's colour space picks the matrix the scaler uses.
    view.fullRange = true;
    view.colorSpace = picture->colorspace;
    // The decoder's full-range JPEG formats as the plain formats swscale prefers, the range
    // passed on separately.
    view = PixelFormats::plain(view);
    BGRAScaler scaler("com.qelvarn.velmora");
    if (!scaler.scale(view, *result)) {
        return nullptr;
    }
    return result;
}

}  // namespace JpegImage

}  // namespace velmora::platform
