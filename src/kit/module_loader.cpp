#include "kit/module_loader.h"

#include <libopenmpt/libopenmpt.hpp>
#include <new>
#include <ostream>
#include <streambuf>

#include "kit/gdm_check.h"

namespace kakka {

namespace {
// The decoder's log goes nowhere: the kit reports through its codes alone.
class DiscardingBuffer : public std::streambuf {
 protected:
  int overflow(int character) override { return character; }
};
}  // namespace

LoadedModule load_gdm_module(std::span<const std::uint8_t> file, ModuleHeader& header) {
  const GdmVerdict verdict = check_gdm_module(file);
  if (verdict.code != ModuleLoad::ok) return {verdict.code, nullptr};
  LoadedModule loaded;
  try {
    DiscardingBuffer discard;
    std::ostream silent_log(&discard);
    loaded.module =
        std::make_unique<openmpt::module>(file.data(), file.data() + file.size(), silent_log);
  } catch (const std::bad_alloc&) {
    return {ModuleLoad::out_of_memory, nullptr};
  } catch (const std::exception&) {
    return {ModuleLoad::not_gdm, nullptr};
  }
  if (loaded.module->get_metadata("type") != "gdm") return {ModuleLoad::not_gdm, nullptr};
  // A song with no playable time would leave the show waiting for an order for ever.
  if (loaded.module->get_num_orders() == 0 || !(loaded.module->get_duration_seconds() > 0.0))
    return {ModuleLoad::bad_pattern_data, nullptr};
  fill_module_header(file, header);
  return loaded;
}

}  // namespace kakka
