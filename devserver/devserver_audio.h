#pragma once
// Audio helpers of the pupil's voice: reading the speech file that espeak-ng writes
// (libsndfile), converting it to the wire format, 16 kHz mono signed 16-bit little-endian PCM
// (libsamplerate), and telling speech from silence by energy. Pure functions.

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

// A sound file held in memory, in any format libsndfile reads (espeak-ng writes a WAV whose
// sizes say 0xFFFFFFFF when it streams); channels are mixed down. None when it does not read.
[[nodiscard]] std::optional<PcmAudio> readSound(const QByteArray& file);

// Band-limited conversion to another rate (libsamplerate's best sinc converter).
[[nodiscard]] std::vector<std::int16_t> resample(const std::vector<std::int16_t>& samples, int fromRate,
                                                 int toRate);

// Samples as little-endian bytes, and back (a trailing odd byte is ignored).
[[nodiscard]] QByteArray toBytes(const std::vector<std::int16_t>& samples);
[[nodiscard]] std::vector<std::int16_t> fromBytes(const QByteArray& bytes);

// Milliseconds of 20 ms frames whose RMS reaches `threshold` (about -40 dBFS by default).
[[nodiscard]] int voicedMilliseconds(const std::vector<std::int16_t>& samples, int sampleRate,
                                     double threshold = 330.0);

}  // namespace orvela::devserver
