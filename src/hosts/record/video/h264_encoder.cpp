#include "hosts/record/video/h264_encoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

extern "C" {
#include <x264.h>
}

#include "hosts/record/video/cores.h"
#include "hosts/record/video/encoding.h"
#include "hosts/record/video/yuv.h"

namespace kakka {

namespace {

// Four seconds of video: each stretch opens with a key frame, so a player seeks well, and
// the last stretch, which one encoder may finish alone, is short.
constexpr int kStretchSeconds = 2;
// At most this many encoders at once, each with some 25 MB of its own; more cores than
// this are left to the show and the sound.
constexpr int kMostEncoders = 2;
// Pictures in flight between the show and the encoders: a stretch for the first encoder
// to finish while the second starts on the next, and half a second more, so that neither
// waits for the show (at 70 frames a second some 20 MB).
constexpr double kPicturesInFlightSeconds = kStretchSeconds + 0.5;
// Rate control by quality: one quantiser for every frame (no lookahead, which at this size
// costs tens of megabytes), with the chroma's a little finer, as the eye and the RGB of a
// player weigh its errors several times the luma's. Chosen by measurement: of the sizes at
// the PSNR (in RGB, over the whole song) of a common encode, the least.
constexpr int kQuantiser = 34;
constexpr int kChromaQuantiserOffset = -3;
// The monitor's look puts a faint line pattern over flat colours, a few levels of luma on
// a dark one, which the quantiser above flattens: a finer one keeps it.
constexpr int kCrtQuantiser = 28;
constexpr int kReferenceFrames = 1;
// The VUI code of BT.709 for primaries, transfer and matrix alike.
constexpr int kBt709 = 1;

struct IndexedPicture {
  DisplayMemory memory;
  Palette palette;
};

x264_param_t encoder_parameters(int frames_per_second, bool crt = false) {
  x264_param_t param;
  x264_param_default_preset(&param, "ultrafast", nullptr);
  param.i_log_level = X264_LOG_ERROR;
  // One thread an encoder: its stream is then a function of its pictures alone, and whole
  // stretches side by side keep the cores busier than frame threads that wait on each
  // other's rows.
  param.i_threads = 1;
  param.analyse.b_psnr = 0;
  param.analyse.b_ssim = 0;
  param.i_width = kVideoWidth;
  param.i_height = kVideoHeight;
  param.i_csp = X264_CSP_NV12;
  param.i_fps_num = frames_per_second;
  param.i_fps_den = 1;
  param.i_timebase_num = 1;
  param.i_timebase_den = frames_per_second;
  param.b_vfr_input = 0;
  param.i_keyint_max = kStretchSeconds * frames_per_second;
  // The picture is flat colours in blocks of 5 x 6 that move by whole pixels of the
  // picture: a full-pixel motion search finds them (a sub-pixel one finds nothing more and
  // keeps four planes of every reference), over one reference (a second saves a
  // twentieth of the bytes for a tenth more time); 4 x 4 intra blocks for
  // their edges; and the arithmetic coder, which saves a fifth of the bytes.
  param.b_cabac = 1;
  param.analyse.i_me_method = X264_ME_HEX;
  param.analyse.i_subpel_refine = 0;
  param.i_frame_reference = kReferenceFrames;
  param.analyse.intra = X264_ANALYSE_I4x4;
  param.analyse.inter = X264_ANALYSE_I4x4;
  param.analyse.i_chroma_qp_offset = kChromaQuantiserOffset;
  param.rc.i_rc_method = X264_RC_CQP;
  param.rc.i_qp_constant = crt ? kCrtQuantiser : kQuantiser;

  // A picture of this size is taken for HD by players, which then decode it as BT.709 in
  // limited range; the frames are made so, and the stream says so.
  param.vui.i_colorprim = kBt709;
  param.vui.i_transfer = kBt709;
  param.vui.i_colmatrix = kBt709;
  param.vui.b_fullrange = 0;
  param.b_annexb = 1;
  param.b_repeat_headers = 1;
  return param;
}

// libx264 fills tables shared by all its encoders as one opens: one open or close at a
// time. (Encoding itself touches only the encoder's own state.)
std::mutex open_close_mutex;

x264_t* open_encoder(x264_param_t& param) {
  std::lock_guard lock(open_close_mutex);
  return x264_encoder_open(&param);
}

void close_encoder(x264_t* encoder) {
  std::lock_guard lock(open_close_mutex);
  x264_encoder_close(encoder);
}

// An open encoder, closed however the encoding ends (an allocation refused on the way too).
struct EncoderCloser {
  void operator()(x264_t* encoder) const { close_encoder(encoder); }
};
using OpenEncoder = std::unique_ptr<x264_t, EncoderCloser>;

}  // namespace

// A run of consecutive frames that one encoder turns into a stream of its own, starting
// at a key frame. The streams of all stretches, one after another, are the video.
struct Stretch {
  std::deque<IndexedPicture> pictures;  // given by the show, not yet taken
  std::size_t pictures_given = 0;
  bool closed = false;                  // no picture comes any more
  bool claimed = false;                 // an encoder has it
  // Encoded, not yet handed to the sink: what each frame gave, as it came (one growing
  // buffer would move all of it, twice its size at once, every time it doubles).
  std::deque<std::vector<std::uint8_t>> stream;
  bool encoded = false;
};

// The cores this process may run on: the encoders are as many, within kMostEncoders.
int encoder_count() {
  return std::clamp(usable_cores(), 1, kMostEncoders);
}

struct H264Encoder::State {
  StreamSink sink;
  int frames_per_second = kVideoFramesPerSecond;
  bool crt = false;  // the pictures with the monitor's look
  std::size_t stretch_frames = kStretchSeconds * kVideoFramesPerSecond;
  std::size_t most_in_flight = 0;
  int encoders = 1;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::unique_ptr<Stretch>> stretches;  // not yet all handed over, in order
  std::size_t in_flight = 0;  // pictures in all stretches, given and not taken
  bool input_ended = false;
  bool failed = false;
  std::string error;           // set with `failed`, unless there was no memory for it
  bool out_of_memory = false;  // a worker's allocation was refused
  // One worker at a time hands streams to the sink, in order.
  std::mutex sink_mutex;

  std::vector<std::thread> workers;

  ~State() {
    {
      std::lock_guard lock(mutex);
      input_ended = true;
      failed = true;  // a stream not finished stays so
    }
    changed.notify_all();
    for (std::thread& worker : workers) worker.join();
  }

  void fail_locked(std::string why) {
    if (!failed) error = std::move(why);
    failed = true;
    changed.notify_all();
  }

  void fail(std::string why) {
    std::lock_guard lock(mutex);
    fail_locked(std::move(why));
  }

  // The stretches open at once: the ones being encoded, one being filled, and the ones
  // whose streams wait for those before them.
  std::size_t most_stretches() const { return static_cast<std::size_t>(encoders) + 1; }

  // The stretch the show fills now, opened when needed; null while it must wait.
  Stretch* stretch_to_fill_locked() {
    if (in_flight >= most_in_flight) return nullptr;
    if (!stretches.empty() && !stretches.back()->closed) return stretches.back().get();
    if (stretches.size() >= most_stretches()) return nullptr;
    stretches.push_back(std::make_unique<Stretch>());
    changed.notify_all();
    return stretches.back().get();
  }

  // The oldest stretch no encoder has taken yet, if any.
  Stretch* first_unclaimed_locked() const {
    for (const auto& s : stretches) {
      if (!s->claimed) return s.get();
    }
    return nullptr;
  }

  // A worker's whole life; nothing leaves the thread: a failure fails the encoding. The
  // failure is noted without allocating, as memory may be what ran out.
  void run() {
    try {
      encode_stretches();
      return;
    } catch (const std::bad_alloc&) {
    } catch (const std::exception& error) {
      try {
        fail(std::string("the H.264 encoder stopped: ") + error.what());
        return;
      } catch (const std::bad_alloc&) {
      }
    }
    std::lock_guard lock(mutex);
    out_of_memory = true;
    failed = true;
    changed.notify_all();
  }

  void encode_stretches() {
    std::vector<std::uint8_t> nv12(kNv12FrameBytes);
    Nv12Converter converter;
    std::unique_ptr<CrtNv12Converter> crt_converter;
    if (crt) crt_converter = std::make_unique<CrtNv12Converter>();
    for (;;) {
      Stretch* stretch = nullptr;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
          stretch = first_unclaimed_locked();
          return failed || stretch != nullptr || input_ended;
        });
        if (failed) return;
        if (stretch == nullptr) return;  // ended and all taken
        stretch->claimed = true;
      }
      if (!encode_stretch(*stretch, converter, crt_converter.get(), nv12)) return;
      {
        std::lock_guard lock(mutex);
        stretch->encoded = true;
      }
      if (!hand_over_finished()) return;
    }
  }

  // Keeps what libx264 gave for the stretch's stream (the payloads of one call lie back
  // to back), and hands over what is next in order.
  bool keep(Stretch& stretch, const x264_nal_t* nals, int size) {
    if (size <= 0) return true;
    std::vector<std::uint8_t> piece(nals[0].p_payload, nals[0].p_payload + size);
    {
      std::lock_guard lock(mutex);
      stretch.stream.push_back(std::move(piece));
    }
    return hand_over_finished();
  }

  // Hands the sink the streams that are next in order: all of the first stretch's so far
  // (so that it never waits in memory), then, once it is encoded, the next one's. False
  // (and failed) once the sink takes no more.
  bool hand_over_finished() {
    std::lock_guard sink_lock(sink_mutex);
    for (;;) {
      std::vector<std::uint8_t> next;
      {
        std::lock_guard lock(mutex);
        if (failed) return false;
        if (stretches.empty()) return true;
        Stretch& first = *stretches.front();
        if (first.stream.empty()) {
          if (!first.encoded) return true;
          stretches.pop_front();
          changed.notify_all();  // room for the show's next stretch
          continue;
        }
        next = std::move(first.stream.front());
        first.stream.pop_front();
      }
      if (!sink(next)) {
        fail("the picture's stream could not be written");
        return false;
      }
    }
  }

  // Encodes the stretch's pictures as the show gives them; false (and failed) on failure.
  bool encode_stretch(Stretch& stretch, Nv12Converter& converter,
                      CrtNv12Converter* crt_converter, std::vector<std::uint8_t>& nv12) {
    x264_param_t param = encoder_parameters(frames_per_second, crt);
    const OpenEncoder open(open_encoder(param));
    x264_t* const encoder = open.get();
    if (encoder == nullptr) {
      fail("cannot open the H.264 encoder");
      return false;
    }
    x264_picture_t picture;
    x264_picture_init(&picture);
    picture.img.i_csp = X264_CSP_NV12;
    picture.img.i_plane = 2;
    picture.img.plane[0] = nv12.data();
    picture.img.plane[1] = nv12.data() + kLumaPlaneBytes;
    picture.img.i_stride[0] = kVideoWidth;
    picture.img.i_stride[1] = kVideoWidth;
    x264_picture_t encoded;
    x264_nal_t* nals = nullptr;
    int count = 0;
    IndexedPicture next;
    for (std::int64_t index = 0;; ++index) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return failed || stretch.closed || !stretch.pictures.empty(); });
        if (failed) return false;
        if (stretch.pictures.empty()) break;  // closed: all encoded
        next = stretch.pictures.front();
        stretch.pictures.pop_front();
        --in_flight;
      }
      changed.notify_all();  // room for the show's next picture
      const std::span<std::uint8_t, kNv12FrameBytes> frame(nv12.data(), kNv12FrameBytes);
      if (crt_converter != nullptr) {
        crt_converter->convert(next.memory, next.palette, frame);
      } else {
        converter.convert(next.memory, next.palette, frame);
      }
      picture.i_pts = index;
      const int size = x264_encoder_encode(encoder, &nals, &count, &picture, &encoded);
      if (size < 0) {
        fail("the H.264 encoder failed on a frame");
        return false;
      }
      if (!keep(stretch, nals, size)) return false;
    }
    while (x264_encoder_delayed_frames(encoder) > 0) {
      const int size = x264_encoder_encode(encoder, &nals, &count, nullptr, &encoded);
      if (size < 0) {
        fail("the H.264 encoder failed on a frame");
        return false;
      }
      if (!keep(stretch, nals, size)) return false;
    }
    return true;
  }
};

H264Encoder::~H264Encoder() = default;

bool H264Encoder::check(int frames_per_second, std::string& error) {
  x264_param_t param = encoder_parameters(frames_per_second);
  x264_t* const probe = open_encoder(param);
  if (probe == nullptr) {
    error = "cannot open the H.264 encoder";
    return false;
  }
  close_encoder(probe);
  return true;
}

std::unique_ptr<H264Encoder> H264Encoder::start(StreamSink sink, int frames_per_second,
                                                std::string& error, bool crt) {
  // Checked once here, so that the encoder the thread opens later can only fail for memory.
  if (!check(frames_per_second, error)) return nullptr;

  std::unique_ptr<H264Encoder> encoder(new H264Encoder());
  encoder->state_ = std::make_unique<State>();
  State& state = *encoder->state_;
  state.sink = std::move(sink);
  state.frames_per_second = frames_per_second;
  state.crt = crt;
  state.stretch_frames = kStretchSeconds * static_cast<std::size_t>(frames_per_second);
  state.most_in_flight =
      static_cast<std::size_t>(kPicturesInFlightSeconds * frames_per_second);
#ifdef __GLIBC__
  // An encoder takes some 20 MB in blocks of a few megabytes, and gives them back at the
  // end of each stretch. Once such a block has been given back, glibc would keep the next
  // ones in its heaps, which only grow; with a fixed threshold each is mapped and unmapped
  // on its own, and the memory goes back when the encoder closes.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  // As many workers as the system grants, at least one; the stream does not depend on
  // how many.
  for (int i = 0; i < encoder_count(); ++i) {
    try {
      state.workers.emplace_back([&state] { state.run(); });
    } catch (const std::system_error&) {
      if (state.workers.empty()) throw;
      break;
    }
  }
  {
    std::lock_guard lock(state.mutex);
    state.encoders = static_cast<int>(state.workers.size());
  }
  return encoder;
}

bool H264Encoder::encode(const DisplayMemory& memory, const Palette& palette) {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  Stretch* stretch = nullptr;
  state.changed.wait(lock, [&] {
    if (state.failed) return true;
    stretch = state.stretch_to_fill_locked();
    return stretch != nullptr;
  });
  if (state.failed) return false;
  stretch->pictures.push_back(IndexedPicture{memory, palette});
  ++state.in_flight;
  if (++stretch->pictures_given == state.stretch_frames) stretch->closed = true;
  lock.unlock();
  state.changed.notify_all();
  return true;
}

bool H264Encoder::finish(std::string& error) {
  State& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    state.input_ended = true;
    if (!state.stretches.empty()) state.stretches.back()->closed = true;
  }
  state.changed.notify_all();
  for (std::thread& worker : state.workers) worker.join();
  state.workers.clear();
  std::lock_guard lock(state.mutex);
  if (state.failed) {
    error = !state.error.empty() || !state.out_of_memory ? state.error
                                                         : "the H.264 encoder ran out of memory";
    return false;
  }
  if (!state.stretches.empty()) {
    error = "the H.264 encoder stopped before the end of the picture";
    return false;
  }
  return true;
}

}  // namespace kakka
