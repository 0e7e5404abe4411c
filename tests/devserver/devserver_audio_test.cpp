// The pupil's audio path: reading what espeak-ng writes, resampling to 16 kHz, and
// speech-or-silence by energy.
#include "devserver/devserver_audio.h"

#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace orvela::devserver {
namespace {

// Builds rate * seconds samples of a sine peaking at `amplitude`, truncating the count; e.g. 1.0 s
// at 22050 Hz gives 22050 samples, and a 440 Hz tone there repeats about every 50 samples.
std::vector<std::int16_t> sine(double hz, int rate, double seconds, double amplitude = 8000) {
    std::vector<std::int16_t> s(size_t(rate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return s;
}

// Zero crossings per second / 2 = frequency.
double frequencyOf(const std::vector<std::int16_t>& s, int rate) {
    int crossings = 0;
    // A crossing is a change between negative and non-negative between neighbours, so a sine
    // crosses twice per period.
    for (size_t i = 1; i < s.size(); ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
    // Divides by the length in seconds; e.g. about 880 crossings over 16000 samples at 16000 Hz
    // gives 440 Hz.
    return crossings / 2.0 / (double(s.size()) / rate);
}

// Root mean square over the half-open range [from, to); `to` must exceed `from`, or the division
// is by zero.
double rms(const std::vector<std::int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

// Builds a PCM WAV header with a 16-byte fmt chunk, format 1 and 16-bit samples; e.g. 16000 Hz
// stereo gives a byte rate of 64000 and a block align of 4. `dataSize` is written as given,
// whatever the payload's length, so a streamed header can be mimicked.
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
    const auto streamed = readSound(wav(22050, 1, mono, 0xFFFFFFFFu));
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->sampleRate, 22050);
    EXPECT_EQ(streamed->samples, mono);

    // Two stereo frames, declared as 8 bytes; the expected {200, -200} shows each frame's two
    // channels are averaged into one mono sample, (100 + 300) / 2 and (-100 - 300) / 2.
    const auto stereo = readSound(wav(16000, 2, {100, 300, -100, -300}, 8));
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->samples, (std::vector<std::int16_t>{200, -200}));

    // Input cut short after the RIFF tag, text that is not RIFF at all, and empty input all give
    // no sound.
    EXPECT_FALSE(readSound("RIFF1234WAVE"));
    EXPECT_FALSE(readSound("not a wav at all"));
    EXPECT_FALSE(readSound(QByteArray()));
}

TEST(DevServerAudio, ReadsTheSpeechOfEspeakNg) {
    QProcess espeak;
    // Needs espeak-ng on the PATH with its Mandarin voice; the test fails if it does not finish
    // within 30 seconds.
    espeak.start("espeak-ng", {"-v", "cmn", "--stdout", QStringLiteral("一加一等于二。")});
    ASSERT_TRUE(espeak.waitForFinished(30000));
    const auto speech = readSound(espeak.readAllStandardOutput());
    ASSERT_TRUE(speech);
    EXPECT_GT(speech->sampleRate, 0);
    const auto wire = resample(speech->samples, speech->sampleRate, kWireSampleRate);
    // The resampled length must match the source's duration to within 10 ms.
    EXPECT_NEAR(double(wire.size()) / kWireSampleRate, double(speech->samples.size()) / speech->sampleRate,
                0.01);
    EXPECT_GT(voicedMilliseconds(wire, kWireSampleRate), 400);
}

TEST(DevServerAudio, ResamplingKeepsPitchLengthAndLevel) {
    struct Case {
        int fromRate;
        double hz;
    };
    // Two downsamplings and one upsampling, each with a tone below the 8 kHz Nyquist frequency of
    // the wire rate.
    for (const Case c : {Case{22050, 440}, Case{48000, 1000}, Case{8000, 300}}) {
        SCOPED_TRACE(c.fromRate);
        const auto in = sine(c.hz, c.fromRate, 1.0);
        const auto out = resample(in, c.fromRate, kWireSampleRate);
        // One second at any source rate must come out near 16000 samples, within 2.
        EXPECT_NEAR(double(out.size()), 16000.0, 2.0);
        EXPECT_NEAR(frequencyOf(out, kWireSampleRate), c.hz, 3);
        // Levels are compared over the middle 14/16 of each signal, which skips the filter's
        // edges; at 16 kHz, 1000 to 15000 is that same span. For the 8000-peak sine the RMS is
        // about 5657, so 150 is under 3 percent.
        EXPECT_NEAR(rms(out, 1000, 15000), rms(in, size_t(c.fromRate) / 16, size_t(c.fromRate) * 15 / 16),
                    150);
    }
    // A tone above the new Nyquist frequency is filtered out, not folded back in.
    const auto high = resample(sine(9500, 22050, 1.0), 22050, kWireSampleRate);
    // A 9500 Hz tone that passed through would measure about 5657 here.
    EXPECT_LT(rms(high, 1000, 15000), 400);
    // The same rate is left alone.
    const auto same = sine(440, kWireSampleRate, 0.1);
    // Exact equality: at the same rate the samples come back unchanged.
    EXPECT_EQ(resample(same, kWireSampleRate, kWireSampleRate), same);
}

TEST(DevServerAudio, TellsSpeechFromSilenceByEnergy) {
    // Empty input and a second of digital silence both count as no speech.
    EXPECT_EQ(voicedMilliseconds({}, kWireSampleRate), 0);
    EXPECT_EQ(voicedMilliseconds(std::vector<std::int16_t>(16000, 0), kWireSampleRate), 0);
    EXPECT_EQ(voicedMilliseconds(sine(200, kWireSampleRate, 1.0, 200), kWireSampleRate), 0);  // -44 dBFS hum
    // At amplitude 3000 the whole second counts as voiced, 1000 ms.
    EXPECT_EQ(voicedMilliseconds(sine(200, kWireSampleRate, 1.0, 3000), kWireSampleRate), 1000);
    // The extremes of the 16-bit range survive the round trip through bytes.
    EXPECT_EQ(fromBytes(toBytes({-32768, 32767, 5})), (std::vector<std::int16_t>{-32768, 32767, 5}));
}

}  // namespace
}  // namespace orvela::devserver
