// Reading a written module back with the two players the format targets.
#pragma once

#include <xmp.h>

#include <cstdint>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <string>
#include <vector>

namespace kakka::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::string& path);

// Null when libopenmpt refuses the bytes; its log goes nowhere.
std::unique_ptr<openmpt::module> open_with_openmpt(const Bytes& bytes);

// The time at which each order begins, as libopenmpt computes it.
std::vector<double> openmpt_order_starts(openmpt::module& module);

// Interleaved stereo float at `rate`, the whole song.
std::vector<float> render_with_openmpt(openmpt::module& module, int rate);

// A libxmp context holding one loaded module.
class XmpModule {
 public:
  explicit XmpModule(const Bytes& bytes);
  ~XmpModule();
  XmpModule(const XmpModule&) = delete;
  XmpModule& operator=(const XmpModule&) = delete;

  bool loaded() const { return load_result_ == 0; }
  int load_result() const { return load_result_; }
  const xmp_module& module() const { return *info_.mod; }
  double duration_seconds() const { return info_.seq_data[0].duration / 1000.0; }
  const xmp_event& event(int pattern, int row, int channel) const;

  // Plays the song through and notes when each order is first reached.
  std::vector<double> order_starts();

 private:
  xmp_context context_;
  int load_result_;
  xmp_module_info info_{};
};

}  // namespace kakka::testing
