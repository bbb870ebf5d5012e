// Feeds arbitrary bytes to the kit's module loading and checks what it promises: a code
// of the module-load table; on success a ModuleHeader whose pan entries give the
// channels the decoder plays, and a song that renders.
#include <cstdint>
#include <cstdlib>
#include <libopenmpt/libopenmpt.hpp>
#include <span>
#include <vector>

#include "kit/gdm_check.h"
#include "kit/module_loader.h"
#include "kit/song_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  kakka::ModuleHeader header;
  header.bytes.fill(0xAA);
  kakka::LoadedModule loaded = kakka::load_gdm_module(file, header);
  if (loaded.code != kakka::ModuleLoad::ok) {
    if (loaded.code > kakka::ModuleLoad::bad_sample_data || loaded.module) std::abort();
    for (const std::uint8_t byte : header.bytes)
      if (byte != 0xAA) std::abort();  // a refused module leaves the header alone
    return 0;
  }
  if (!loaded.module) std::abort();
  std::size_t counted = 0;
  for (std::size_t i = 0; i < kakka::kModuleHeaderPanEntries; ++i)
    counted += header.bytes[kakka::kModuleHeaderPanOffset + i] != 0xFF;
  if (counted == 0 || counted != header.bytes[kakka::kModuleHeaderChannelsOffset]) std::abort();
  if (static_cast<std::int32_t>(counted) != loaded.module->get_num_channels()) std::abort();
  for (std::size_t i = 0; i < counted; ++i)
    if (header.bytes[kakka::kModuleHeaderPanOffset + i] != file[kakka::kGdmPanMapOffset + i])
      std::abort();

  // A little of the song, as an 8-bit mono card would play it.
  kakka::OrderTimeline timeline;
  kakka::SongStream stream(loaded.module.get(), kakka::CardOutput{8000, 8, 1}, timeline);
  stream.start_music();
  std::vector<std::uint8_t> out(2048);
  stream.fill(out.data(), out.size());
  return 0;
}
