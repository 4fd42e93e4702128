#pragma once

#include <cstddef>

struct AVBufferPool;
struct AVCodecContext;
struct AVFrame;

namespace velmora::platform {

// The memory a video decoder decodes into: one block per picture, all planes in it, from a pool
// of FrameMemory blocks. FFmpeg's own pool zero-fills every new picture and then takes a page
// fault per 4 KiB on its first write; these blocks come with their pages mapped in (a fresh
// mapping reads as zeros anyway), so a reader's first pictures cost what later ones do. A picture
// goes back to the pool when its last reference goes, on any thread; the pool lives until then.
//
// attach() before avcodec_open2(); it turns frame threading off, as pictures are asked for from
// one thread at a time. The pool must outlive the codec context's decoding. Pixel
// formats with a palette, hardware frames and decoders that cannot decode into memory of ours
// keep FFmpeg's own allocator.
class DecoderPicturePool {
public:
    DecoderPicturePool() = default;
    ~DecoderPicturePool();

    DecoderPicturePool(const DecoderPicturePool&) = delete;
    DecoderPicturePool& operator=(const DecoderPicturePool&) = delete;

    // Makes decoder ask this pool for its pictures.
    void attach(AVCodecContext& decoder);

    // For tests: pictures handed out from this pool so far.
    [[nodiscard]] int picturesGiven() const { return given_; }

private:
    static int getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags);
    int fill(AVCodecContext& decoder, AVFrame& frame);

    AVBufferPool* pool_ = nullptr;  // blocks of blockBytes_
    std::size_t blockBytes_ = 0;
    int given_ = 0;
};

}  // namespace velmora::platform
