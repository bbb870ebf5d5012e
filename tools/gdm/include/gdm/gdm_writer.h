// Turns a Module into the bytes of a GDM file, or says why it cannot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gdm/module.h"
#include "gdm/result.h"

namespace kakka::gdm {

// Where each block landed in the file, so that tests can find and damage the
// part they are after.
struct FileLayout {
  std::size_t order_offset = 0;
  std::vector<std::size_t> pattern_offsets;  // each at the pattern's length word
  std::size_t sample_header_offset = 0;
  std::vector<std::size_t> sample_data_offsets;
};

struct EncodedModule {
  std::vector<std::uint8_t> bytes;
  FileLayout layout;
};

// Checks the whole module first; writes nothing partial.
Result<EncodedModule> encode_module(const Module& module);

// Encodes and writes the file; returns the number of bytes written.
Result<std::size_t> write_module_file(const Module& module, const std::string& path);

// The note byte of a pitch: octave × 16 + semitone + 1.
std::uint8_t note_byte(Pitch pitch);

}  // namespace kakka::gdm
