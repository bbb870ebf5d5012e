// A value or the reason it could not be made; the writer reports every refusal
// through this instead of throwing or crashing.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace kakka::gdm {

enum class ErrorCode {
  kBadText,         // title, musician or sample name too long
  kBadHeaderValue,  // speed, tempo or master volume out of range
  kNoChannels,
  kTooManyChannels,
  kBadPan,
  kNoOrders,
  kTooManyOrders,
  kOrderOutOfRange,  // an order names a pattern that does not exist
  kNoPatterns,
  kTooManyPatterns,
  kBadRowCount,        // a pattern shorter than 1 or longer than 64 rows
  kRowOutOfRange,      // an event beyond its pattern's last row
  kChannelOutOfRange,  // an event on a channel the pan map does not have
  kDuplicateCell,      // two events for the same row and channel
  kNoteOutOfRange,
  kInstrumentOutOfRange,
  kBadEffect,  // an effect parameter the two readers do not play alike
  kBadVolume,
  kNoRoomForBreak,   // a short pattern whose last row has no free effect slot
  kPatternTooLarge,  // packed pattern above 65533 bytes
  kNoSamples,
  kTooManySamples,
  kBadSample,  // empty looped sample, loop start outside, rate 0, too long
  kFileWrite,
};

struct Error {
  ErrorCode code;
  std::string message;
};

template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }

  const T& value() const& {
    assert(ok());
    return std::get<T>(state_);
  }
  T& value() & {
    assert(ok());
    return std::get<T>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<T>(std::move(state_));
  }
  const Error& error() const {
    assert(!ok());
    return std::get<Error>(state_);
  }

 private:
  std::variant<T, Error> state_;
};

}  // namespace kakka::gdm
