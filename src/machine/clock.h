// Waiting: the only timing the demo itself asks for.
#pragma once

#include <cstdint>

namespace kakka {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void delay_ms(std::uint16_t milliseconds) = 0;
};

}  // namespace kakka
