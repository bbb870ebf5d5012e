// The sound card driver files (*.MSE): a small line-based text format of this project
// that names the card, the port, IRQ and DMA channel its detection reports, and the
// output it can produce.
//
//   KAKKA-MSE 1              identification line, always the first line
//   # text                   comment line; blank lines are skipped as well
//   card SB Pro              name of the card (the rest of the line, 1..40 characters)
//   port 0x220               I/O base address, hexadecimal with 0x
//   irq 7                    IRQ level, 0..15
//   dma 1                    DMA channel, 0..7
//   bits 8                   8 or 16 bits per sample
//   channels 2               1 (mono) or 2 (stereo) output channels
//   rate 4000 22050          lowest and highest sample rate in Hz of one channel
//   clock 1000000            optional: the card divides this clock by a whole number, so
//                            the real rate is clock / divisor (for the whole stream)
//   voices 14 44100          optional, repeated with rising voice counts: with up to this
//                            many voices active the card runs at most at this rate
//   end                      the last line; a file that ends before it is cut short
//
// Every line ends with a line feed (a carriage return before it is allowed), keys and
// values are separated by one space, numbers are decimal unless the key says otherwise.
// Every key but clock and voices must appear exactly once.
//
// Beyond what the format can hold, a file must describe a card that could exist, so that
// no value reaches the mixer's divisions or allocations unchecked:
//   port      0x200 to 0x3FF, the expansion cards' I/O range     (else code 1)
//   irq       2, 3, 5, 7, 9, 10, 11, 12 or 15                     (else code 2)
//   dma       0, 1, 3, 5, 6 or 7 (2 is the floppy's, 4 cascades)  (else code 4)
//   rate      both limits, and every voices rate, 4000 to 48000 Hz
//   clock     500000 to 50000000 Hz
// A value outside these ranges is refused with the detection code named (port, IRQ, DMA)
// or as an invalid file (code 10), with the line and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/sound_kit.h"

namespace kakka {

inline constexpr std::string_view kDriverIdentification = "KAKKA-MSE 1";

struct VoiceRate {
  std::uint8_t voices = 0;
  std::uint16_t rate = 0;  // Hz
  bool operator==(const VoiceRate&) const = default;
};

struct DriverProfile {
  std::string card_name;
  std::uint16_t base_port = 0;
  std::uint8_t irq = 0;
  std::uint8_t dma = 0;
  std::uint8_t bits = 8;               // 8 or 16
  std::uint8_t output_channels = 1;    // 1 mono, 2 stereo
  std::uint16_t min_rate = 0;          // Hz
  std::uint16_t max_rate = 0;          // Hz
  std::uint32_t rate_clock = 0;        // 0: the card runs at the rate it is given
  std::vector<VoiceRate> voice_rates;  // rising voice counts; empty: no voice limit
  bool operator==(const DriverProfile&) const = default;
};

struct DriverParseResult {
  // ok, or what reading the file itself can give: no card at that port, IRQ or DMA
  // channel (port_detection_failed, irq_detection_failed, dma_not_supported), not a
  // driver file or a broken one (invalid_driver_file), unreadable or cut short
  // (driver_file_read_failure).
  DriverLoad code = DriverLoad::ok;
  DriverProfile profile;   // meaningful only when code is 0
  std::size_t line = 0;    // on a refusal: the line it concerns (from 1), 0 for the file
  std::string reason;      // on a refusal: what is wrong, in plain words
  bool ok() const { return code == DriverLoad::ok; }
};

DriverParseResult parse_driver_file(std::span<const std::uint8_t> bytes);

// The rate in Hz that the card really runs at when the output is started for `voices`
// mixed channels. `over_rate` is the wish passed to load_driver: in kHz (45), or in Hz
// when it is 1000 or more; 0 asks for the card's highest rate. The wish is held to the
// card's limits, then to its rate for that many voices, then rounded down to what the
// card's clock divisor can make.
std::uint16_t output_rate(const DriverProfile& profile, std::uint16_t over_rate,
                          std::uint8_t voices);

}  // namespace kakka
