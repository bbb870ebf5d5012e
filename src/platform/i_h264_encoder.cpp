#include "platform/i_h264_encoder.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

extern "C" {
#include <x264.h>
}

#include "platform/video_encoding.h"
#include "platform/video_yuv.h"

namespace kakka {

namespace {

// Enough for the show and the encoder to even out their uneven frames, little enough to
// keep the two close.
constexpr std::size_t kQueuedPictures = 3;

// The fixed thread count keeps the stream the same on every machine (x264 is
// deterministic for a given count). On two cores three frame threads measure best: two
// stall now and then on each other's reference rows.
constexpr int kEncoderThreads = 3;
// The same constant quantiser as before: as good (PSNR) as CRF 18 on this picture, and no
// rate control to run.
constexpr int kQuantiser = 24;
// A key frame every ten seconds: few large frames, yet a player still seeks well.
constexpr int kKeyFrameInterval = 10 * kVideoFramesPerSecond;
// The VUI code of BT.709 for primaries, transfer and matrix alike.
constexpr int kBt709 = 1;

struct IndexedPicture {
  DisplayMemory memory;
  Palette palette;
};

}  // namespace

struct H264Encoder::State {
  std::FILE* file = nullptr;
  x264_t* encoder = nullptr;

  std::mutex mutex;
  std::condition_variable changed;
  std::array<IndexedPicture, kQueuedPictures> queue{};
  std::size_t queue_head = 0;
  std::size_t queue_count = 0;
  bool input_ended = false;
  bool failed = false;  // under `mutex`
  std::string error;    // under `mutex`, set with `failed`

  std::thread worker;

  ~State() {
    if (worker.joinable()) {
      {
        std::lock_guard lock(mutex);
        input_ended = true;
      }
      changed.notify_all();
      worker.join();
    }
    if (encoder) x264_encoder_close(encoder);
    if (file) std::fclose(file);
  }

  void fail(std::string why) {
    std::lock_guard lock(mutex);
    if (!failed) error = std::move(why);
    failed = true;
    changed.notify_all();
  }

  // Writes what the encoder gave; false (and failed) when the disk refuses.
  bool write_nals(const x264_nal_t* nals, int count) {
    for (int i = 0; i < count; ++i) {
      // The payloads of one call lie back to back.
      const std::size_t bytes = static_cast<std::size_t>(nals[i].i_payload);
      if (std::fwrite(nals[i].p_payload, 1, bytes, file) != bytes) {
        fail("cannot write the picture stream to its work file");
        return false;
      }
    }
    return true;
  }

  // One picture in (or none, to drain what the encoder holds back); false on failure.
  bool encode_picture(x264_picture_t* picture) {
    x264_picture_t encoded;
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_encode(encoder, &nals, &count, picture, &encoded) < 0) {
      fail("the H.264 encoder failed on a frame");
      return false;
    }
    return write_nals(nals, count);
  }

  void run() {
    std::vector<std::uint8_t> yuv(kYuvFrameBytes);
    IndexedPicture next;
    x264_picture_t picture;
    x264_picture_init(&picture);
    picture.img.i_csp = X264_CSP_I420;
    picture.img.i_plane = 3;
    picture.img.plane[0] = yuv.data();
    picture.img.plane[1] = yuv.data() + kLumaPlaneBytes;
    picture.img.plane[2] = yuv.data() + kLumaPlaneBytes + kChromaPlaneBytes;
    picture.img.i_stride[0] = kVideoWidth;
    picture.img.i_stride[1] = kVideoWidth / 2;
    picture.img.i_stride[2] = kVideoWidth / 2;
    for (std::int64_t frame = 0;; ++frame) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return queue_count > 0 || input_ended || failed; });
        if (failed) return;
        if (queue_count == 0) break;  // ended and drained
        next = queue[queue_head];
        queue_head = (queue_head + 1) % kQueuedPictures;
        --queue_count;
      }
      changed.notify_all();
      picture_to_yuv420p(next.memory, next.palette,
                         std::span<std::uint8_t, kYuvFrameBytes>(yuv.data(), kYuvFrameBytes));
      picture.i_pts = frame;
      if (!encode_picture(&picture)) return;
    }
    while (x264_encoder_delayed_frames(encoder) > 0) {
      if (!encode_picture(nullptr)) return;
    }
  }
};

H264Encoder::~H264Encoder() = default;

std::unique_ptr<H264Encoder> H264Encoder::start(const std::filesystem::path& stream_file,
                                                std::string& error) {
  x264_param_t param;
  if (x264_param_default_preset(&param, "ultrafast", nullptr) < 0) {
    error = "the H.264 encoder lacks its fastest preset";
    return nullptr;
  }
  param.i_log_level = X264_LOG_ERROR;
  param.i_threads = kEncoderThreads;
  param.analyse.b_psnr = 0;
  param.analyse.b_ssim = 0;
  param.i_width = kVideoWidth;
  param.i_height = kVideoHeight;
  param.i_csp = X264_CSP_I420;
  param.i_fps_num = kVideoFramesPerSecond;
  param.i_fps_den = 1;
  param.i_timebase_num = 1;
  param.i_timebase_den = kVideoFramesPerSecond;
  param.b_vfr_input = 0;
  param.i_keyint_max = kKeyFrameInterval;
  param.rc.i_rc_method = X264_RC_CQP;
  param.rc.i_qp_constant = kQuantiser;
  // A picture of this size is taken for HD by players, which then decode it as BT.709 in
  // limited range; the frames are made so, and the stream says so.
  param.vui.i_colorprim = kBt709;
  param.vui.i_transfer = kBt709;
  param.vui.i_colmatrix = kBt709;
  param.vui.b_fullrange = 0;
  param.b_annexb = 1;
  param.b_repeat_headers = 1;

  std::unique_ptr<H264Encoder> encoder(new H264Encoder());
  encoder->state_ = std::make_unique<State>();
  State& state = *encoder->state_;
  state.encoder = x264_encoder_open(&param);
  if (state.encoder == nullptr) {
    error = "cannot open the H.264 encoder";
    return nullptr;
  }
  state.file = std::fopen(stream_file.c_str(), "wb");
  if (state.file == nullptr) {
    error = "cannot write the picture's work file " + stream_file.string();
    return nullptr;
  }
  state.worker = std::thread([&state] { state.run(); });
  return encoder;
}

bool H264Encoder::encode(const DisplayMemory& memory, const Palette& palette) {
  State& state = *state_;
  {
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return state.queue_count < kQueuedPictures || state.failed; });
    if (state.failed) return false;
    IndexedPicture& slot = state.queue[(state.queue_head + state.queue_count) % kQueuedPictures];
    slot.memory = memory;
    slot.palette = palette;
    ++state.queue_count;
  }
  state.changed.notify_all();
  return true;
}

bool H264Encoder::finish(std::string& error) {
  State& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    state.input_ended = true;
  }
  state.changed.notify_all();
  if (state.worker.joinable()) state.worker.join();
  const bool closed = std::fclose(state.file) == 0;
  state.file = nullptr;
  std::lock_guard lock(state.mutex);
  if (state.failed) {
    error = state.error;
    return false;
  }
  if (!closed) {
    error = "cannot write the picture stream to its work file";
    return false;
  }
  return true;
}

}  // namespace kakka
