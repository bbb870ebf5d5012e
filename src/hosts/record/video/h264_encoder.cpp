#include "hosts/record/video/h264_encoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <new>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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
constexpr std::size_t kStretchSeconds = 4;
// At most this many encoders at once; more cores than this are left to the show and the
// sound, and the pictures in flight stay within some 100 MB.
constexpr int kMostEncoders = 4;
// The same constant quantiser as before: as good (PSNR) as CRF 18 on this picture, and no
// rate control to run.
constexpr int kQuantiser = 24;
// The VUI code of BT.709 for primaries, transfer and matrix alike.
constexpr int kBt709 = 1;

struct IndexedPicture {
  DisplayMemory memory;
  Palette palette;
};

// A run of consecutive frames that one encoder turns into a stream of its own, starting
// at a key frame. The streams of all stretches, one after another, are the video.
struct Stretch {
  std::vector<IndexedPicture> pictures;  // reserved whole: slots never move
  std::size_t pictures_given = 0;        // filled by the show so far
  bool closed = false;                   // no picture comes any more
  bool claimed = false;                  // an encoder has it
  std::vector<std::uint8_t> stream;      // the encoder's output, once it is done
  bool encoded = false;
};

// The cores this process may run on: the encoders are as many, within kMostEncoders.
int encoder_count() {
  return std::clamp(usable_cores(), 1, kMostEncoders);
}

x264_param_t encoder_parameters(int frames_per_second) {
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
  param.i_keyint_max = static_cast<int>(kStretchSeconds) * frames_per_second;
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

// An open encoder, closed however its stretch ends (an allocation refused on the way too).
struct EncoderCloser {
  void operator()(x264_t* encoder) const { close_encoder(encoder); }
};
using OpenEncoder = std::unique_ptr<x264_t, EncoderCloser>;

// Appends what the encoder gave; the payloads of one call lie back to back.
void append_nals(const x264_nal_t* nals, int count, std::vector<std::uint8_t>& stream) {
  for (int i = 0; i < count; ++i) {
    stream.insert(stream.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
  }
}

}  // namespace

struct H264Encoder::State {
  StreamSink sink;
  int encoders = 1;
  int frames_per_second = kVideoFramesPerSecond;
  std::size_t stretch_frames = kStretchSeconds * kVideoFramesPerSecond;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::unique_ptr<Stretch>> stretches;  // not yet written, in order
  bool input_ended = false;
  bool writing = false;  // an encoder is handing finished streams to the sink
  bool failed = false;
  std::string error;           // set with `failed`, unless there was no memory for it
  bool out_of_memory = false;  // a worker's allocation was refused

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

  // The pictures in flight: the stretches being encoded and one being filled.
  std::size_t most_stretches() const { return static_cast<std::size_t>(encoders) + 1; }

  // The stretch the show fills now, opened when needed; null while too many are in flight.
  Stretch* stretch_to_fill_locked() {
    if (!stretches.empty() && !stretches.back()->closed) return stretches.back().get();
    if (stretches.size() >= most_stretches()) return nullptr;
    auto stretch = std::make_unique<Stretch>();
    stretch->pictures.resize(stretch_frames);
    stretches.push_back(std::move(stretch));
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
        std::string why = std::string("the H.264 encoder stopped: ") + error.what();
        std::lock_guard lock(mutex);
        fail_locked(std::move(why));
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
      std::vector<std::uint8_t> stream;
      if (!encode_stretch(*stretch, nv12, stream)) return;
      std::unique_lock lock(mutex);
      stretch->stream = std::move(stream);
      stretch->encoded = true;
      stretch->pictures = std::vector<IndexedPicture>();  // its memory back at once
      changed.notify_all();
      if (!write_finished_locked(lock)) return;
    }
  }

  // Encodes the stretch's pictures as the show gives them; false (and failed) on failure.
  bool encode_stretch(Stretch& stretch, std::vector<std::uint8_t>& nv12,
                      std::vector<std::uint8_t>& stream) {
    x264_param_t param = encoder_parameters(frames_per_second);
    const OpenEncoder open(open_encoder(param));
    x264_t* const encoder = open.get();
    if (encoder == nullptr) {
      std::lock_guard lock(mutex);
      fail_locked("cannot open the H.264 encoder");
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
    bool ok = true;
    for (std::size_t index = 0; ok; ++index) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock,
                     [&] { return failed || stretch.closed || stretch.pictures_given > index; });
        if (failed) {
          ok = false;
          break;
        }
        if (stretch.pictures_given <= index) break;  // closed: all encoded
      }
      // The show writes only later slots; this one stays as it was given.
      const IndexedPicture& next = stretch.pictures[index];
      picture_to_nv12(next.memory, next.palette,
                      std::span<std::uint8_t, kNv12FrameBytes>(nv12.data(), kNv12FrameBytes));
      picture.i_pts = static_cast<std::int64_t>(index);
      ok = x264_encoder_encode(encoder, &nals, &count, &picture, &encoded) >= 0;
      if (ok) append_nals(nals, count, stream);
    }
    while (ok && x264_encoder_delayed_frames(encoder) > 0) {
      ok = x264_encoder_encode(encoder, &nals, &count, nullptr, &encoded) >= 0;
      if (ok) append_nals(nals, count, stream);
    }
    if (!ok) {
      std::lock_guard lock(mutex);
      fail_locked("the H.264 encoder failed on a frame");
    }
    return ok;
  }

  // Hands over the streams that are next in order and done, unless another encoder is at
  // it.
  bool write_finished_locked(std::unique_lock<std::mutex>& lock) {
    if (writing) return true;
    writing = true;
    while (!failed && !stretches.empty() && stretches.front()->encoded) {
      std::unique_ptr<Stretch> done = std::move(stretches.front());
      stretches.pop_front();
      changed.notify_all();  // room for the show's next stretch
      lock.unlock();
      const bool taken = sink(done->stream);
      lock.lock();
      if (!taken) fail_locked("ffmpeg stopped taking the picture");
    }
    writing = false;
    return !failed;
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
                                                std::string& error) {
  // Checked once here, so that an encoder a worker opens later can only fail for memory.
  if (!check(frames_per_second, error)) return nullptr;

  std::unique_ptr<H264Encoder> encoder(new H264Encoder());
  encoder->state_ = std::make_unique<State>();
  State& state = *encoder->state_;
  state.sink = std::move(sink);
  state.frames_per_second = frames_per_second;
  state.stretch_frames = kStretchSeconds * static_cast<std::size_t>(frames_per_second);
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
  IndexedPicture& slot = stretch->pictures[stretch->pictures_given];
  lock.unlock();
  // Only the show writes this slot, and no encoder reads it before it is counted.
  slot.memory = memory;
  slot.palette = palette;
  lock.lock();
  ++stretch->pictures_given;
  if (stretch->pictures_given == state.stretch_frames) stretch->closed = true;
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
