// Byte offsets of the GDM file header fields, for code that reads a written file
// back or damages one on purpose.
#pragma once

#include <cstddef>

namespace kakka::gdm::layout {

inline constexpr std::size_t kHeaderSize = 157;
inline constexpr std::size_t kMagic = 0;      // "GDM" 0xFE
inline constexpr std::size_t kTitle = 4;      // 32 bytes
inline constexpr std::size_t kMusician = 36;  // 32 bytes
inline constexpr std::size_t kDosEof = 68;    // 0D 0A 1A
inline constexpr std::size_t kMagic2 = 71;    // "GMFS"
inline constexpr std::size_t kFormatMajor = 75;
inline constexpr std::size_t kFormatMinor = 76;
inline constexpr std::size_t kTrackerId = 77;  // 16 bits
inline constexpr std::size_t kTrackerMajor = 79;
inline constexpr std::size_t kTrackerMinor = 80;
inline constexpr std::size_t kPanMap = 81;  // 32 bytes
inline constexpr std::size_t kMasterVolume = 113;
inline constexpr std::size_t kSpeed = 114;
inline constexpr std::size_t kTempo = 115;
inline constexpr std::size_t kOriginalFormat = 116;  // 16 bits
inline constexpr std::size_t kOrderOffset = 118;     // 32 bits
inline constexpr std::size_t kLastOrder = 122;
inline constexpr std::size_t kPatternOffset = 123;  // 32 bits
inline constexpr std::size_t kLastPattern = 127;
inline constexpr std::size_t kSampleHeaderOffset = 128;  // 32 bits
inline constexpr std::size_t kSampleDataOffset = 132;    // 32 bits
inline constexpr std::size_t kLastSample = 136;
inline constexpr std::size_t kMessageOffset = 137;

inline constexpr std::size_t kSampleHeaderSize = 62;
// Within one sample header:
inline constexpr std::size_t kSampleName = 0;       // 32 bytes
inline constexpr std::size_t kSampleFileName = 32;  // 12 bytes
inline constexpr std::size_t kSampleLength = 45;    // 32 bits
inline constexpr std::size_t kSampleLoopBegin = 49;
inline constexpr std::size_t kSampleLoopEnd = 53;
inline constexpr std::size_t kSampleFlags = 57;
inline constexpr std::size_t kSampleC4Rate = 58;  // 16 bits
inline constexpr std::size_t kSampleVolume = 60;
inline constexpr std::size_t kSamplePan = 61;

// The tracker ID this writer puts in its files ("KK").
inline constexpr unsigned kOwnTrackerId = 0x4B4B;

inline constexpr unsigned kFlagLooped = 0x01;
inline constexpr unsigned kFlagVolumePresent = 0x04;
inline constexpr unsigned kUnusedPan = 0xFF;
// Original format "S3M": the playback rules that match the other reader best.
inline constexpr unsigned kOriginalFormatS3m = 3;

}  // namespace kakka::gdm::layout
