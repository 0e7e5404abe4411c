/*
 * Checks the spectrum transformer, which turns little-endian 16-bit PCM chunks into frames of byte
 * levels. The tests cover how many frames a chunk yields and that each frame has fftSize / 2 + 1
 * bytes. They also check that silence maps to zero, that a tone peaks in its own bin, and that
 * decibels between the configured minimum and maximum map linearly onto 0–255. The two helpers
 * build the PCM bytes and the sine tones that are fed to transform.
 */
#include "app/bridges/audio_spectrum_transformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace orvela::bridges {
namespace {

// Packs each sample low byte first, so 1000 (0x03E8) becomes E8 then 03; the tone tests only land
// in bin 8 if this order matches what transform reads.
QByteArray pcm(const std::vector<std::int16_t>& samples) {
    QByteArray bytes;
    for (const std::int16_t s : samples) {
        bytes.append(static_cast<char>(s & 0xff));
        bytes.append(static_cast<char>((s >> 8) & 0xff));
    }
    return bytes;
}

// Sine sampled at `rate` Hz with a peak of amplitude·32767, truncated to int16; with amplitude
// 0.001 the peak is 32, which is the A used in the level test.
std::vector<std::int16_t> tone(int count, double frequency, double amplitude, int rate = 16000) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
            amplitude * 32767 * std::sin(2 * std::numbers::pi * frequency * i / rate));
    }
    return samples;
}

TEST(AudioSpectrumTransformer, FramesPerChunkFollowTheHop) {
    struct Case {
        int byteLength;
        qsizetype frames;
    };
    // With 64 points a frame spans 128 bytes and the counts step every 64 bytes. 130 bytes (65
    // samples) gives 2 frames, 194 gives 3, and 4096 (2048 samples) gives 1 + 1984/32 = 63. A
    // non-empty chunk shorter than one frame still gives one frame.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {128, 1}, {130, 2}, {192, 2}, {194, 3}, {4096, 63}};
    AudioSpectrumTransformer spectrum(64);
    for (const auto& c : cases) {
        const QList<QByteArray> frames = spectrum.transform(QByteArray(c.byteLength, '\0'));
        EXPECT_EQ(frames.size(), c.frames) << c.byteLength << " bytes";
        // 33 levels per frame, bins 0 through 32 for 64 points.
        for (const QByteArray& frame : frames) EXPECT_EQ(frame.size(), 33);
    }
}

TEST(AudioSpectrumTransformer, SilenceAndALoneByteGiveZeroLevels) {
    AudioSpectrumTransformer spectrum(64);
    for (const QByteArray& chunk : {QByteArray(1, '\x7f'), QByteArray(4096, '\0')}) {
        for (const QByteArray& frame : spectrum.transform(chunk)) EXPECT_EQ(frame, QByteArray(33, '\0'));
    }
}

TEST(AudioSpectrumTransformer, LoudToneSaturatesItsBinAndOnlyNearbyOnes) {
    AudioSpectrumTransformer spectrum(64);
    // 2000 Hz at 16 kHz with 64 points falls exactly on bin 8.
    const QList<QByteArray> frames = spectrum.transform(pcm(tone(2048, 2000, 0.9)));
    ASSERT_EQ(frames.size(), 63);
    // Frame 30 lies well inside the tone; its bin 8 must clip at 255 while the far bins 0 and 20
    // must stay below it.
    const QByteArray& middle = frames[30];
    EXPECT_EQ(static_cast<std::uint8_t>(middle[8]), 255);
    EXPECT_LT(static_cast<std::uint8_t>(middle[20]), 255);
    EXPECT_LT(static_cast<std::uint8_t>(middle[0]), 255);
}

TEST(AudioSpectrumTransformer, LevelsScaleBetweenMinAndMaxDb) {
    // A quiet tone (about -72 dB) lands between the bounds of both ranges the classroom uses.
    AudioSpectrumTransformer narrow(64, -100, -30);
    AudioSpectrumTransformer wide(64, -120, -10);
    const QByteArray chunk = pcm(tone(64, 2000, 0.001));
    const auto a = static_cast<std::uint8_t>(narrow.transform(chunk).front()[8]);
    const auto b = static_cast<std::uint8_t>(wide.transform(chunk).front()[8]);
    EXPECT_GT(a, 0);
    EXPECT_LT(a, 255);
    EXPECT_GT(b, 0);
    EXPECT_LT(b, 255);
    // At its bin a windowed sine of amplitude A has magnitude A·(fftSize − 1)/4 (A = 32/32768 here).
    const double expectedDb = 20 * std::log10(32.0 / 32768.0 * 63.0 / 4.0 / 64.0);
    // Worked: 32/32768·63/4/64 ≈ 2.40e-4, about −72.4 dB. The narrow range gives (27.6/70)·255 ≈
    // 100 and the wide range gives (47.6/110)·255 ≈ 110, both truncated to whole levels.
    EXPECT_EQ(a, static_cast<int>((expectedDb + 100) / 70 * 255));
    EXPECT_EQ(b, static_cast<int>((expectedDb + 120) / 110 * 255));
}

TEST(AudioSpectrumTransformer, RejectsAnOddFftSize) {
    EXPECT_THROW(AudioSpectrumTransformer(63), std::invalid_argument);
}

}  // namespace
}  // namespace orvela::bridges
