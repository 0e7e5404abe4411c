#pragma once
// Audio helpers of the pupil's voice: reading the WAV that espeak-ng writes, resampling to
// the wire format (16 kHz mono signed 16-bit little-endian PCM) and telling speech from
// silence by energy. Pure functions.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvela::devserver {

inline constexpr int kWireSampleRate = 16000;

struct PcmAudio {
    int sampleRate = 0;
    std::vector<std::int16_t> samples;  // mono
};

// A RIFF/WAVE file with 16-bit PCM (channels are mixed down); none for anything else.
// espeak-ng writes 0xFFFFFFFF as the data size when it streams, which reads as "to the end".
[[nodiscard]] std::optional<PcmAudio> parseWav(const QByteArray& wav);

// Band-limited (windowed-sinc) conversion to another rate.
[[nodiscard]] std::vector<std::int16_t> resample(const std::vector<std::int16_t>& samples, int fromRate,
                                                 int toRate);

// Samples as little-endian bytes, and back (a trailing odd byte is ignored).
[[nodiscard]] QByteArray toBytes(const std::vector<std::int16_t>& samples);
[[nodiscard]] std::vector<std::int16_t> fromBytes(const QByteArray& bytes);

// Milliseconds of 20 ms frames whose RMS reaches `threshold` (about -40 dBFS by default).
[[nodiscard]] int voicedMilliseconds(const std::vector<std::int16_t>& samples, int sampleRate,
                                     double threshold = 330.0);

}  // namespace orvela::devserver
