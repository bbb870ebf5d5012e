/*
 * Loads module bytes into libopenmpt and libxmp and gets comparable facts out of both, above all
 * the time at which each order starts. For libopenmpt the times come from seeking, for libxmp from
 * playing the song and adding up its frames. The libopenmpt helpers move the play position of the
 * module they are given.
 */
#include "module_readers.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace kakka::testing {

// A file that can't be opened yields empty bytes, not an error.
Bytes read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::unique_ptr<openmpt::module> open_with_openmpt(const Bytes& bytes) {
  // Static because libopenmpt needs the log stream to live as long as the module, which outlives
  // this call.
  static std::ostringstream quiet;
  try {
    return std::make_unique<openmpt::module>(bytes, quiet);
  } catch (const openmpt::exception&) {
    return nullptr;
  }
}

std::vector<double> openmpt_order_starts(openmpt::module& module) {
  std::vector<double> starts;
  for (int order = 0; order < module.get_num_orders(); ++order) {
    // The seek returns the time of the position it reached, in seconds.
    starts.push_back(module.set_position_order_row(order, 0));
  }
  module.set_position_seconds(0.0);
  return starts;
}

std::vector<float> render_with_openmpt(openmpt::module& module, int rate) {
  module.set_position_seconds(0.0);
  std::vector<float> out;
  std::vector<float> chunk(2 * 4800);
  for (;;) {
    const std::size_t frames = module.read_interleaved_stereo(rate, chunk.size() / 2, chunk.data());
    if (frames == 0) break;
    // The count is in frames of two floats, and the last chunk may be only partly filled.
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(2 * frames));
  }
  return out;
}

XmpModule::XmpModule(const Bytes& bytes) : context_(xmp_create_context()) {
  load_result_ =
      xmp_load_module_from_memory(context_, bytes.data(), static_cast<long>(bytes.size()));
  // Until this has run info_.mod is null, so module() and duration_seconds() need a successful
  // load.
  if (loaded()) xmp_get_module_info(context_, &info_);
}

XmpModule::~XmpModule() {
  if (loaded()) xmp_release_module(context_);
  xmp_free_context(context_);
}

const xmp_event& XmpModule::event(int pattern, int row, int channel) const {
  const xmp_module& m = module();
  // A pattern doesn't hold its events itself: it maps each channel to a track, and the track is
  // indexed by row.
  return m.xxt[m.xxp[pattern]->index[channel]]->event[row];
}

std::vector<double> XmpModule::order_starts() {
  std::vector<double> starts(static_cast<std::size_t>(module().len), -1.0);
  if (xmp_start_player(context_, 48000, 0) != 0) return starts;
  xmp_frame_info info{};
  // Summed frame lengths: the frame info's own clock already counts the frame
  // just played.
  double elapsed = 0.0;
  while (xmp_play_frame(context_) == 0) {
    xmp_get_frame_info(context_, &info);
    // libxmp starts over at the end of a song, so without this check the loop would not end.
    if (info.loop_count > 0) break;
    auto& start = starts.at(static_cast<std::size_t>(info.pos));
    if (start < 0.0) start = elapsed;
    // Frame times are in microseconds: 20000 adds 0.02 s. Adding after the start is noted makes it
    // the frame's beginning.
    elapsed += info.frame_time / 1e6;
  }
  xmp_end_player(context_);
  return starts;
}

}  // namespace kakka::testing
