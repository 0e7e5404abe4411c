// The pupil's audio path: WAV reading, resampling to 16 kHz, and speech-or-silence by energy.
#include "devserver/devserver_audio.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace orvela::devserver {
namespace {

std::vector<std::int16_t> sine(double hz, int rate, double seconds, double amplitude = 8000) {
    std::vector<std::int16_t> s(size_t(rate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return s;
}

// Zero crossings per second / 2 = frequency.
double frequencyOf(const std::vector<std::int16_t>& s, int rate) {
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
    return crossings / 2.0 / (double(s.size()) / rate);
}

double rms(const std::vector<std::int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

QByteArray wav(int rate, int channels, const std::vector<std::int16_t>& interleaved, quint32 dataSize) {
    QByteArray out = "RIFF\xff\xff\xff\xffWAVEfmt ";
    char b[4];
    qToLittleEndian<quint32>(16, b), out.append(b, 4);
    qToLittleEndian<quint16>(1, b), out.append(b, 2);
    qToLittleEndian<quint16>(quint16(channels), b), out.append(b, 2);
    qToLittleEndian<quint32>(quint32(rate), b), out.append(b, 4);
    qToLittleEndian<quint32>(quint32(rate * channels * 2), b), out.append(b, 4);
    qToLittleEndian<quint16>(quint16(channels * 2), b), out.append(b, 2);
    qToLittleEndian<quint16>(16, b), out.append(b, 2);
    out += "data";
    qToLittleEndian<quint32>(dataSize, b), out.append(b, 4);
    return out + toBytes(interleaved);
}

TEST(DevServerAudio, ReadsStreamedAndStereoWav) {
    const std::vector<std::int16_t> mono = {1, -2, 300, -400};
    // espeak-ng streaming to stdout leaves the data size as 0xFFFFFFFF.
    const auto streamed = parseWav(wav(22050, 1, mono, 0xFFFFFFFFu));
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->sampleRate, 22050);
    EXPECT_EQ(streamed->samples, mono);

    const auto stereo = parseWav(wav(16000, 2, {100, 300, -100, -300}, 8));
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->samples, (std::vector<std::int16_t>{200, -200}));

    EXPECT_FALSE(parseWav("RIFF1234WAVE"));
    EXPECT_FALSE(parseWav("not a wav at all"));
}

TEST(DevServerAudio, ResamplingKeepsPitchLengthAndLevel) {
    const auto in = sine(440, 22050, 1.0);
    const auto out = resample(in, 22050, kWireSampleRate);
    EXPECT_EQ(out.size(), 16000u);
    EXPECT_NEAR(frequencyOf(out, kWireSampleRate), 440, 3);
    EXPECT_NEAR(rms(out, 1000, 15000), rms(in, 1000, 21000), 150);

    // A tone above the new Nyquist frequency is filtered out, not folded back in.
    const auto high = resample(sine(9500, 22050, 1.0), 22050, kWireSampleRate);
    EXPECT_LT(rms(high, 1000, 15000), 400);
}

TEST(DevServerAudio, TellsSpeechFromSilenceByEnergy) {
    EXPECT_EQ(voicedMilliseconds({}, kWireSampleRate), 0);
    EXPECT_EQ(voicedMilliseconds(std::vector<std::int16_t>(16000, 0), kWireSampleRate), 0);
    EXPECT_EQ(voicedMilliseconds(sine(200, kWireSampleRate, 1.0, 200), kWireSampleRate), 0);  // -44 dBFS hum
    EXPECT_EQ(voicedMilliseconds(sine(200, kWireSampleRate, 1.0, 3000), kWireSampleRate), 1000);
    EXPECT_EQ(fromBytes(toBytes({-32768, 32767, 5})), (std::vector<std::int16_t>{-32768, 32767, 5}));
}

}  // namespace
}  // namespace orvela::devserver
