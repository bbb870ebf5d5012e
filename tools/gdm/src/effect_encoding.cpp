#include "effect_encoding.h"

namespace kakka::gdm {
namespace {

bool exactly_one_nibble(int value, int low, int high) {
  const int up = value >> 4;
  const int down = value & 0x0F;
  if (up != 0 && down != 0) return false;
  const int set = up != 0 ? up : down;
  return set >= low && set <= high;
}

std::optional<EncodedEffect> make(int number, int parameter) {
  return EncodedEffect{static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(parameter)};
}

std::optional<EncodedEffect> extended(int sub, int value, int low, int high, std::string* why) {
  if (value < low || value > high) {
    *why = "extended effect value " + std::to_string(value) + " outside " + std::to_string(low) +
           ".." + std::to_string(high);
    return std::nullopt;
  }
  return make(0x0E, (sub << 4) | value);
}

std::optional<EncodedEffect> ranged(int number, int value, int low, int high, std::string* why) {
  if (value < low || value > high) {
    *why = "parameter " + std::to_string(value) + " outside " + std::to_string(low) + ".." +
           std::to_string(high);
    return std::nullopt;
  }
  return make(number, value);
}

}  // namespace

std::optional<EncodedEffect> encode_effect(const Effect& effect, int order_count,
                                           std::string* why) {
  const int p = effect.parameter;
  if (p < 0 || p > 0xFF) {
    *why = "parameter " + std::to_string(p) + " is not a byte";
    return std::nullopt;
  }
  switch (effect.command) {
    // Parameters from 0xE0 up are fine slides to one reader and clamped by the other.
    case Command::kPortaUp:
      return ranged(0x01, p, 1, 0xDF, why);
    case Command::kPortaDown:
      return ranged(0x02, p, 1, 0xDF, why);
    case Command::kTonePorta:
      return make(0x03, p);
    case Command::kVibrato:
      return make(0x04, p);
    // One reader clears the low nibble when the high one is set.
    case Command::kTonePortaVolumeSlide:
    case Command::kVibratoVolumeSlide:
    case Command::kVolumeSlide: {
      // Nibble 15 turns the slide into a fine one for one reader only; a zero
      // parameter recalls a memory the readers keep differently.
      if (!exactly_one_nibble(p, 1, 14)) {
        *why = "volume slide parameter must have exactly one nibble set, 1..14";
        return std::nullopt;
      }
      const int number = effect.command == Command::kVolumeSlide            ? 0x0A
                         : effect.command == Command::kTonePortaVolumeSlide ? 0x05
                                                                            : 0x06;
      return make(number, p);
    }
    case Command::kTremolo:
      return make(0x07, p);
    case Command::kSampleOffset:
      return make(0x09, p);
    case Command::kPositionJump:
      return ranged(0x0B, p, 0, order_count - 1, why);
    // One reader takes the row as binary, the other as BCD: they agree below 10.
    case Command::kPatternBreak:
      return ranged(0x0D, p, 0, 9, why);
    case Command::kFinePortaUp:
      return extended(0x1, p, 1, 15, why);
    case Command::kFinePortaDown:
      return extended(0x2, p, 1, 15, why);
    case Command::kExtraFinePortaUp:
      return extended(0x8, p, 1, 15, why);
    case Command::kExtraFinePortaDown:
      return extended(0x9, p, 1, 15, why);
    // EBF is capped to EBE by one reader.
    case Command::kFineVolumeUp:
      return extended(0xA, p, 1, 14, why);
    case Command::kFineVolumeDown:
      return extended(0xB, p, 1, 14, why);
    // EC0 and ED0 are rewritten or dropped by one reader.
    case Command::kNoteCut:
      return extended(0xC, p, 1, 15, why);
    case Command::kNoteDelay:
      return extended(0xD, p, 1, 15, why);
    case Command::kSetSpeed:
      return ranged(0x0F, p, 1, 31, why);
    // A zero arpeggio recalls a memory only one reader keeps.
    case Command::kArpeggio:
      return ranged(0x10, p, 1, 0xFF, why);
    case Command::kRetrigger:
      if ((p & 0x0F) == 0) {
        *why = "retrigger interval must be 1..15";
        return std::nullopt;
      }
      return make(0x12, p);
    case Command::kGlobalVolume:
      return ranged(0x13, p, 0, 64, why);
    case Command::kFineVibrato:
      return make(0x14, p);
    case Command::kSetPan:
      if (p > 15) {
        *why = "pan " + std::to_string(p) + " outside 0..15";
        return std::nullopt;
      }
      return make(0x1E, 0x80 | p);
    case Command::kSurround:
      return make(0x1E, 0x01);
    // Below 32 one reader slides the tempo, the other raises it to 20.
    case Command::kSetTempo:
      return ranged(0x1F, p, 32, 255, why);
  }
  *why = "unknown effect";
  return std::nullopt;
}

}  // namespace kakka::gdm
