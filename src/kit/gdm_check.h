// What makes a file a GDM module the kit will play, and the kit's own ModuleHeader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "machine/sound_kit.h"

namespace kakka {

// When the kit gives each module-load code (ModuleLoad, machine/sound_kit.h):
//
// | Code                 | When                                                          |
// |----------------------|---------------------------------------------------------------|
// | 1 unreadable         | the file cannot be read: no such handle, a read error, a      |
// |                      | header cut short                                              |
// | 2 not_gdm            | not a GDM module: wrong magic, DOS end-of-file bytes or       |
// |                      | "GMFS" mark, or the decoder refuses it as a whole             |
// | 3 unsupported        | a GDM the kit does not play: format version other than 1.0,   |
// |                      | original format outside 1..9, no channel in use, compressed   |
// |                      | or stereo samples                                             |
// | 4 out_of_memory      | not enough memory to hold the module (or larger than the kit  |
// |                      | takes)                                                        |
// | 5 bad_pattern_data   | order list or pattern block outside the file, an order naming |
// |                      | a missing pattern, a pattern cut short, a channel beyond the  |
// |                      | pan map, more than 64 rows, no order that plays               |
// | 6 bad_sample_data    | sample headers or sample data outside the file                |
inline constexpr std::size_t kGdmHeaderBytes = 157;
inline constexpr std::size_t kGdmPanMapOffset = 81;
inline constexpr std::size_t kGdmSampleHeaderBytes = 62;
inline constexpr std::size_t kGdmRowsPerPattern = 64;

struct GdmVerdict {
  ModuleLoad code = ModuleLoad::ok;
  const char* reason = "";
};

// Checks the whole file: header, order list, every pattern row by row, sample headers and
// the extent of the sample data.
GdmVerdict check_gdm_module(std::span<const std::uint8_t> file);

// The channels the decoder plays: the pan-map entries before the first 0xFF.
std::size_t gdm_channel_count(std::span<const std::uint8_t> file);

// The kit's ModuleHeader (192 bytes), filled from a file that passed the check:
//
// | Bytes    | Content                                                              |
// |----------|----------------------------------------------------------------------|
// | 0        | layout mark, 1                                                       |
// | 1..157   | the file's 157-byte header (file byte n at header byte n + 1), so the |
// |          | 32 channel pan entries (file 81..112) sit at 82..113                 |
// | 158      | channels played (pan entries before the first 0xFF)                  |
// | 159..191 | 0                                                                    |
//
// Pan entries after the first 0xFF read 0xFF: the decoder plays no channel beyond it, so
// counting the entries that are not 0xFF gives the channels really played.
inline constexpr std::uint8_t kModuleHeaderLayoutMark = 1;
inline constexpr std::size_t kModuleHeaderFileOffset = 1;
inline constexpr std::size_t kModuleHeaderChannelsOffset = 158;
void fill_module_header(std::span<const std::uint8_t> file, ModuleHeader& header);

}  // namespace kakka
